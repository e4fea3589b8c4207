#pragma once
// reports.sqlite: the players the server knows and every report it accepted.
//
// Tables (times are UTC text "2026-01-02T03:04:05.678Z"):
//   players  (player_id, device_id UNIQUE, ab_test_id, ab_test_group, platform, device_model, device_os,
//             lang, client_version, advertiser_id, push_token, first_seen, last_seen)
//   reports  (id, kind, path, player_id, fields, received_at): one row per accepted request; kind is the
//             endpoint name ("initialize", "payment", ...), fields the form as a JSON object in sent order,
//             without "secretKey"
//   sessions (id, report_id, player_id, session_key UNIQUE, duration, impressions, rewarded, interstitial,
//             banner, received_at, confirmed_at): one row per play session, from "updateSessionData"
//             (session_key, impressions) or the legacy "updateSession" (the three counts; no key);
//             confirmed_at is set by "updateSessionDataSuccess"
//   progress (id, report_id, player_id, step_name, step_count, step_duration, status, received_at)
// For example:  SELECT player_id, SUM(duration) FROM sessions GROUP BY player_id;
//               SELECT json_extract(fields, '$.price') FROM reports WHERE kind = 'payment';
// A session key sent again (a client retrying after a lost reply) is accepted but stored once.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/core/Result.h"

struct sqlite3;

namespace GmDevServer {

/// An A/B test that new players are split into: groups 0 .. groupCount - 1, by player id.
struct AbTestPlan {
    int32_t abTestId = 0;
    int32_t groupCount = 1;
};

/// What the handshake says about the device.
struct DeviceInfo {
    std::string deviceId;
    int64_t platform = 0;
    std::string deviceModel;
    std::string deviceOs;
    std::string lang;
    std::string clientVersion;
    std::string advertiserId;  ///< empty when not sent
};

struct PlayerAssignment {
    int64_t playerId = 0;
    bool isNew = false;
    int32_t abTestId = 0;  ///< 0: the player is in no A/B test
    int32_t abTestGroup = 0;
};

/// One accepted request, as it goes into the reports table.
struct Report {
    std::string kind;  ///< endpoint name without the slash
    std::optional<int64_t> playerId;
    std::string fieldsJson;
};

/// Player columns a report changes besides its own row.
struct PlayerChange {
    std::optional<std::string> advertiserId;
    std::optional<std::string> pushToken;
    std::optional<int32_t> abTestId;  ///< set together with abTestGroup
    std::optional<int32_t> abTestGroup;
};

struct SessionRecord {
    std::string key;
    int64_t duration = 0;
    std::string impressions;  ///< impression-data JSON text as sent
};

struct LegacySession {
    int64_t duration = 0;
    int64_t rewarded = 0;
    int64_t interstitial = 0;
    int64_t banner = 0;
};

struct ProgressStep {
    std::string stepName;
    int64_t stepCount = 0;
    int64_t stepDuration = 0;
    int64_t status = 0;
};

struct SessionDataOutcome {
    std::vector<std::string> acceptedKeys;  ///< every key of the request, in order
    int newRecords = 0;
    int repeatedRecords = 0;  ///< keys that were already stored
};

struct ConfirmOutcome {
    std::vector<std::string> confirmed;  ///< keys known to the server (confirming twice is harmless)
    std::vector<std::string> unknown;
};

/// The database; every operation is one transaction and safe to call from several threads.
class Store {
public:
    /// Opens (creating when missing) the database file and its tables.
    static Platform::Result<std::unique_ptr<Store>> Open(const std::filesystem::path& file);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    /// The player of `device` (a new one for an unknown device id), its device columns refreshed. With a
    /// plan, a player not yet in that test is put into group playerId mod groupCount and keeps it.
    Platform::Result<PlayerAssignment> RegisterDevice(const DeviceInfo& device,
                                                      const std::optional<AbTestPlan>& plan,
                                                      const Report& report);
    Platform::Result<bool> PlayerExists(int64_t playerId);
    /// Stores a report and applies `change` to its player; gives the report id.
    Platform::Result<int64_t> AddReport(const Report& report, const PlayerChange& change = {});
    Platform::Result<int64_t> AddLegacySession(const Report& report, const LegacySession& session);
    Platform::Result<SessionDataOutcome> AddSessionData(const Report& report,
                                                        std::span<const SessionRecord> records);
    Platform::Result<ConfirmOutcome> ConfirmSessionKeys(const Report& report,
                                                        std::span<const std::string> keys);
    Platform::Result<int64_t> AddProgress(const Report& report, std::span<const ProgressStep> steps);

private:
    explicit Store(sqlite3* db);
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

}  // namespace GmDevServer
