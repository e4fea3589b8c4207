/*
 * Provides a log sink that writes timestamped lines to stderr, and a helper that makes control
 * bytes visible. The sink does not call Printable itself, so outside text has to be escaped before
 * it is logged.
 */
#include "tools/gm-devserver/Log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace GmDevServer {

LogSink StderrLog() {
    static std::mutex mutex;
    return [](std::string_view line) {
        const std::string stamp = UtcTimestamp();
        // The mutex is static, so all sinks returned here share it and their lines don't mix
        // across threads.
        std::lock_guard lock(mutex);
        std::fprintf(stderr, "%s %.*s\n", stamp.c_str(), static_cast<int>(line.size()), line.data());
        std::fflush(stderr);
    };
}

std::string Printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and be taken for control
        // bytes.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string UtcTimestamp() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    const std::time_t seconds = system_clock::to_time_t(now);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<int>(millis));
    return text;
}

}  // namespace GmDevServer
