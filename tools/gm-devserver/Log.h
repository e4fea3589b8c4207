#pragma once
// Log lines of gm-devserver: one text line per call, from any thread.

#include <functional>
#include <string>
#include <string_view>

namespace GmDevServer {

/// Receives one finished log line (no trailing newline); may be called from several threads at once.
using LogSink = std::function<void(std::string_view line)>;

/// A sink that writes each line to stderr, prefixed with the UTC time; lines never interleave.
LogSink StderrLog();

/// `text` with control characters (line breaks included) written as \xNN, so outside input such as a
/// device id cannot break a log line in two.
std::string Printable(std::string_view text);

/// The current UTC time as "2026-01-02T03:04:05.678Z", the form stored in the database too.
std::string UtcTimestamp();

}  // namespace GmDevServer
