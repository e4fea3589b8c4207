// A user's configuration file (the launcher's --config) merged over the shipped one with the
// rule the GM client sets, then every lookup the game makes. A refused file must leave the
// shipped settings in force, value for value. (The text is handed over as the loader reads it
// from the file: writing and reading a file per input would only slow the search down.)
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "gm/ZepGmControllerBase.h"
#include "platform/config/Config.h"
#include "platform/core/Resources.h"

using Platform::Config;

namespace {

const char* const kPaths[] = {"gm.trackerUrl",
                              "gm.gameId",
                              "gm.secretKey",
                              "gm.trustedCaFile",
                              "gm.simulatePlatform",
                              "gm.gameSettings.appStoreId",
                              "gm.gameSettings.persistentProgressEnabled",
                              "application.version",
                              "application.bundleIdentifier",
                              "gm",
                              "",
                              ".",
                              "gm..gameId"};

std::string Snapshot() {
    std::string all;
    for (const char* path : kPaths) {
        all += Config::GetString(path) + '|' + std::to_string(Config::GetInt(path)) + '|' +
               std::to_string(Config::GetDouble(path)) + '|' + (Config::GetBool(path) ? "t" : "f") +
               (Config::Has(path) ? "h" : "-") + '\n';
    }
    return all;
}

std::string g_shippedText;
std::string g_shipped;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::QuietLogs();
    auto text = Platform::Resources::ReadText("config/game", ".json");
    if (!text) std::abort();
    g_shippedText = *text;
    if (!Config::LoadFromText(g_shippedText, {}, ZephyrGM::ZepGmSettings::ConfigProblem)) std::abort();
    g_shipped = Snapshot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Config::Reset();
    // An empty text means "no user file"; a user's empty file is refused like any non-object.
    const auto loaded = Config::LoadFromText(g_shippedText, text.empty() ? std::string_view(" ") : text,
                                             ZephyrGM::ZepGmSettings::ConfigProblem);
    const std::string now = Snapshot();
    if (!loaded && now != g_shipped) std::abort();  // a refused file changed the settings
    (void)ZephyrGM::ZepGmSettings::FromConfig();
    (void)Config::ResolvePath(Config::GetString("gm.trustedCaFile"), "/data");
    return 0;
}
