// A recording handed over by a tester: whatever the file holds, reading it either refuses it with
// a message or gives a recording that writes back and reads again the same.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "platform/replay/Recording.h"

namespace {
std::filesystem::path g_file;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::QuietLogs();
    g_file =
        std::filesystem::temp_directory_path() / ("fuzz-recording-" + std::to_string(::getpid()) + ".rec");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const bool allowUnfinished : {false, true}) {
        auto read = Platform::ParseRecording(bytes, "input", allowUnfinished);
        if (!read) {
            if (read.ErrorMessage().empty()) std::abort();  // a refusal always says why
            continue;
        }
        if (read->digests.size() != read->frameCount) std::abort();
        if (!Platform::WriteRecording(g_file, *read)) std::abort();
        auto again = Platform::ReadRecording(g_file, !read->finished);
        if (!again || again->frameCount != read->frameCount || again->start != read->start ||
            again->digests != read->digests || again->input.size() != read->input.size() ||
            again->webReplies.size() != read->webReplies.size())
            std::abort();
    }
    return 0;
}
