/*
 * Filters log messages and writes them to the platform console. Each level method compares its
 * level with the logger's own minimum, then ShowLog drops the message if the process-wide debug
 * switch is off, builds the line and picks the console channel. Both tests must pass for anything
 * to appear.
 */
#include "foundation/log/ZepLog.h"

#include "platform/core/Console.h"

namespace ZephyrLog {

namespace {
bool g_debugModeOn = false;
}

std::string ZepLog::ComponentName() const {
    return _componentName.empty() ? std::string() : "[" + _componentName + "] ";
}

bool ZepLog::IsDebugModeOn() { return g_debugModeOn; }
void ZepLog::SetIsDebugModeOn(bool on) { g_debugModeOn = on; }

void ZepLog::Debug(std::string_view message, std::string_view prefix) const {
    if (_level <= DebugLevels::Debug) ShowLog(message, DebugLevels::Debug, prefix);
}
void ZepLog::Info(std::string_view message, std::string_view prefix) const {
    if (_level <= DebugLevels::Info) ShowLog(message, DebugLevels::Info, prefix);
}
void ZepLog::Warning(std::string_view message, std::string_view prefix) const {
    if (_level <= DebugLevels::Warning) ShowLog(message, DebugLevels::Warning, prefix);
}
void ZepLog::Error(std::string_view message, std::string_view prefix) const {
    if (_level <= DebugLevels::Error) ShowLog(message, DebugLevels::Error, prefix);
}

// With the name "Net", prefix "poll" and message "lost" the line is "[Net] [poll]: lost"; without
// a prefix it is "[Net] : lost".
void ZepLog::ShowLog(std::string_view message, DebugLevels level, std::string_view prefix) const {
    if (!g_debugModeOn) return;
    std::string line = ComponentName();
    if (!prefix.empty()) {
        line += '[';
        line += prefix;
        line += ']';
    }
    line += ": ";
    line += message;
    using Platform::Console;
    switch (level) {
        case DebugLevels::Debug:
            // Debug shares the warning channel, so the tag is what tells its lines from real
            // warnings.
            Console::Warning("[DEBUG] " + line);
            break;
        case DebugLevels::Info:
            Console::Log(line);
            break;
        case DebugLevels::Warning:
            Console::Warning(line);
            break;
        case DebugLevels::Exception:
            Console::Exception(line);
            break;
        case DebugLevels::Error:
        case DebugLevels::Special:
            Console::Error(line);
            break;
        default:
            break;
    }
}

}  // namespace ZephyrLog
