#pragma once
// The dashboard: a page at "/" that shows what the game reports as it plays, and the JSON under
// "/_api/" that the page reads. Both are served to loopback clients only, like /_control, and
// neither ever holds the secret key.
//
// GET /_api/<name>, each an object; the tables give {"total": rows matching, "rows": [...]},
// newest first, at most "limit" rows (default 200, or 5000 with "player"; at most 5000):
//   summary      "version" (moves on with every tracker request and fault change: poll it and
//                read the rest when it moved), "counts" per table, "faults", "gameId", "baseUrl",
//                "startedAt", "endpoints"
//   players      device, A/B test and group, advertiser id, push token, attribution, first and
//                last seen, sessions and play time
//   sessions     duration, ad impressions (summed "ads" and "revenue", and the list as sent),
//                legacy ad counts, received and confirmed times
//   progress     one row per player and step ("GameStart", "L001", ...): attempts, time, whether
//                it was ever completed, the reports that made it
//   payments, attribution, push-tokens
//                the reports of that kind with their fields ("attribution" adds what the tracker
//                took from the conversion data)
//   requests     every request to the tracker since the server started, refused ones too, with
//                its form decoded and its reply ("after": only ids above it)
//   faults       as GET /_control
// Parameters: "player" (a player id: only that player's rows), "limit", "after".

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/Result.h"
#include "tools/gm-devserver/Faults.h"
#include "tools/gm-devserver/RequestLog.h"

namespace GmDevServer {

/// One file of the page, built into the server.
struct Asset {
    std::string_view path;  ///< as requested: "/" for the page, "/dashboard.js", ...
    std::string_view contentType;
    std::string_view content;
};
/// The page file served at `path`; null when there is none.
const Asset* FindAsset(std::string_view path);

/// What the server tells the dashboard about itself.
struct ServerState {
    int64_t version = 0;
    int64_t gameId = 0;
    std::string baseUrl;
    std::string startedAt;
    FaultSettings faults;
};

struct ApiReply {
    int status = 200;
    std::string body;  ///< JSON
};

class Dashboard {
public:
    /// Opens a read-only connection of its own to the database (which must exist) and reads
    /// the request log (which must outlive this). `secretKey` is written as "(hidden)" wherever
    /// a client put it in what was stored.
    static Platform::Result<std::unique_ptr<Dashboard>> Open(const std::filesystem::path& database,
                                                             const RequestLog& requests,
                                                             std::string secretKey);
    ~Dashboard();
    Dashboard(const Dashboard&) = delete;
    Dashboard& operator=(const Dashboard&) = delete;

    /// Answers GET /_api/`name` with the URL's `parameters`; 400 for a bad parameter, 404 for
    /// an unknown name. Safe to call from several threads.
    ApiReply Get(std::string_view name, const std::multimap<std::string, std::string>& parameters,
                 const ServerState& state) const;

private:
    Dashboard();
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

}  // namespace GmDevServer
