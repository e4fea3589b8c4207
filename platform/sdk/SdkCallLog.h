#pragma once
// The record the desktop SDKs keep of every call: one JSON line per call appended to
// "sdk-calls.jsonl" in the data folder,
//     {"time":"2026-12-18T09:30:00.125Z","sdk":"AppsFlyer","call":"startSDK","args":{}}
// and the same as a debug line on the console ("SDK AppsFlyer.startSDK {}").

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sdk/Sdk.h"

namespace Platform::Sdk {

class SdkCallLog {
public:
    /// The file in the data folder of this run (Application::DataDirectory()).
    static std::filesystem::path File();
    /// Appends one call. A file that cannot be written logs one warning per process.
    static void Record(std::string_view sdk, std::string_view call, const Fields& args);
    /// What a secret is recorded as: that one was given and its length, never its text.
    static std::string Hidden(std::string_view secret);
    /// The recorded lines of `file` (File() when empty), in order; empty when there is none.
    static std::vector<std::string> ReadLines(const std::filesystem::path& file = {});
};

}  // namespace Platform::Sdk
