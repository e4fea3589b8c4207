#pragma once
// The framework's leveled logger. Each logging class owns one ZepLog named after itself;
// nothing is written while debug mode is off (the process-wide switch).

#include <cstdint>
#include <string>
#include <string_view>

namespace ZephyrLog {

enum class DebugLevels : int32_t {
    None = 0,
    Debug = 5,
    Info = 10,
    Warning = 20,
    Exception = 30,
    Error = 40,
    Special = 50,
};

class ZepLog {
public:
    ZepLog(std::string componentName, DebugLevels level)
        : _componentName(std::move(componentName)), _level(level) {}

    /// The minimum level this logger writes.
    DebugLevels DebugLevel() const { return _level; }
    void SetDebugLevel(DebugLevels level) { _level = level; }

    /// "[Name] " (with the trailing blank), or "" for an empty name.
    std::string ComponentName() const;
    /// Stores the bare name.
    void SetComponentName(std::string name) { _componentName = std::move(name); }

    /// Process-wide switch, off by default: while off, no level writes anything.
    static bool IsDebugModeOn();
    static void SetIsDebugModeOn(bool on);

    void Debug(std::string_view message, std::string_view prefix = {}) const;
    void Info(std::string_view message, std::string_view prefix = {}) const;
    void Warning(std::string_view message, std::string_view prefix = {}) const;
    void Error(std::string_view message, std::string_view prefix = {}) const;

private:
    void ShowLog(std::string_view message, DebugLevels level, std::string_view prefix) const;

    std::string _componentName;
    DebugLevels _level;
};

}  // namespace ZephyrLog
