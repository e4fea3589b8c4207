#pragma once
// The requests the tracker endpoints received since the server started, kept in memory for the
// dashboard: refused and failed ones too, each with its form decoded. The newest kMaxEntries are
// kept, and at most kMaxBytes of text in all, oldest dropped first.
//
// The secret key is never kept: the "secretKey" field is shown as "(hidden)", and the configured
// key is blanked wherever else it appears (a client that put it in another field, or a path).

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace GmDevServer {

struct LoggedRequest {
    int64_t id = 0;  ///< 1, 2, ... in arrival order
    std::string receivedAt;
    std::string method;
    std::string path;
    int status = 0;
    int64_t milliseconds = 0;
    std::optional<int64_t> playerId;  ///< the form's "playerId", else its session keys', else the reply's
    std::string summary;              ///< what the log line says after the status
    bool injectedFault = false;
    size_t bodyBytes = 0;
    std::string fieldsJson;  ///< JSON object of the decoded form in sent order; empty when it is no form
    std::string formError;   ///< why the body is no form, when it is not
    std::string reply;       ///< the reply body (its first 64 KiB)
};

class RequestLog {
public:
    static constexpr size_t kMaxEntries = 2000;
    static constexpr size_t kMaxBytes = 64u << 20;
    static constexpr size_t kMaxFieldBytes = 256u << 10;  ///< longer field values are cut, and say so
    static constexpr size_t kMaxFormBytes = 1u << 20;     ///< fields past this much text are counted only

    explicit RequestLog(std::string secretKey);

    /// Decodes `body` (a form, when it parses) and keeps the request; gives its id.
    int64_t Add(LoggedRequest entry, std::string_view body);

    /// Entries with an id above `afterId`, of `playerId` when given, newest first, at most `limit`.
    std::vector<LoggedRequest> Since(int64_t afterId, std::optional<int64_t> playerId, size_t limit) const;
    int64_t LastId() const;
    size_t Size() const;

private:
    std::string Redacted(std::string text) const;

    std::string _secretKey;
    mutable std::mutex _mutex;
    std::deque<LoggedRequest> _entries;
    size_t _bytes = 0;
    int64_t _lastId = 0;
};

}  // namespace GmDevServer
