#include "platform/core/Console.h"

#include <cstdio>

namespace Platform {

namespace {
LogSink& Sink() {
    static LogSink sink;
    return sink;
}
LogType g_minimum = LogType::Log;

void WriteToStderr(LogType type, std::string_view message) {
    if (static_cast<int>(type) < static_cast<int>(g_minimum)) return;
    const char* tag = type == LogType::Log ? "" : type == LogType::Warning ? "warning: " : "error: ";
    std::fprintf(stderr, "%s%.*s\n", tag, static_cast<int>(message.size()), message.data());
}
}  // namespace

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

void Console::SetMinimumType(LogType minimum) { g_minimum = minimum; }

LogCapture::LogCapture(bool alsoForward) {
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
