/*
 * Routes each console entry to the one installed sink, or to stderr when none is set. The stderr
 * path works out a level from the entry's type and marker, drops entries below the threshold and
 * prints the rest with a label. LogCapture uses the same sink slot: it installs itself, stores
 * what it sees and puts the earlier sink back when destroyed.
 */
#include "platform/core/Console.h"

#include <cstdio>

namespace Platform {

namespace {
LogSink& Sink() {
    static LogSink sink;
    return sink;
}
LogLevel g_level = LogLevel::Debug;
constexpr std::string_view kDebugMarker = "[DEBUG] ";

void WriteToStderr(LogType type, std::string_view message) {
    // The threshold applies on this path only, so an installed sink still gets every entry, debug
    // lines included.
    if (LevelOf(type, message) < g_level) return;
    const std::string line = StderrLine(type, message);
    std::fprintf(stderr, "%s\n", line.c_str());
}
}  // namespace

LogLevel LevelOf(LogType type, std::string_view message) {
    switch (type) {
        case LogType::Log:
            return LogLevel::Info;
        case LogType::Warning:
            return message.starts_with(kDebugMarker) ? LogLevel::Debug : LogLevel::Warning;
        case LogType::Error:
        case LogType::Exception:
            return LogLevel::Error;
    }
    return LogLevel::Info;
}

std::string_view LogLevelName(LogLevel level) {
    switch (level) {
        case LogLevel::Debug:
            return "debug";
        case LogLevel::Info:
            return "info";
        case LogLevel::Warning:
            return "warning";
        case LogLevel::Error:
            return "error";
    }
    return "info";
}

std::optional<LogLevel> ParseLogLevel(std::string_view name) {
    // The match is exact and case-sensitive: "Warning" gives nothing.
    for (LogLevel level : {LogLevel::Debug, LogLevel::Info, LogLevel::Warning, LogLevel::Error})
        if (name == LogLevelName(level)) return level;
    return std::nullopt;
}

std::string StderrLine(LogType type, std::string_view message) {
    const LogLevel level = LevelOf(type, message);
    // LevelOf gives Debug only when the text starts with the marker, so there is always enough
    // text to cut.
    if (level == LogLevel::Debug) message.remove_prefix(kDebugMarker.size());
    std::string line(LogLevelName(level));
    line += ": ";
    line += message;
    return line;
}

std::string_view LogTypeName(LogType type) {
    switch (type) {
        case LogType::Log:
            return "Log";
        case LogType::Warning:
            return "Warning";
        case LogType::Error:
            return "Error";
        case LogType::Exception:
            return "Exception";
    }
    return "Log";
}

void Console::Write(LogType type, std::string_view message) {
    if (Sink())
        Sink()(type, message);
    else
        WriteToStderr(type, message);
}

LogSink Console::SetSink(LogSink sink) {
    LogSink previous = std::move(Sink());
    Sink() = std::move(sink);
    return previous;
}

void Console::SetLevel(LogLevel level) { g_level = level; }

LogCapture::LogCapture(bool alsoForward) {
    // The sink holds `this`, so captures must end in the reverse order of their creation;
    // otherwise a destroyed capture could be put back as the sink.
    _previous = Console::SetSink([this, alsoForward](LogType type, std::string_view text) {
        _entries.push_back({type, std::string(text)});
        if (alsoForward) {
            if (_previous)
                _previous(type, text);
            else
                WriteToStderr(type, text);
        }
    });
}

LogCapture::~LogCapture() { Console::SetSink(std::move(_previous)); }

size_t LogCapture::Count(LogType type, std::string_view fragment) const {
    size_t n = 0;
    // An empty fragment is found in any text, so the default argument counts all entries of the
    // type.
    for (const auto& e : _entries)
        if (e.type == type && e.text.find(fragment) != std::string::npos) ++n;
    return n;
}

bool LogCapture::Contains(std::string_view fragment) const {
    for (const auto& e : _entries)
        if (e.text.find(fragment) != std::string::npos) return true;
    return false;
}

}  // namespace Platform
