// A recording handed over by a tester: whatever the file holds, reading it either refuses it with
// a message or gives a recording that writes back and reads again the same.
//
// An input is a whole file, or (first byte '#') the raw contents of blocks separated by "|BLK|",
// each led by its kind, which this target deflates and checks as the game would: random bytes
// seldom pass a block's CRC, and the fields inside deserve the fuzzing as much.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "platform/replay/Recording.h"
#include "tests/support/RecordingBlock.h"

namespace {

std::filesystem::path g_file;

std::string Container(std::string_view blocks) {
    std::string file = "BRAWNREC";
    file += '\x01';
    file += '\x00';
    while (!blocks.empty()) {
        auto [block, rest] = Fuzz::SplitAt(blocks, "|BLK|");
        blocks = rest;
        if (block.empty()) continue;
        file += TestSupport::RecordingBlock(block[0], block.substr(1));
    }
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::QuietLogs();
    g_file =
        std::filesystem::temp_directory_path() / ("fuzz-recording-" + std::to_string(::getpid()) + ".rec");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string built;
    if (!input.empty() && input[0] == '#') {
        built = Container(input.substr(1));
        input = built;
    }
    for (const bool allowUnfinished : {false, true}) {
        auto read = Platform::ParseRecording(input, "input", allowUnfinished);
        if (!read) {
            if (read.ErrorMessage().empty()) std::abort();  // a refusal always says why
            continue;
        }
        if (read->digests.size() != read->frameCount) std::abort();
        if (!Platform::WriteRecording(g_file, *read)) std::abort();
        auto again = Platform::ReadRecording(g_file, !read->finished);
        if (!again || again->frameCount != read->frameCount || again->start != read->start ||
            again->digests != read->digests || again->input.size() != read->input.size() ||
            again->webReplies.size() != read->webReplies.size() || again->finalHash != read->finalHash)
            std::abort();
    }
    return 0;
}
