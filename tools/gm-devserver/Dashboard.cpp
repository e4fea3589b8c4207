/*
 * Answers the dashboard's JSON questions from two sources: the tracker's SQLite database, read
 * over a read-only connection, and the in-memory request log. A call to Get has its parameters
 * checked by ReadQuery and then, under the mutex, picks one Impl method by name. The table methods
 * hand a counting and a selecting statement plus a row reader to Table, which runs both through
 * Rows. Open must have set the connection, the log and the secret first, as Get uses them
 * unchecked. The finished JSON tree passes BlankSecret before it becomes text.
 */
#include "tools/gm-devserver/Dashboard.h"

#include <functional>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>

#include "tools/gm-devserver/Endpoints.h"
#include "tools/gm-devserver/Form.h"
#include "tools/gm-devserver/Json.h"
#include "tools/gm-devserver/Sql.h"

namespace GmDevServer {

using Json = nlohmann::ordered_json;
using Platform::Error;
using Platform::Result;

namespace {

// Rows given when the request names neither "limit" nor "player".
constexpr int64_t kDefaultLimit = 200;
// Upper bound of "limit", and also the default when one player is asked for.
constexpr int64_t kMaxLimit = 5000;

// The checked parameters of one request. ReadQuery keeps "limit" in 1..5000 and "after" at 0 or
// more, so later code uses them without checking again.
struct Query {
    // Empty means all players; PlayerValue turns that into an SQL null.
    std::optional<int64_t> player;
    int64_t limit = kDefaultLimit;
    // Used by Requests alone; the database tables do not look at it.
    int64_t after = 0;
};

// Fails on the first bad parameter, in the order player, limit, after. Names it does not know are
// ignored.
Result<Query> ReadQuery(const std::multimap<std::string, std::string>& parameters) {
    Query query;
    auto whole = [&](const char* name, int64_t min, int64_t max) -> Result<std::optional<int64_t>> {
        const auto it = parameters.find(name);
        // An absent parameter and an empty one, as in "?player=", both count as not given, so a
        // blank form field in the page is no error.
        if (it == parameters.end() || it->second.empty()) return std::optional<int64_t>();
        const auto value = ParseInteger(it->second);
        // Text that is no number and a number out of range get the same message: "limit=0" and
        // "limit=abc" both answer that "limit" must be a whole number in 1..5000.
        if (!value || *value < min || *value > max)
            return Error{"\"" + std::string(name) + "\" must be a whole number in " + std::to_string(min) +
                         ".." + std::to_string(max)};
        return std::optional<int64_t>(value);
    };
    auto player = whole("player", 1, std::numeric_limits<int64_t>::max());
    if (!player) return Error{player.ErrorMessage()};
    auto limit = whole("limit", 1, kMaxLimit);
    if (!limit) return Error{limit.ErrorMessage()};
    auto after = whole("after", 0, std::numeric_limits<int64_t>::max());
    if (!after) return Error{after.ErrorMessage()};
    query.player = *player;
    // The default depends on the player, so the player has to be set first: "player=7" alone gives
    // a limit of 5000, no parameters give 200, and "player=7&limit=10" gives 10.
    query.limit = limit->value_or(query.player ? kMaxLimit : kDefaultLimit);
    query.after = after->value_or(0);
    return query;
}

// The value bound as ?1. The statements test "?1 IS NULL OR player_id = ?1", so a null lets every
// row through and one statement serves both cases.
Value PlayerValue(const Query& query) {
    if (query.player) return *query.player;
    return nullptr;
}

/// A JSON column read back; a value that does not parse (a store edited by hand) stays the text.
Json StoredJson(const std::string& text) {
    // Empty text would not parse and would come back as an empty string; it is shown as null
    // instead.
    if (text.empty()) return nullptr;
    // The last argument turns exceptions off: a bad text gives a discarded value, which the next
    // line swaps for the text itself.
    Json value = Json::parse(text, nullptr, false);
    return value.is_discarded() ? Json(text) : value;
}

// Keeps an SQL null apart from an empty text: the first becomes JSON null, the second "".
Json OptionalText(const Statement& row, int column) {
    if (row.IsNull(column)) return nullptr;
    return row.Text(column);
}

// Keeps an SQL null apart from a stored 0, which the page could not tell apart otherwise.
Json OptionalInteger(const Statement& row, int column) {
    if (row.IsNull(column)) return nullptr;
    return row.Integer(column);
}

// Runs the same AttributionOf that builds the tracker's reply, so the page shows what the client
// was told. Text that is not a JSON object gives {}, as does an object without any of the members
// looked for.
Json AttributionJson(const std::string& conversionData) {
    Json out = Json::object();
    if (const auto attribution = AttributionOf(conversionData))
        for (const auto& [key, value] : *attribution) out[key] = value;
    return out;
}

// Replaces each occurrence of `secret`, which must not be empty: an empty one matches at every
// position and the loop would not end.
std::string Blanked(const std::string& text, const std::string& secret) {
    std::string out = text;
    // The search goes on 8 characters further, the length of "(hidden)", so the replacement is not
    // searched itself. A secret such as "hidden" would otherwise be found in it again and again.
    for (size_t at = out.find(secret); at != std::string::npos; at = out.find(secret, at + 8))
        out.replace(at, secret.size(), "(hidden)");
    return out;
}

// The configured secret key written as "(hidden)" in every name and text of `value`, wherever
// a client may have put it (a push token, an advertiser id...). Walked with a list of its own:
// stored JSON need not be shallow.
void BlankSecret(Json& value, const std::string& secret) {
    // Pointers to the values still to be visited. They point into the tree itself, so an object or
    // array must not be rebuilt while pointers to its old children are still in the list.
    std::vector<Json*> pending = {&value};
    while (!pending.empty()) {
        Json& item = *pending.back();
        pending.pop_back();
        if (item.is_string()) {
            if (item.get_ref<const std::string&>().find(secret) != std::string::npos)
                item = Blanked(item.get<std::string>(), secret);
        } else if (item.is_array()) {
            for (auto& child : item) pending.push_back(&child);
        } else if (item.is_object()) {
            // Names are only tested in this pass; rebuilding the object here would change it while
            // it is being walked.
            bool namesHoldIt = false;
            for (auto& [key, child] : item.items()) {
                namesHoldIt = namesHoldIt || key.find(secret) != std::string::npos;
                pending.push_back(&child);
            }
            // The loop above pushed exactly one pointer per child, so the last item.size() entries
            // are this object's children. They are dropped before the values are moved away, as
            // they would point at what the old object leaves behind.
            if (namesHoldIt) {
                // Renaming rebuilds the object: its children are walked in the copy instead.
                pending.erase(pending.end() - static_cast<std::ptrdiff_t>(item.size()), pending.end());
                Json renamed = Json::object();
                // Two names that become equal once blanked end up as one member, which holds the
                // later value.
                for (auto& [key, child] : item.items()) renamed[Blanked(key, secret)] = std::move(child);
                item = std::move(renamed);
                for (auto& [key, child] : item.items()) pending.push_back(&child);
            }
        }
    }
}

// The error replies of the dashboard: an object with the one member "error".
ApiReply Refused(int status, const std::string& message) {
    return {status, JsonText(Json{{"error", message}})};
}

}  // namespace

// Holds the state behind Dashboard. Get takes the mutex before it calls any of the query methods;
// they do not lock by themselves.
struct Dashboard::Impl {
    // Owned: set by Open, closed by the destructor.
    sqlite3* db = nullptr;
    // Not owned; the log has to live longer than the dashboard.
    const RequestLog* requests = nullptr;
    // When empty, Get skips the blanking.
    std::string secretKey;
    std::mutex mutex;  // one statement at a time on the connection

    // Also runs when Open fails. SQLite usually gives out a handle even for a failed open, which
    // has to be closed, and closing null does nothing. Statements live only inside Rows, so none
    // is still open here.
    ~Impl() { sqlite3_close(db); }

    /// Runs `sql` with `values` and hands each row to `row`; the first failure is the result.
    template <class RowFunction>
    Result<bool> Rows(const char* sql, std::initializer_list<Value> values, RowFunction&& row) {
        Statement statement(db, sql);
        auto step = statement.Run(values);
        // A step holds a failure, true for a row that is ready, or false at the end. Both of the
        // last two cases and a failure end the loop; the test after it tells them apart.
        while (step && *step) {
            // The row has to be read before Next moves the statement on. If a later step fails,
            // the rows before it have already been handed over, so callers drop what they
            // gathered.
            row(statement);
            step = statement.Next();
        }
        if (!step) return Error{step.ErrorMessage()};
        return true;
    }

    // For statements that give one row with a number in its first column; the result stays 0 if no
    // row comes.
    Result<int64_t> Count(const char* sql, std::initializer_list<Value> values) {
        int64_t count = 0;
        auto done = Rows(sql, values, [&](const Statement& row) { count = row.Integer(0); });
        if (!done) return Error{done.ErrorMessage()};
        return count;
    }

    /// {"total", "rows"} of a table: `countSql` and `rowsSql` take the player (or null) as ?1,
    /// `rowsSql` the limit as ?2, and both `kind` as ?3 when it is given.
    Result<Json> Table(const char* countSql, const char* rowsSql, const Query& query,
                       const std::function<Json(const Statement&)>& readRow, const char* kind = nullptr) {
        // Values are bound by position. With a kind the counting statement uses ?1 and ?3, so the
        // unused ?2 gets a null to keep the kind in third place.
        auto total = kind ? Count(countSql, {PlayerValue(query), nullptr, std::string(kind)})
                          : Count(countSql, {PlayerValue(query)});
        if (!total) return Error{total.ErrorMessage()};
        Json rows = Json::array();
        auto add = [&](const Statement& row) { rows.push_back(readRow(row)); };
        auto done = kind ? Rows(rowsSql, {PlayerValue(query), query.limit, std::string(kind)}, add)
                         : Rows(rowsSql, {PlayerValue(query), query.limit}, add);
        if (!done) return Error{done.ErrorMessage()};
        // "total" ignores the limit: 900 matching rows with a limit of 200 give a total of 900 and
        // 200 rows.
        return Json{{"total", *total}, {"rows", std::move(rows)}};
    }

    Result<Json> Summary(const ServerState& state) {
        Json counts = Json::object();
        // Each number is meant to equal the "total" of its table without a player. That is why
        // progress counts groups of player and step, as Progress does, and not stored rows. The
        // first statement that fails ends the whole summary.
        for (const auto& [name, sql] : std::initializer_list<std::pair<const char*, const char*>>{
                 {"players", "SELECT COUNT(*) FROM players"},
                 {"sessions", "SELECT COUNT(*) FROM sessions"},
                 {"progress", "SELECT COUNT(*) FROM (SELECT 1 FROM progress GROUP BY player_id, step_name)"},
                 {"payments", "SELECT COUNT(*) FROM reports WHERE kind = 'payment'"},
                 {"attribution",
                  "SELECT COUNT(*) FROM reports WHERE kind = 'updatePlayerAppsFlyerAttributes'"},
                 {"pushTokens", "SELECT COUNT(*) FROM reports WHERE kind = 'updatePlayerPushAttributes'"},
             }) {
            auto count = Count(sql, {});
            if (!count) return Error{count.ErrorMessage()};
            counts[name] = *count;
        }
        // Comes from the log in memory, not from the database.
        counts["requests"] = requests->Size();
        Json endpoints = Json::array();
        for (const auto& name : EndpointNames()) endpoints.push_back(name);
        // The faults arrive as JSON text and are parsed back, so that they nest as an object
        // instead of showing up as one quoted string.
        return Json{{"version", state.version},         {"gameId", state.gameId},
                    {"baseUrl", state.baseUrl},         {"startedAt", state.startedAt},
                    {"counts", std::move(counts)},      {"faults", Json::parse(FaultsToJson(state.faults))},
                    {"endpoints", std::move(endpoints)}};
    }

    Result<Json> Players(const Query& query) {
        // Sessions and reports are gathered by sub-selects because joining both tables would
        // multiply their rows: 3 sessions and 2 reports would make 6 rows and double the play
        // time. COALESCE turns the missing sum of a player without sessions into 0. The conversion
        // data is that of the report with the highest id.
        return Table("SELECT COUNT(*) FROM players WHERE ?1 IS NULL OR player_id = ?1",
                     R"sql(SELECT p.player_id, p.device_id, p.platform, p.device_model, p.device_os, p.lang,
                     p.client_version, p.ab_test_id, p.ab_test_group, p.advertiser_id, p.push_token,
                     p.first_seen, p.last_seen,
                     (SELECT COUNT(*) FROM sessions s WHERE s.player_id = p.player_id),
                     (SELECT COALESCE(SUM(s.duration), 0) FROM sessions s WHERE s.player_id = p.player_id),
                     (SELECT json_extract(r.fields, '$.conversionData') FROM reports r
                       WHERE r.kind = 'updatePlayerAppsFlyerAttributes' AND r.player_id = p.player_id
                       ORDER BY r.id DESC LIMIT 1),
                     (SELECT COUNT(*) FROM reports r WHERE r.player_id = p.player_id)
              FROM players p WHERE ?1 IS NULL OR p.player_id = ?1
              ORDER BY p.player_id DESC LIMIT ?2)sql",
                     query, [](const Statement& row) {
                         // The numbers are positions in the SELECT list above, counted from 0. A
                         // column added in the middle shifts all that follow, so both lists change
                         // together.
                         return Json{{"playerId", row.Integer(0)},
                                     {"deviceId", row.Text(1)},
                                     {"platform", OptionalInteger(row, 2)},
                                     {"deviceModel", OptionalText(row, 3)},
                                     {"deviceOs", OptionalText(row, 4)},
                                     {"lang", OptionalText(row, 5)},
                                     {"clientVersion", OptionalText(row, 6)},
                                     {"abTestId", row.Integer(7)},
                                     {"abTestGroup", row.Integer(8)},
                                     {"advertiserId", OptionalText(row, 9)},
                                     {"pushToken", OptionalText(row, 10)},
                                     {"firstSeen", row.Text(11)},
                                     {"lastSeen", row.Text(12)},
                                     {"sessions", row.Integer(13)},
                                     {"playSeconds", row.Integer(14)},
                                     {"attribution", AttributionJson(row.Text(15))},
                                     {"reports", row.Integer(16)}};
                     });
    }

    Result<Json> Sessions(const Query& query) {
        return Table(
            "SELECT COUNT(*) FROM sessions WHERE ?1 IS NULL OR player_id = ?1",
            R"sql(SELECT id, player_id, session_key, duration, impressions, rewarded, interstitial, banner,
                     received_at, confirmed_at
              FROM sessions WHERE ?1 IS NULL OR player_id = ?1 ORDER BY id DESC LIMIT ?2)sql",
            query, [](const Statement& row) {
                // Columns 0 to 3 are common to both kinds of session; what follows depends on
                // which of columns 4 and 5 are null.
                Json out = {{"id", row.Integer(0)},
                            {"playerId", row.Integer(1)},
                            {"sessionKey", OptionalText(row, 2)},
                            {"duration", row.Integer(3)}};
                // Impression-based sessions carry their ads per network and format; legacy
                // ones three counts.
                int64_t ads = 0;
                double revenue = 0.0;
                // May turn out as null, as plain text when it does not parse, or as any other
                // JSON, so its shape is tested before the list is taken out.
                Json impressions = row.IsNull(4) ? Json() : StoredJson(row.Text(4));
                if (impressions.is_object() && impressions.contains("impressionDataList") &&
                    impressions["impressionDataList"].is_array()) {
                    // Adds up the list: items with "c" 3 and "r" 0.01, then "c" 2 and "r" 0.02,
                    // give 5 ads and a revenue of 0.03. An item that is no object, or a member of
                    // the wrong type, adds nothing and does not stop the rest.
                    for (const auto& item : impressions["impressionDataList"]) {
                        if (!item.is_object()) continue;
                        if (auto c = item.find("c"); c != item.end() && c->is_number_integer())
                            ads += c->get<int64_t>();
                        if (auto r = item.find("r"); r != item.end() && r->is_number())
                            revenue += r->get<double>();
                    }
                    // Replaces the object by its own member. This works because the JSON library's
                    // assignment takes its argument by value, so the list is copied before the old
                    // object goes.
                    impressions = impressions["impressionDataList"];
                }
                // A session with legacy counts takes their sum in place of the one above; the null
                // test on the first count stands for all three.
                if (!row.IsNull(5)) ads = row.Integer(5) + row.Integer(6) + row.Integer(7);
                out["ads"] = ads;
                out["revenue"] = revenue;
                out["impressions"] = std::move(impressions);
                out["rewarded"] = OptionalInteger(row, 5);
                out["interstitial"] = OptionalInteger(row, 6);
                out["banner"] = OptionalInteger(row, 7);
                out["receivedAt"] = row.Text(8);
                out["confirmedAt"] = OptionalText(row, 9);
                return out;
            });
    }

    Result<Json> Progress(const Query& query) {
        // The client sends each step's attempts of one outcome merged, and a batch again when its
        // reply was lost: a step's rows add up to its attempts and its time.
        return Table(
            "SELECT COUNT(*) FROM (SELECT 1 FROM progress WHERE ?1 IS NULL OR player_id = ?1 "
            "GROUP BY player_id, step_name)",
            R"sql(SELECT player_id, step_name, SUM(step_count), SUM(step_duration),
                     SUM(CASE WHEN status = 1 THEN step_count ELSE 0 END), COUNT(*), MAX(received_at)
              FROM progress WHERE ?1 IS NULL OR player_id = ?1
              GROUP BY player_id, step_name ORDER BY MAX(id) DESC LIMIT ?2)sql",
            query, [](const Statement& row) {
                // Sum of the step counts reported with status 1. Everything else counts as failed:
                // 3 attempts with status 0 and 1 with status 1 give 4 attempts, 1 completed, 3
                // failed, and the status "completed".
                const int64_t completed = row.Integer(4);
                return Json{{"playerId", row.Integer(0)},
                            {"step", row.Text(1)},
                            {"attempts", row.Integer(2)},
                            {"seconds", row.Integer(3)},
                            {"completed", completed},
                            {"failed", row.Integer(2) - completed},
                            {"status", completed > 0 ? "completed" : "not completed"},
                            {"reports", row.Integer(5)},
                            {"lastAt", row.Text(6)}};
            });
    }

    /// The reports of one endpoint, fields decoded; `extend` adds what is taken from them.
    Result<Json> ReportsOf(const char* kind, const Query& query,
                           const std::function<void(Json& row)>& extend = nullptr) {
        // The kind is bound as ?3, so one pair of statements serves every report endpoint.
        return Table(
            "SELECT COUNT(*) FROM reports WHERE kind = ?3 AND (?1 IS NULL OR player_id = ?1)",
            "SELECT id, player_id, received_at, fields FROM reports "
            "WHERE kind = ?3 AND (?1 IS NULL OR player_id = ?1) ORDER BY id DESC LIMIT ?2",
            query,
            [&](const Statement& row) {
                Json out = {{"id", row.Integer(0)},
                            {"playerId", OptionalInteger(row, 1)},
                            {"receivedAt", row.Text(2)},
                            {"fields", StoredJson(row.Text(3))}};
                // Runs on the finished row, so it can read "fields" and append members of its own.
                // Without a callback the function object is empty and is skipped.
                if (extend) extend(out);
                return out;
            },
            kind);
    }

    // Reads the log only, so it cannot fail like the tables do. It gives "latest" in place of
    // "total", the last id in the log, which can be compared with the ids already read.
    Json Requests(const Query& query) {
        Json rows = Json::array();
        // The cast cannot go wrong, as ReadQuery has kept the limit in 1..5000.
        for (const auto& entry :
             requests->Since(query.after, query.player, static_cast<size_t>(query.limit))) {
            // Empty texts and a missing player are written as null. The form and the reply are
            // stored as text and parsed back, so that they nest as JSON; a reply that does not
            // parse is shown as it is.
            rows.push_back({{"id", entry.id},
                            {"receivedAt", entry.receivedAt},
                            {"method", entry.method},
                            {"path", entry.path},
                            {"status", entry.status},
                            {"milliseconds", entry.milliseconds},
                            {"playerId", entry.playerId ? Json(*entry.playerId) : Json()},
                            {"summary", entry.summary},
                            {"injectedFault", entry.injectedFault},
                            {"bodyBytes", entry.bodyBytes},
                            {"fields", entry.fieldsJson.empty() ? Json() : StoredJson(entry.fieldsJson)},
                            {"formError", entry.formError.empty() ? Json() : Json(entry.formError)},
                            {"reply", entry.reply.empty() ? Json() : StoredJson(entry.reply)}});
        }
        return Json{{"latest", requests->LastId()}, {"rows", std::move(rows)}};
    }
};

Dashboard::Dashboard() : _impl(std::make_unique<Impl>()) {}
// Defined here, where Impl is complete: in the header unique_ptr could not delete it.
Dashboard::~Dashboard() = default;

Result<std::unique_ptr<Dashboard>> Dashboard::Open(const std::filesystem::path& database,
                                                   const RequestLog& requests, std::string secretKey) {
    std::unique_ptr<Dashboard> dashboard(new Dashboard());
    Impl& impl = *dashboard->_impl;
    impl.requests = &requests;
    impl.secretKey = std::move(secretKey);
    // The message is put together before `dashboard` is destroyed, since sqlite3_errmsg needs the
    // connection that its destructor closes.
    if (sqlite3_open_v2(database.c_str(), &impl.db, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr) !=
        SQLITE_OK)
        return Error{"dashboard: cannot read " + database.string() + ": " + sqlite3_errmsg(impl.db)};
    // The tracker may be writing to the same database: a read that meets a lock retries for up to
    // 2000 milliseconds before it fails.
    sqlite3_busy_timeout(impl.db, 2000);
    return dashboard;
}

ApiReply Dashboard::Get(std::string_view name, const std::multimap<std::string, std::string>& parameters,
                        const ServerState& state) const {
    // Checked before the name is looked at, so a bad "limit" is answered with 400 even for
    // "summary" or an unknown name.
    auto query = ReadQuery(parameters);
    if (!query) return Refused(400, query.ErrorMessage());
    Impl& impl = *_impl;
    // Held until the reply is built, so requests from several threads are answered one after the
    // other.
    std::lock_guard lock(impl.mutex);
    // A starting value only: each branch below either replaces it or returns.
    Result<Json> answer = Error{"unknown"};
    if (name == "summary") {
        answer = impl.Summary(state);
    } else if (name == "players") {
        answer = impl.Players(*query);
    } else if (name == "sessions") {
        answer = impl.Sessions(*query);
    } else if (name == "progress") {
        answer = impl.Progress(*query);
    } else if (name == "payments") {
        answer = impl.ReportsOf("payment", *query);
    } else if (name == "attribution") {
        answer = impl.ReportsOf("updatePlayerAppsFlyerAttributes", *query, [](Json& row) {
            // The stored fields may have come back as plain text or null, hence the type tests
            // before a member is read.
            const Json& fields = row["fields"];
            const auto data = fields.is_object() && fields.contains("conversionData") &&
                                      fields["conversionData"].is_string()
                                  ? fields["conversionData"].get<std::string>()
                                  : std::string();
            // `data` is a copy made beforehand on purpose: adding a member to an ordered_json
            // object can move its other members, after which `fields` may no longer be used.
            row["attribution"] = AttributionJson(data);
        });
    } else if (name == "push-tokens") {
        answer = impl.ReportsOf("updatePlayerPushAttributes", *query);
    } else if (name == "requests") {
        answer = impl.Requests(*query);
    } else if (name == "faults") {
        return {200, FaultsToJson(state.faults)};
    } else {
        return Refused(404, "no /_api/" + std::string(name) + " (see gm-devserver --help)");
    }
    if (!answer) return Refused(500, answer.ErrorMessage());
    // Done on the tree and not on the finished text, where a quote or backslash in the secret
    // would be escaped and no longer match. The empty case is left out because Blanked needs
    // something to search for.
    if (!impl.secretKey.empty()) BlankSecret(*answer, impl.secretKey);
    return {200, JsonText(*answer)};
}

}  // namespace GmDevServer
