// The desktop attribution SDK's files in the data folder: the tester's script (or one a
// recording restored) and the install record. Whatever they hold, the SDK starts, its listener
// gets exactly one answer on the next frame (conversion data as a JSON object that says whether
// this is the first launch, or a failure), and the install has an id.
//
// An input is the script's text; a "|INSTALL|" in it starts the install record's text (without
// one, there is no record, as on a first launch).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/core/Engine.h"
#include "platform/device/Application.h"
#include "platform/sdk/Sdk.h"
#include "platform/sdk/SdkCallLog.h"

namespace {

std::filesystem::path g_dir;
std::unique_ptr<Platform::Engine> g_engine;

void Write(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::QuietLogs();
    g_dir = Fuzz::ScratchFolder("attribution");
    Platform::Application::SetDataDirectory(g_dir);
    g_engine = std::make_unique<Platform::Engine>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Platform::Sdk;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto [script, install] = Fuzz::SplitAt(input, "|INSTALL|");
    Write(g_dir / "attribution.json", script);
    std::error_code ec;
    if (input.find("|INSTALL|") != std::string_view::npos)
        Write(g_dir / "appsflyer-install.json", install);
    else
        std::filesystem::remove(g_dir / "appsflyer-install.json", ec);
    std::filesystem::remove(Platform::Sdk::SdkCallLog::File(), ec);  // it would grow with every input

    Sdks::Reset();
    auto answers = std::make_shared<std::vector<std::string>>();
    AttributionListener listener;
    listener.onConversionDataSuccess = [answers](const std::string& d) { answers->push_back(d); };
    listener.onConversionDataFail = [answers](const std::string&) { answers->push_back({}); };
    Sdks::Attribution().InitSdk("Ab3dEf6hIj9kLm2nOp5qRs", "com.fuzz.brawn", std::move(listener));
    Sdks::Attribution().StartSdk();
    g_engine->Tick();
    if (answers->size() != 1) std::abort();
    if (const std::string& answer = answers->front(); !answer.empty()) {
        const auto conversion = nlohmann::json::parse(answer, nullptr, false);
        if (!conversion.is_object() || !conversion.contains("is_first_launch")) std::abort();
    }
    if (Sdks::Attribution().GetAppsFlyerId().empty()) std::abort();
    return 0;
}
