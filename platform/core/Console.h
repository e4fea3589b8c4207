#pragma once
// The engine's console log: every diagnostic of the game ends here. Tests capture it.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

enum class LogType { Log, Warning, Error, Exception };

/// Text form used on the console ("Log", "Warning", ...).
std::string_view LogTypeName(LogType type);

/// How much of the console reaches stderr, least severe first.
enum class LogLevel { Debug, Info, Warning, Error };

/// The level an entry prints at: Log is Info, Warning is Warning, Error and Exception are
/// Error; a Warning entry that begins with "[DEBUG] " (how the framework logger writes its
/// debug lines) is Debug.
LogLevel LevelOf(LogType type, std::string_view message);
/// "debug", "info", "warning", "error".
std::string_view LogLevelName(LogLevel level);
/// The level for its name; nothing for any other text.
std::optional<LogLevel> ParseLogLevel(std::string_view name);
/// One entry as stderr shows it: its level's label, then the text ("debug: [Gm] : hello";
/// the "[DEBUG] " marker is not repeated).
std::string StderrLine(LogType type, std::string_view message);

using LogSink = std::function<void(LogType, std::string_view)>;

class Console {
public:
    /// Writes one entry; entries go to the sink (stderr by default), main thread only.
    static void Write(LogType type, std::string_view message);
    static void Log(std::string_view message) { Write(LogType::Log, message); }
    static void Warning(std::string_view message) { Write(LogType::Warning, message); }
    static void Error(std::string_view message) { Write(LogType::Error, message); }
    /// An exception entry: the message of an exception that was caught and reported.
    static void Exception(std::string_view message) { Write(LogType::Exception, message); }

    /// Replaces the sink and returns the previous one; an empty sink restores stderr.
    static LogSink SetSink(LogSink sink);
    /// Prints only entries of at least `level` on stderr (the default sink); Debug by default.
    static void SetLevel(LogLevel level);
};

/// Collects console entries while alive, for tests; restores the previous sink on destruction.
class LogCapture {
public:
    struct Entry {
        LogType type;
        std::string text;
    };
    explicit LogCapture(bool alsoForward = false);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<Entry>& Entries() const { return _entries; }
    /// Number of entries of `type` whose text contains `fragment`.
    size_t Count(LogType type, std::string_view fragment = {}) const;
    /// Whether any entry (of any type) contains `fragment`.
    bool Contains(std::string_view fragment) const;
    void Clear() { _entries.clear(); }

private:
    std::vector<Entry> _entries;
    LogSink _previous;
};

}  // namespace Platform
