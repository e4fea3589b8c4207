/*
 * Answers the tracker's POST endpoints. Handle finds the handler by name, parses the form, checks
 * the three leading fields and the credentials, and passes the rest on in a Request. A handler
 * reads its fields through a FieldReader, tests Ok once before it stores anything, and then builds
 * a reply plus a one-line summary for the log. Refusals use 400 for bad input, 403 for wrong
 * credentials, 404 for an unknown endpoint or player and 500 for a storage failure. AttributionOf
 * is shared with the dashboard.
 */
#include "tools/gm-devserver/Endpoints.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "tools/gm-devserver/Form.h"
#include "tools/gm-devserver/Json.h"
#include "tools/gm-devserver/Settings.h"
#include "tools/gm-devserver/Store.h"

namespace GmDevServer {

using Json = nlohmann::ordered_json;

namespace {

// Has to name the same endpoints as kHandlers in HandlerOf. A name found only here passes
// IsEndpoint yet gets a 404 from Handle; one found only there is answered although IsEndpoint
// denies it.
constexpr std::string_view kEndpointNames[] = {
    "initialize",
    "payment",
    "updatePlayerAppsFlyerAttributes",
    "updatePlayerPushAttributes",
    "updatePlayerAbTestAttributes",
    "updatePlayerAdvertiserId",
    "updateSession",
    "updateSessionData",
    "updateSessionDataSuccess",
    "updatePlayerProgress",
    "performance",
};

// Default bounds of the integer fields, so that a value read without bounds of its own fits 32
// bits.
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();

// Every error reply is built here, so the body and the log line carry the same code and message.
Reply Refuse(int status, int code, std::string message) {
    Reply reply;
    reply.status = status;
    // Has to come before the summary, which moves the message away.
    reply.body = ErrorBody(code, message);
    reply.summary = "code=" + std::to_string(code) + " " + std::move(message);
    return reply;
}

// For input the client must change; the message names the field or the record.
Reply Malformed(std::string message) { return Refuse(400, kMalformedRequest, std::move(message)); }
Reply StorageFailed(const std::string& message) {
    return Refuse(500, kServerFailure, "storage failed: " + message);
}

// Puts the return code in front of the members of `body`, as ordered_json keeps the order of
// insertion. An empty object gives a reply with the code alone.
Reply Success(Json body, std::string summary) {
    Json reply = {{"ServerReturnCode", kSuccess}};
    for (auto& [key, value] : body.items()) reply[key] = std::move(value);
    return {200, JsonText(reply), std::move(summary)};
}

// CRYPTO_memcmp reads the same number of bytes from both sides, so the lengths must be equal
// first. Its running time does not depend on where the texts differ.
bool SameSecret(const std::string& given, const std::string& expected) {
    return given.size() == expected.size() && CRYPTO_memcmp(given.data(), expected.data(), given.size()) == 0;
}

/// Reads the endpoint's fields; the first problem is kept and every later read is a no-op.
class FieldReader {
public:
    // Keeps a reference, so the form has to outlive the reader.
    explicit FieldReader(const Form& form) : _form(form) {}

    // A missing field fails; an empty one fails only when `allowEmpty` is false. Either way the
    // caller gets an empty text and learns of the failure from Ok.
    std::string Text(std::string_view name, bool allowEmpty = true) {
        const std::string* value = Find(name);
        if (!value) return {};
        if (!allowEmpty && value->empty()) Fail("\"" + std::string(name) + "\" is empty");
        return *value;
    }
    // Goes past Find, so an absent field is no failure. A field that is there but empty gives an
    // empty text, not nullopt.
    std::optional<std::string> OptionalText(std::string_view name) {
        const std::string* value = FindField(_form, name);
        return value ? std::optional<std::string>(*value) : std::nullopt;
    }
    // Returns 0 on failure even where 0 is out of range, so the result means nothing until Ok has
    // been tested.
    int64_t Integer(std::string_view name, int64_t min = kInt32Min, int64_t max = kInt32Max) {
        const std::string* value = Find(name);
        if (!value) return 0;
        const auto number = ParseInteger(*value);
        if (!number || *number < min || *number > max) {
            Fail("\"" + std::string(name) + "\" must be a whole number in " + std::to_string(min) + ".." +
                 std::to_string(max));
            return 0;
        }
        return *number;
    }
    // Accepts 0 and 1; a value such as "2" or "true" fails.
    bool Flag(std::string_view name) { return Integer(name, 0, 1) == 1; }
    // An absent field is fine and gives nullopt, but a field that is there and does not parse is a
    // failure.
    std::optional<double> OptionalDecimal(std::string_view name) {
        const std::string* value = FindField(_form, name);
        if (!value) return std::nullopt;
        const auto number = ParseDecimal(*value);
        if (!number) Fail("\"" + std::string(name) + "\" must be a decimal number such as 0.99");
        return number;
    }
    // Find records a missing field, which OptionalDecimal would let pass; the second call then
    // checks the number itself.
    double Decimal(std::string_view name) {
        if (!Find(name)) return 0.0;
        return OptionalDecimal(name).value_or(0.0);
    }
    void Fail(std::string message) {
        // Later failures are dropped, so the client is told about the first bad field in the order
        // the handler reads them.
        if (_error.empty()) _error = std::move(message);
    }
    bool Ok() const { return _error.empty(); }
    const std::string& ErrorText() const { return _error; }

private:
    const std::string* Find(std::string_view name) {
        const std::string* value = FindField(_form, name);
        if (!value) Fail("missing field \"" + std::string(name) + "\"");
        // Null after any earlier failure, even if this field exists. That is what turns the reads
        // after a failure into no-ops.
        return _error.empty() ? value : nullptr;
    }
    const Form& _form;
    std::string _error;
};

int64_t UnixMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Treats an absent member, one that is not text and an empty text alike, so callers have a single
// case to handle.
std::optional<std::string> TextMember(const nlohmann::json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end() || !it->is_string() || it->get<std::string>().empty()) return std::nullopt;
    return it->get<std::string>();
}

// What a handler needs for one call. The members are references or views into data owned by Handle
// and its caller, so a Request must not be kept after the handler returns.
struct Request {
    std::string_view endpoint;
    const Form& form;
    Store& store;
    SettingsSource& settings;

    Report MakeReport(std::optional<int64_t> playerId) const {
        // FormToJson gets the whole form, not just the fields that the handler has read.
        return {std::string(endpoint), playerId, FormToJson(form)};
    }
};

/// Reads "playerId" and checks that the player exists; on failure `reply` holds the answer.
std::optional<int64_t> KnownPlayer(FieldReader& fields, Store& store, Reply& reply) {
    // Ids may use the full 64-bit range, unlike the other integers. As they start at 1, the 0 that
    // a failed read returns is no valid id.
    const int64_t playerId = fields.Integer("playerId", 1, std::numeric_limits<int64_t>::max());
    if (!fields.Ok()) {
        reply = Malformed(fields.ErrorText());
        return std::nullopt;
    }
    // Two levels of result: the outer one tells whether the lookup worked (500 if not), the inner
    // one whether the player exists (404 if not).
    auto exists = store.PlayerExists(playerId);
    if (!exists) {
        reply = StorageFailed(exists.ErrorMessage());
        return std::nullopt;
    }
    if (!*exists) {
        reply = Refuse(404, kUnknownPlayer, "unknown player " + std::to_string(playerId));
        return std::nullopt;
    }
    return playerId;
}

// Registers the device and gives the client its player id and settings. Fields read without
// keeping the result are only checked: they must be there and be valid.
Reply Initialize(const Request& request) {
    FieldReader fields(request.form);
    DeviceInfo device;
    device.platform = fields.Integer("platform");
    fields.Integer("environment");
    device.deviceId = fields.Text("deviceId", false);
    fields.Integer("userAge", 0);
    device.lang = fields.Text("lang");
    device.deviceModel = fields.Text("deviceModel");
    device.deviceOs = fields.Text("deviceOs");
    device.clientVersion = fields.Text("clientVersion");
    // Reads the field a second time: it is kept as the text that was sent but must also be a
    // decimal number.
    fields.Decimal("clientVersion");
    device.advertiserId = fields.OptionalText("advertiserId").value_or("");
    // Tested before the store is touched, so a bad form registers no device.
    if (!fields.Ok()) return Malformed(fields.ErrorText());

    // Taken once, so the A/B test used for registering and the settings in the reply come from the
    // same state.
    const ServedSettings served = request.settings.Current();
    // The report carries no player, because the id is known only once this call returns.
    auto player = request.store.RegisterDevice(device, served.abTest, request.MakeReport(std::nullopt));
    if (!player) return StorageFailed(player.ErrorMessage());

    Json body = {{"playerId", player->playerId}};
    std::string summary = "player=" + std::to_string(player->playerId) + (player->isNew ? " (new)" : "") +
                          " device=" + device.deviceId;
    // An id of 0 stands for no test; both members are then left out of the reply and out of the
    // summary.
    if (player->abTestId != 0) {
        body["abTestId"] = player->abTestId;
        body["abTestGroup"] = player->abTestGroup;
        summary += " ab=" + std::to_string(player->abTestId) + "/" + std::to_string(player->abTestGroup);
    }
    body["gameSettings"] = served.gameSettingsJson;
    body["settings"] = served.remoteSettingsJson;
    // Left out of the reply when not configured, which differs from sending 0.
    if (served.qualitySetting) {
        body["qualitySetting"] = *served.qualitySetting;
        summary += " quality=" + std::to_string(*served.qualitySetting);
    }
    body["serverTime"] = UnixMilliseconds();
    return Success(std::move(body), std::move(summary));
}

// Stores a purchase report and replies with the return code alone. Price and currency may be
// missing, the other fields may not.
Reply Payment(const Request& request) {
    FieldReader fields(request.form);
    Reply refused;
    const auto player = KnownPlayer(fields, request.store, refused);
    if (!player) return refused;
    const bool subscription = fields.Flag("isSubscription");
    // The receipt has to be there and not be empty; nothing here looks into it.
    fields.Text("receipt", false);
    const auto price = fields.OptionalDecimal("price");
    const auto currency = fields.OptionalText("currency");
    const bool userInitiated = fields.Flag("userInitiated");
    if (!fields.Ok()) return Malformed(fields.ErrorText());
    if (auto stored = request.store.AddReport(request.MakeReport(player)); !stored)
        return StorageFailed(stored.ErrorMessage());
    std::string summary = "player=" + std::to_string(*player) +
                          " subscription=" + (subscription ? "1" : "0") +
                          " userInitiated=" + (userInitiated ? "1" : "0");
    // Logs the text as sent: "0.99" stays "0.99", while std::to_string of the number would write
    // 0.990000. The field is there, since `price` was read from it.
    if (price) summary += " price=" + *FindField(request.form, "price");
    if (currency) summary += " " + *currency;
    return Success(Json::object(), std::move(summary));
}

// Replies with the attribution taken from the conversion data, such as "refSource" and
// "refCampaign"; values that are not found are left out of the reply.
Reply AttributionReport(const Request& request) {
    FieldReader fields(request.form);
    Reply refused;
    const auto player = KnownPlayer(fields, request.store, refused);
    if (!player) return refused;
    const std::string conversionData = fields.Text("conversionData", false);
    if (!fields.Ok()) return Malformed(fields.ErrorText());
    // Worked out before AddReport, so text that is not a JSON object is refused without being
    // stored. An object with no known member is accepted.
    const auto attribution = AttributionOf(conversionData);
    if (!attribution) return Malformed("\"conversionData\" is not a JSON object");
    Json body = Json::object();
    // Shown in the log line when the data names no source.
    std::string source = "-";
    for (const auto& [key, value] : *attribution) {
        body[key] = value;
        if (key == "refSource") source = value;
    }
    if (auto stored = request.store.AddReport(request.MakeReport(player)); !stored)
        return StorageFailed(stored.ErrorMessage());
    return Success(std::move(body), "player=" + std::to_string(*player) + " refSource=" + source);
}

// The attribute endpoints: a known player, fields read into a change of that player's
// attributes, the report stored with the change. `read` fills the change and returns what the
// log line adds.
Reply StorePlayerChange(const Request& request,
                        const std::function<std::string(FieldReader&, PlayerChange&)>& read) {
    FieldReader fields(request.form);
    Reply refused;
    const auto player = KnownPlayer(fields, request.store, refused);
    if (!player) return refused;
    PlayerChange change;
    // `read` cannot stop the request by itself: a bad field is noted in `fields`, and the change
    // may by then hold an empty text or a 0. The test that follows drops it before it reaches the
    // store.
    const std::string logged = read(fields, change);
    if (!fields.Ok()) return Malformed(fields.ErrorText());
    // Report and change go to the store in one call, not as two steps that could fail separately.
    if (auto stored = request.store.AddReport(request.MakeReport(player), change); !stored)
        return StorageFailed(stored.ErrorMessage());
    return Success(Json::object(), "player=" + std::to_string(*player) + logged);
}

// Adds nothing to the log line, so the token does not show up there.
Reply PushToken(const Request& request) {
    return StorePlayerChange(request, [](FieldReader& fields, PlayerChange& change) {
        change.pushToken = fields.Text("pushToken", false);
        return std::string();
    });
}

Reply AbTest(const Request& request) {
    return StorePlayerChange(request, [](FieldReader& fields, PlayerChange& change) {
        // The casts lose nothing: Integer has limited both values to 0..2147483647.
        change.abTestId = static_cast<int32_t>(fields.Integer("abTestId", 0));
        change.abTestGroup = static_cast<int32_t>(fields.Integer("abTestGroup", 0));
        return " ab=" + std::to_string(*change.abTestId) + "/" + std::to_string(*change.abTestGroup);
    });
}

Reply AdvertiserId(const Request& request) {
    return StorePlayerChange(request, [](FieldReader& fields, PlayerChange& change) {
        change.advertiserId = fields.Text("advertiserId", false);
        return std::string();
    });
}

// Stores a session that has plain ad counts instead of impression data. All four numbers are
// required and must not be negative.
Reply LegacySessionReport(const Request& request) {
    FieldReader fields(request.form);
    Reply refused;
    const auto player = KnownPlayer(fields, request.store, refused);
    if (!player) return refused;
    LegacySession session;
    session.duration = fields.Integer("duration", 0);
    session.rewarded = fields.Integer("rewardedWatched", 0);
    session.interstitial = fields.Integer("interstitialWatched", 0);
    session.banner = fields.Integer("bannerWatched", 0);
    if (!fields.Ok()) return Malformed(fields.ErrorText());
    if (auto stored = request.store.AddLegacySession(request.MakeReport(player), session); !stored)
        return StorageFailed(stored.ErrorMessage());
    // Two rewarded, one interstitial and five banner ads in 120 seconds for player 7 are logged as
    // "player=7 duration=120s ads=2/1/5".
    return Success(Json::object(),
                   "player=" + std::to_string(*player) + " duration=" + std::to_string(session.duration) +
                       "s ads=" + std::to_string(session.rewarded) + "/" +
                       std::to_string(session.interstitial) + "/" + std::to_string(session.banner));
}

/// The queued sessions of a "sessionData" field: {"impressionDataList":[{"k":..,"d":..,"i":".."}, ...]}.
Platform::Result<std::vector<SessionRecord>> ParseSessionData(const std::string& text) {
    using Platform::Error;
    // Exceptions are turned off; a text that does not parse gives a discarded value, which is
    // tested next.
    const auto data = nlohmann::json::parse(text, nullptr, false);
    if (data.is_discarded() || !data.is_object()) return Error{"\"sessionData\" is not a JSON object"};
    auto list = data.find("impressionDataList");
    if (list == data.end() || !list->is_array())
        return Error{"\"sessionData\" has no \"impressionDataList\" list"};
    // One bad record refuses the whole batch, so a part of it is never stored. An empty list is
    // valid and gives no records.
    std::vector<SessionRecord> records;
    for (const auto& item : *list) {
        // Counted from 1: every earlier item has been added to `records`, so the third item is
        // called record 3.
        const std::string where = "\"sessionData\" record " + std::to_string(records.size() + 1);
        if (!item.is_object()) return Error{where + " is not an object"};
        auto key = item.find("k");
        auto duration = item.find("d");
        auto impressions = item.find("i");
        if (key == item.end() || !key->is_string() || key->get<std::string>().empty())
            return Error{where + ": \"k\" must be a non-empty text"};
        // The order of the tests matters: get may be called only once the member is known to be
        // there and to be an integer. An unsigned value too large for int64_t comes out negative
        // and is refused by the test for less than 0.
        if (duration == item.end() || !duration->is_number_integer() || duration->get<int64_t>() < 0 ||
            duration->get<int64_t>() > kInt32Max)
            return Error{where + ": \"d\" must be a whole number of seconds"};
        if (impressions == item.end() || !impressions->is_string())
            return Error{where + ": \"i\" must be a text holding impression data"};
        // "i" is JSON within a JSON text. It is parsed here only to check that it is an object;
        // the record keeps the text exactly as sent.
        const auto inner = nlohmann::json::parse(impressions->get<std::string>(), nullptr, false);
        if (inner.is_discarded() || !inner.is_object()) return Error{where + ": \"i\" is not a JSON object"};
        records.push_back(
            {key->get<std::string>(), duration->get<int64_t>(), impressions->get<std::string>()});
    }
    return records;
}

// Stores a batch of queued sessions and returns the accepted keys under "Keys". The client names
// keys again in updateSessionDataSuccess to confirm them.
Reply SessionData(const Request& request) {
    FieldReader fields(request.form);
    Reply refused;
    const auto player = KnownPlayer(fields, request.store, refused);
    if (!player) return refused;
    const std::string text = fields.Text("sessionData", false);
    if (!fields.Ok()) return Malformed(fields.ErrorText());
    auto records = ParseSessionData(text);
    if (!records) return Malformed(records.ErrorMessage());

    auto outcome = request.store.AddSessionData(request.MakeReport(player), *records);
    if (!outcome) return StorageFailed(outcome.ErrorMessage());
    // Adds up all records sent, repeated ones included, so it can exceed the time that this
    // request newly stored.
    int64_t seconds = 0;
    int foreignKeys = 0;
    // The underscore belongs to the test: for player 7 the prefix is "7_", which "7_abc" has and
    // "70_abc" has not.
    const std::string prefix = std::to_string(*player) + "_";
    for (const auto& record : *records) {
        seconds += record.duration;
        // rfind with position 0 looks at the beginning of the key only. A foreign key is no error:
        // it is stored like the rest and only adds a warning to the log line.
        if (record.key.rfind(prefix, 0) != 0) ++foreignKeys;
    }
    std::string summary = "player=" + std::to_string(*player) +
                          " records=" + std::to_string(records->size()) +
                          " new=" + std::to_string(outcome->newRecords) +
                          " repeated=" + std::to_string(outcome->repeatedRecords) +
                          " duration=" + std::to_string(seconds) + "s";
    if (foreignKeys > 0)
        summary += " warning: " + std::to_string(foreignKeys) + " key(s) do not begin with " + prefix;
    return Success({{"Keys", outcome->acceptedKeys}}, std::move(summary));
}

// Marks sessions as confirmed by their keys alone. The form names no player, so the report is
// stored without one.
Reply SessionDataSuccess(const Request& request) {
    FieldReader fields(request.form);
    const std::string text = fields.Text("keys", false);
    if (!fields.Ok()) return Malformed(fields.ErrorText());
    std::vector<std::string> keys;
    // Splits at commas and drops empty pieces: "a,,b," gives "a" and "b". The last piece sets
    // `start` to one past the size, which ends the loop. Spaces are not trimmed and become part of
    // the key.
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) keys.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // Text made of commas alone is not empty and passes the field check, but leaves no key.
    if (keys.empty()) return Malformed("\"keys\" holds no key");
    auto outcome = request.store.ConfirmSessionKeys(request.MakeReport(std::nullopt), keys);
    if (!outcome) return StorageFailed(outcome.ErrorMessage());
    std::string summary =
        "keys=" + std::to_string(keys.size()) + " confirmed=" + std::to_string(outcome->confirmed.size());
    // Keys the store does not know do not fail the request; they are logged, and the reply lists
    // the confirmed ones only.
    if (!outcome->unknown.empty()) {
        summary += " warning: never received";
        for (const auto& key : outcome->unknown) summary += " " + key;
    }
    return Success({{"Keys", outcome->confirmed}}, std::move(summary));
}

Platform::Result<std::vector<ProgressStep>> ParseProgress(const std::string& text) {
    using Platform::Error;
    // Unlike "sessionData", the outermost value is a list and not an object.
    const auto data = nlohmann::json::parse(text, nullptr, false);
    if (data.is_discarded() || !data.is_array()) return Error{"\"progress\" is not a JSON list"};
    std::vector<ProgressStep> steps;
    for (const auto& item : data) {
        const std::string where = "\"progress\" record " + std::to_string(steps.size() + 1);
        if (!item.is_object()) return Error{where + " is not an object"};
        // Gives nullopt for a member that is absent, not an integer (1.0 counts as a decimal) or
        // out of range; the messages below cover all three cases.
        auto number = [&](const char* name, int64_t min, int64_t max) -> std::optional<int64_t> {
            auto it = item.find(name);
            if (it == item.end() || !it->is_number_integer()) return std::nullopt;
            const auto value = it->get<int64_t>();
            if (value < min || value > max) return std::nullopt;
            return value;
        };
        // All four members are read first and tested afterwards, so the error names the first bad
        // one in the order name, count, duration, status.
        const auto name = TextMember(item, "stepName");
        const auto count = number("stepCount", 1, kInt32Max);
        const auto duration = number("stepDuration", 0, kInt32Max);
        const auto status = number("status", 0, 1);
        if (!name) return Error{where + ": \"stepName\" must be a non-empty text"};
        if (!count) return Error{where + ": \"stepCount\" must be a whole number of at least 1"};
        if (!duration) return Error{where + ": \"stepDuration\" must be a whole number of seconds"};
        if (!status) return Error{where + ": \"status\" must be 0 or 1"};
        steps.push_back({*name, *count, *duration, *status});
    }
    return steps;
}

// Stores a batch of step results. The list is checked as a whole before the store is called, so
// one bad record stores none; an empty list is accepted.
Reply Progress(const Request& request) {
    FieldReader fields(request.form);
    Reply refused;
    const auto player = KnownPlayer(fields, request.store, refused);
    if (!player) return refused;
    const std::string text = fields.Text("progress", false);
    if (!fields.Ok()) return Malformed(fields.ErrorText());
    auto steps = ParseProgress(text);
    if (!steps) return Malformed(steps.ErrorMessage());
    if (auto stored = request.store.AddProgress(request.MakeReport(player), *steps); !stored)
        return StorageFailed(stored.ErrorMessage());
    std::string summary = "player=" + std::to_string(*player) + " steps=" + std::to_string(steps->size());
    // Each step is logged as name/status x count:seconds; 3 attempts at "L001" with status 1 and
    // 45 seconds in all read "L001/1x3:45s".
    for (const auto& step : *steps)
        summary += " " + step.stepName + "/" + std::to_string(step.status) + "x" +
                   std::to_string(step.stepCount) + ":" + std::to_string(step.stepDuration) + "s";
    return Success(Json::object(), std::move(summary));
}

// Stores a measurement that belongs to a device model and not to a player, so no player is looked
// up and the report has none.
Reply Performance(const Request& request) {
    FieldReader fields(request.form);
    const std::string model = fields.Text("deviceModel");
    // Must be in the form but may be empty; it is not part of the log line.
    fields.Text("deviceOs");
    const int64_t quality = fields.Integer("qualitySetting");
    const int64_t initialFps = fields.Integer("initialFps");
    const int64_t finalFps = fields.Integer("finalFps");
    if (!fields.Ok()) return Malformed(fields.ErrorText());
    if (auto stored = request.store.AddReport(request.MakeReport(std::nullopt)); !stored)
        return StorageFailed(stored.ErrorMessage());
    return Success(Json::object(), "model=\"" + model + "\" quality=" + std::to_string(quality) + " fps=" +
                                       std::to_string(initialFps) + "->" + std::to_string(finalFps));
}

using Handler = Reply (*)(const Request&);

// Exact, case-sensitive match; null when there is no such endpoint. The order of the table has no
// effect, but its names must be those of kEndpointNames.
Handler HandlerOf(std::string_view endpoint) {
    static constexpr std::pair<std::string_view, Handler> kHandlers[] = {
        {"initialize", Initialize},
        {"payment", Payment},
        {"updatePlayerAppsFlyerAttributes", AttributionReport},
        {"updatePlayerPushAttributes", PushToken},
        {"updatePlayerAbTestAttributes", AbTest},
        {"updatePlayerAdvertiserId", AdvertiserId},
        {"updateSession", LegacySessionReport},
        {"updateSessionData", SessionData},
        {"updateSessionDataSuccess", SessionDataSuccess},
        {"updatePlayerProgress", Progress},
        {"performance", Performance},
    };
    for (const auto& [name, handler] : kHandlers)
        if (name == endpoint) return handler;
    return nullptr;
}

}  // namespace

std::span<const std::string_view> EndpointNames() { return kEndpointNames; }

// Expects the bare name, without a leading slash.
bool IsEndpoint(std::string_view name) {
    return std::find(std::begin(kEndpointNames), std::end(kEndpointNames), name) != std::end(kEndpointNames);
}

// Picks the known members out of the conversion data. Nullopt means that the text is no JSON
// object, an empty list that it has none of them. {"af_status":"Organic","campaign":"x"} gives
// refSource "Organic" and refCampaign "x".
std::optional<Attribution> AttributionOf(std::string_view conversionData) {
    const auto data = nlohmann::json::parse(conversionData, nullptr, false);
    if (data.is_discarded() || !data.is_object()) return std::nullopt;
    Attribution out;
    auto source = TextMember(data, "media_source");
    // The organic status counts only if "media_source" is absent, empty or not text; a named
    // source wins.
    if (!source && TextMember(data, "af_status") == std::optional<std::string>("Organic")) source = "Organic";
    if (source) out.emplace_back("refSource", *source);
    if (auto campaign = TextMember(data, "campaign")) out.emplace_back("refCampaign", *campaign);
    auto adGroup = TextMember(data, "adset");
    // "af_adset" is the fallback, used only if "adset" gives no text.
    if (!adGroup) adGroup = TextMember(data, "af_adset");
    if (adGroup) out.emplace_back("refAdGroup", *adGroup);
    if (auto creative = TextMember(data, "af_ad")) out.emplace_back("refCreative", *creative);
    return out;
}

// The one form of an error body: the code first, then the message, escaped by the JSON writer.
std::string ErrorBody(int code, std::string_view message) {
    return JsonText(Json{{"ServerReturnCode", code}, {"Message", message}});
}

// The store and the settings are kept as references and have to outlive this object; the
// credentials are its own copy.
Endpoints::Endpoints(Store& store, SettingsSource& settings, Credentials credentials)
    : _store(store), _settings(settings), _credentials(std::move(credentials)) {}

// The checks run in a fixed order: endpoint, form, leading fields, number formats, secret, game
// id. An unknown endpoint therefore gets 404 whatever the body holds, and a handler runs only
// after all of them have passed.
Reply Endpoints::Handle(std::string_view endpoint, std::string_view body) const {
    const Handler handler = HandlerOf(endpoint);
    if (!handler) return Refuse(404, kUnknownEndpoint, "unknown endpoint /" + std::string(endpoint));
    auto form = ParseForm(body);
    if (!form) return Malformed(form.ErrorMessage());

    // The frame: these three fields open every request, in this order.
    constexpr std::string_view kFrame[] = {"clientApiVersion", "secretKey", "gameId"};
    for (size_t i = 0; i < std::size(kFrame); ++i) {
        // Searched by name first, so that a field which is absent and one which is out of place
        // get different messages: a form that begins with "gameId" but holds all three gets the
        // one about the order.
        if (!FindField(*form, kFrame[i]))
            return Malformed("missing field \"" + std::string(kFrame[i]) + "\"");
        // The size is tested before the index is used. After the loop the form is known to hold
        // the three fields at positions 0 to 2, which the lines below rely on.
        if (form->size() <= i || (*form)[i].name != kFrame[i])
            return Malformed("the form must begin with clientApiVersion, secretKey, gameId in this order");
    }
    // The version must be a number, but its value is not compared with anything.
    if (!ParseDecimal((*form)[0].value)) return Malformed("\"clientApiVersion\" must be a decimal number");
    const auto gameId = ParseInteger((*form)[2].value);
    // A malformed id is a 400 and is reported even when the secret is wrong too, since the secret
    // is compared afterwards.
    if (!gameId) return Malformed("\"gameId\" must be a whole number");
    if (!SameSecret((*form)[1].value, _credentials.secretKey))
        return Refuse(403, kBadCredentials, "wrong secret key");
    if (*gameId != _credentials.gameId)
        return Refuse(403, kBadCredentials, "wrong game id " + std::to_string(*gameId));

    // `form` lives until this call returns, which covers the references held by the Request.
    return handler(Request{endpoint, *form, _store, _settings});
}

}  // namespace GmDevServer
