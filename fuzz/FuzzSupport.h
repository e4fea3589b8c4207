#pragma once
// What every fuzz target shares.

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "foundation/log/ZepLog.h"
#include "platform/core/Console.h"

namespace Fuzz {

/// Log lines are still formatted (that code runs as in the game) but not written: a target
/// prints only what libFuzzer reports.
inline void QuietLogs() {
    Platform::Console::SetSink([](Platform::LogType, std::string_view) {});
    ZephyrLog::ZepLog::SetIsDebugModeOn(true);
}

/// A folder of this process's own for what a target writes, "<tmp>/fuzz-<name>-<pid>", so a
/// target never writes where it was started from.
inline std::filesystem::path ScratchFolder(std::string_view name) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("fuzz-" + std::string(name) + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

/// Splits the input at the first occurrence of `separator`: the part before, and after.
inline std::pair<std::string_view, std::string_view> SplitAt(std::string_view text,
                                                             std::string_view separator) {
    const size_t at = text.find(separator);
    if (at == std::string_view::npos) return {text, {}};
    return {text.substr(0, at), text.substr(at + separator.size())};
}

}  // namespace Fuzz
