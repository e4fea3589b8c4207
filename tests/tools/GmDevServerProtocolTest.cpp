// The tracker endpoints of gm-devserver, over real HTTPS on 127.0.0.1 with a real SQLite file.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "tests/tools/DevServerFixture.h"

using namespace DevServerTesting;
using nlohmann::json;

namespace {

// Sends requests to a running server and checks each result in up to three places: the JSON reply,
// the rows left in the database and the lines in the log. Most tests begin with an initialize
// handshake, because the player id it returns is what most of the later reports must carry. Tables
// of cases cover accepted and refused forms, while longer tests follow one player through
// resending, confirming, oversized bodies and switched-on faults. The order of requests within a
// test matters, since later checks count the rows that earlier requests left behind. The last test
// needs no server and calls the loopback check directly.
class GmDevServerProtocol : public DevServerTest {};

TEST_F(GmDevServerProtocol, InitializeGivesAStablePlayerIdPerDeviceAndTheSettings) {
    const auto first = Post("initialize", Device("device-a"));
    ASSERT_EQ(first.code, CURLE_OK);
    ASSERT_EQ(first.status, 200) << first.body;
    const json reply = first.Json();
    ASSERT_TRUE(reply.is_object()) << first.body;
    EXPECT_TRUE(reply["ServerReturnCode"].is_number_integer());
    EXPECT_EQ(reply["ServerReturnCode"], 0);
    ASSERT_TRUE(reply["playerId"].is_number_integer());
    // Kept as the reference for the rest of the test: the same device must get this id again
    // later, also after the restart.
    const int64_t playerA = reply["playerId"];
    EXPECT_GT(playerA, 0);

    // The client reads both settings objects out of strings.
    const json file = json::parse(kTestSettings);
    // Both objects travel as JSON text inside a JSON string, so they are parsed a second time
    // before the comparison. Comparing parsed values keeps spacing and key order out of the
    // result.
    ASSERT_TRUE(reply["gameSettings"].is_string());
    ASSERT_TRUE(reply["settings"].is_string());
    EXPECT_EQ(json::parse(reply["gameSettings"].get<std::string>()), file["gameSettings"]);
    EXPECT_EQ(json::parse(reply["settings"].get<std::string>()), file["settings"]);
    EXPECT_EQ(reply["qualitySetting"], 7);
    EXPECT_EQ(reply["abTestId"], 3);
    // With the test settings the group follows from the player id modulo 2: player 5 would land in
    // group 1 and player 6 in group 0.
    EXPECT_EQ(reply["abTestGroup"], playerA % 2);
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    ASSERT_TRUE(reply["serverTime"].is_number_integer());
    // Server time is in milliseconds since the epoch, so the tolerance of 60,000 is one minute
    // either way. A reply in seconds would miss it by far.
    EXPECT_NEAR(static_cast<double>(reply["serverTime"].get<int64_t>()), static_cast<double>(now), 60'000.0);

    EXPECT_EQ(Initialize("device-a"), playerA);
    const int64_t playerB = Initialize("device-b");
    EXPECT_NE(playerB, playerA);
    EXPECT_GT(playerB, 0);
    EXPECT_EQ(Post("initialize", Device("device-b")).Json()["abTestGroup"], playerB % 2);

    // A restart over the same data folder keeps the players and the certificate.
    const std::string ca = ReadText(server->CaCertificate());
    StartServer();
    EXPECT_EQ(ReadText(server->CaCertificate()), ca);
    EXPECT_EQ(Initialize("device-a"), playerA);

    EXPECT_EQ(Count("players"), "2");
    // Every handshake leaves a report, also for a known device: two for device-a and two for
    // device-b before the restart, then one more for device-a, which makes five reports for two
    // players.
    EXPECT_EQ(Count("reports", "kind = 'initialize' AND path = '/initialize'"), "5");
    const auto rows =
        Db("SELECT fields FROM reports WHERE player_id = " + std::to_string(playerA) + " LIMIT 1");
    // Stops the test here if no row came back, because the next line indexes the first one.
    ASSERT_EQ(rows.size(), 1u);
    const json stored = json::parse(rows[0][0]);
    // The key is part of every framed request but must be dropped before the form is stored, or it
    // would lie in plain text in the database.
    EXPECT_FALSE(stored.contains("secretKey"));
    EXPECT_EQ(stored["deviceId"], "device-a");
    EXPECT_EQ(stored["deviceOs"], "Android OS 14 / API-34");
    EXPECT_EQ(Db("SELECT device_model, client_version FROM players WHERE device_id = 'device-a'"),
              (Rows{{"Pixel 7", "1.4"}}));

    // A device id with a line break is stored as sent but cannot split a log line.
    EXPECT_GT(Initialize("device\nPOST /payment -> 200"), 0);
    // SQL string literals have no backslash escapes, so char(10) supplies the line break. The
    // match shows that the database holds the raw byte, while the log check below expects it
    // written out as \x0a.
    EXPECT_EQ(Count("players", "device_id = 'device' || char(10) || 'POST /payment -> 200'"), "1");
    for (const auto& line : Log()) EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_TRUE(Logged("device=device\\x0aPOST"));
}

TEST_F(GmDevServerProtocol, ChangedSettingsFileIsServedAndABrokenEditIsIgnored) {
    // This handshake puts the player into A/B test 3 under the starting settings. The check
    // further down that abTestId is still 3 depends on it having happened before the file changes.
    ASSERT_GT(Initialize("device-a"), 0);
    WriteText(settingsFile,
              R"({"gameSettings": {"trackProgress": false}, "settings": {"a": 1}, "qualitySetting": 4})");
    auto reply = Post("initialize", Device("device-a")).Json();
    EXPECT_EQ(reply["qualitySetting"], 4);
    // The right-hand side is a string, not a parsed object, so this also pins the compact form:
    // the space after the colon in the file is gone in the reply.
    EXPECT_EQ(reply["gameSettings"], R"({"trackProgress":false})");
    EXPECT_EQ(reply["settings"], R"({"a":1})");
    EXPECT_EQ(reply["abTestId"], 3);  // with no test configured, the player keeps the one it is in

    // Cut off in the middle of a value, as when a file is read while an editor is still saving it.
    WriteText(settingsFile, R"({"gameSettings": {"trackProgress": tru)");
    reply = Post("initialize", Device("device-a")).Json();
    EXPECT_EQ(reply["ServerReturnCode"], 0);
    // The value 4 comes from the previous edit, not the 7 the server started with, so the fallback
    // is the latest settings that parsed.
    EXPECT_EQ(reply["qualitySetting"], 4);
    EXPECT_TRUE(Logged("keeping the last good settings"));
}

// Requests that must be refused with a well-formed reply, leaving nothing in the database.
TEST_F(GmDevServerProtocol, RefusesBadRequestsAndStoresNothing) {
    // One refused request with the HTTP status and the ServerReturnCode it must produce. In this
    // table code 1 goes with 403, 2 with a malformed request, 3 with an unknown player and 4 with
    // an unknown endpoint. The method stands last so that its default serves every row but the GET
    // one.
    struct Case {
        const char* what;
        std::string endpoint;
        std::string body;
        std::string contentType;
        long status;
        int code;
        std::string method = "POST";
    };
    const std::string form = "application/x-www-form-urlencoded";
    const std::string device = EncodeForm(Device("device-x"));
    // Frame fields go first, in the order clientApiVersion, secretKey, gameId, and several rows
    // break just that. The binary row passes its length of 6 explicitly, because the string
    // contains a zero byte that would otherwise end it after three bytes.
    const std::vector<Case> cases = {
        {"wrong secret key", "initialize", EncodeForm(Framed(Device("device-x"), "wrong-key-123")), form, 403,
         1},
        {"wrong game id", "initialize", EncodeForm(Framed(Device("device-x"), kSecretKey, 8)), form, 403, 1},
        {"no secret key", "initialize", "clientApiVersion=1.2&gameId=7&" + device, form, 400, 2},
        {"frame out of order", "initialize",
         EncodeForm({{"secretKey", kSecretKey}, {"clientApiVersion", "1.2"}, {"gameId", "7"}}) + "&" + device,
         form, 400, 2},
        {"api version not a number", "initialize",
         EncodeForm({{"clientApiVersion", "one"}, {"secretKey", kSecretKey}, {"gameId", "7"}}) + "&" + device,
         form, 400, 2},
        {"broken escape", "initialize", EncodeForm(Framed({})) + "&deviceId=%G1&" + device, form, 400, 2},
        {"field twice", "initialize", EncodeForm(Framed(Device("device-x"))) + "&secretKey=other", form, 400,
         2},
        {"missing device id", "initialize", EncodeForm(Framed({{"platform", "2"}})), form, 400, 2},
        {"platform not a number", "initialize", EncodeForm(Framed(Device("d"))) + "&platform=two", form, 400,
         2},
        {"JSON instead of a form", "initialize", R"({"clientApiVersion":"1.2"})", "application/json", 400, 2},
        {"binary garbage", "initialize", std::string("\x01\xff%\x00zz", 6), form, 400, 2},
        // Its name is quoted in the message: writing that JSON threw and ended the server.
        {"a field name that is not UTF-8, twice", "initialize",
         EncodeForm(Framed(Device("device-x"))) + "&%C9%C9=1&%C9%C9=2", form, 400, 2},
        {"unknown endpoint", "updateEverything", EncodeForm(Framed({})), form, 404, 4},
        {"GET", "initialize", "", form, 405, 2, "GET"},
        {"unknown player", "payment",
         EncodeForm(Framed(
             {{"playerId", "999"}, {"isSubscription", "0"}, {"receipt", "r"}, {"userInitiated", "1"}})),
         form, 404, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The request is put together by hand so that method, body and content type go out exactly
        // as the row gives them, including bodies that no list of fields could produce.
        CurlRequest request;
        request.url = server->BaseUrl() + "/" + c.endpoint;
        request.method = c.method;
        request.body = c.body;
        request.contentType = c.contentType;
        request.caFile = server->CaCertificate();
        const HttpReply reply = Send(request);
        ASSERT_EQ(reply.code, CURLE_OK);
        EXPECT_EQ(reply.status, c.status) << reply.body;
        const json body = reply.Json();
        ASSERT_TRUE(body.is_object()) << reply.body;
        EXPECT_EQ(body["ServerReturnCode"], c.code);
        EXPECT_TRUE(body["Message"].is_string() && !body["Message"].get<std::string>().empty());
    }
    // Not even the row with a good frame and the unknown player 999 may leave a trace, so a report
    // must be stored only after its player has been found.
    EXPECT_EQ(Count("reports"), "0");
    EXPECT_EQ(Count("players"), "0");

    // One line per request, and neither the configured nor a guessed secret key in any of them.
    size_t requestLines = 0;
    for (const auto& line : Log()) {
        if (line.find(" -> ") != std::string::npos) ++requestLines;
        EXPECT_EQ(line.find(kSecretKey), std::string::npos) << line;
        // The key is also searched for in its form-encoded spelling, since a logged raw body would
        // contain it that way and slip past the plain search.
        EXPECT_EQ(line.find(Encode(kSecretKey)), std::string::npos) << line;
        EXPECT_EQ(line.find("wrong-key-123"), std::string::npos) << line;
    }
    EXPECT_EQ(requestLines, cases.size());
}

TEST_F(GmDevServerProtocol, EachReportEndpointStoresWhatItReceives) {
    const int64_t player = Initialize("device-a");
    ASSERT_GT(player, 0);
    const std::string id = std::to_string(player);
    // The impressions are JSON inside a string inside JSON. In a raw literal the backslashes are
    // sent as they stand, and they keep the inner quotes from ending the value of "i".
    const std::string sessionData =
        R"({"impressionDataList":[{"k":")" + id +
        R"(_100","d":12,"i":"{\"impressionDataList\":[{\"g\":\"\",\"n\":\"NaN\",\"f\":\"\",\"c\":2,\"r\":0.0}]}"}]})";
    const std::string conversion =
        R"({"af_status":"Non-organic","media_source":"googleadwords_int","campaign":"spring","adset":"set 1","af_ad":"video","appsFlyerId":"1-2"})";
    // A report that must be accepted. replyExtras holds what the reply carries besides the return
    // code, and hasPlayer is false for the endpoints whose form has no playerId, where the stored
    // player_id must be NULL.
    struct Case {
        std::string endpoint;
        Fields fields;
        bool hasPlayer = true;
        json replyExtras = json::object();
    };
    // Rows run in order against one database. updateSessionDataSuccess must come after
    // updateSessionData, because it confirms the key stored there. Of the two attribution rows,
    // the second has no media_source, and its refSource then falls back to the af_status text
    // "Organic".
    const std::vector<Case> cases = {
        {"payment",
         {{"playerId", id},
          {"isSubscription", "0"},
          {"receipt", "GPA.1234+5678 &= 100%"},
          {"price", "0.99"},
          {"currency", "EUR"},
          {"userInitiated", "1"}}},
        {"updatePlayerAppsFlyerAttributes",
         {{"playerId", id}, {"conversionData", conversion}},
         true,
         {{"refSource", "googleadwords_int"},
          {"refCampaign", "spring"},
          {"refAdGroup", "set 1"},
          {"refCreative", "video"}}},
        {"updatePlayerAppsFlyerAttributes",
         {{"playerId", id}, {"conversionData", R"({"af_status":"Organic"})"}},
         true,
         {{"refSource", "Organic"}}},
        {"updatePlayerPushAttributes", {{"playerId", id}, {"pushToken", "token:abc"}}},
        {"updatePlayerAbTestAttributes", {{"playerId", id}, {"abTestId", "3"}, {"abTestGroup", "9"}}},
        {"updatePlayerAdvertiserId",
         {{"playerId", id}, {"advertiserId", "38400000-8cf0-11bd-b23e-10b96e40000d"}}},
        {"updateSession",
         {{"playerId", id},
          {"duration", "95"},
          {"rewardedWatched", "2"},
          {"interstitialWatched", "1"},
          {"bannerWatched", "0"}}},
        {"updateSessionData",
         {{"playerId", id}, {"sessionData", sessionData}},
         true,
         {{"Keys", {id + "_100"}}}},
        {"updateSessionDataSuccess", {{"keys", id + "_100"}}, false, {{"Keys", {id + "_100"}}}},
        {"updatePlayerProgress",
         {{"playerId", id},
          {"progress",
           R"([{"stepName":"GameStart","stepCount":1,"stepDuration":12,"status":1},{"stepName":"L001","stepCount":2,"stepDuration":80,"status":0}])"}}},
        {"performance",
         {{"deviceModel", "Pixel 7"},
          {"deviceOs", "Android"},
          {"qualitySetting", "8"},
          {"initialFps", "30"},
          {"finalFps", "58"}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.endpoint);
        const HttpReply reply = Post(c.endpoint, c.fields);
        ASSERT_EQ(reply.status, 200) << reply.body;
        // The reply is compared as a whole, so a field that is neither the return code nor listed
        // in replyExtras fails the test just as a missing one does.
        json expectedReply = {{"ServerReturnCode", 0}};
        expectedReply.update(c.replyExtras);
        EXPECT_EQ(reply.Json(), expectedReply);

        // The highest id is the report just sent. COALESCE turns a missing player into the text
        // 'NULL', so it can be compared like the other columns.
        const auto rows = Db(
            "SELECT kind, path, COALESCE(player_id, 'NULL'), fields FROM reports ORDER BY id DESC LIMIT 1");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][0], c.endpoint);
        EXPECT_EQ(rows[0][1], "/" + c.endpoint);
        EXPECT_EQ(rows[0][2], c.hasPlayer ? id : "NULL");
        // An ordered_json keeps the order of insertion, whereas plain json sorts its keys. Only
        // with the former can the dumped text show that fields were stored in the order they were
        // sent.
        nlohmann::ordered_json expected = {{"clientApiVersion", "1.2"}, {"gameId", std::to_string(kGameId)}};
        for (const auto& [name, value] : c.fields) expected[name] = value;
        EXPECT_EQ(rows[0][3], expected.dump());  // every field, in the order sent, without the secret key
    }

    // Three separate endpoints each updated their own column of the same player, and none may have
    // undone what another wrote.
    EXPECT_EQ(
        Db("SELECT advertiser_id, push_token, ab_test_id, ab_test_group FROM players WHERE player_id = " +
           id),
        (Rows{{"38400000-8cf0-11bd-b23e-10b96e40000d", "token:abc", "3", "9"}}));
    // The sessions table takes rows from two endpoints. Those from updateSession have neither
    // impressions nor a session key, so the NULL filter leaves out the row that updateSessionData
    // added.
    EXPECT_EQ(
        Db("SELECT duration, rewarded, interstitial, banner, COALESCE(session_key, 'NULL') FROM sessions "
           "WHERE impressions IS NULL"),
        (Rows{{"95", "2", "1", "0", "NULL"}}));
    EXPECT_EQ(Db("SELECT step_name, step_count, step_duration, status FROM progress ORDER BY id"),
              (Rows{{"GameStart", "1", "12", "1"}, {"L001", "2", "80", "0"}}));
    // The group set from the debug options is what the next handshake hands out.
    const json again = Post("initialize", Device("device-a")).Json();
    EXPECT_EQ(again["abTestId"], 3);
    // The modulo rule could only give 0 or 1, so a 9 proves that the stored group wins over a
    // computed one.
    EXPECT_EQ(again["abTestGroup"], 9);
}

TEST_F(GmDevServerProtocol, MalformedReportFieldsAreRefused) {
    const int64_t player = Initialize("device-a");
    ASSERT_GT(player, 0);
    const std::string id = std::to_string(player);
    const Fields payment = {
        {"playerId", id}, {"isSubscription", "0"}, {"receipt", "r"}, {"userInitiated", "1"}};
    // Takes the fields by value, so the base payment stays intact for the next row. It only
    // replaces a field that is already there: an unknown name changes nothing and would leave the
    // case valid.
    auto with = [](Fields fields, const std::string& name, const std::string& value) {
        for (auto& field : fields)
            if (field.first == name) field.second = value;
        return fields;
    };
    auto sessionData = [&](const std::string& record) {
        return Fields{{"playerId", id}, {"sessionData", R"({"impressionDataList":[)" + record + "]}"}};
    };
    auto progress = [&](const std::string& list) { return Fields{{"playerId", id}, {"progress", list}}; };
    // Each row carries a fault in its content while its frame is good. Examples are a price with a
    // decimal comma, a negative duration, a progress status of 2 where 0 and 1 are accepted, a
    // progress step without its duration, and a key list of ",," that contains no key at all.
    const std::vector<std::pair<std::string, Fields>> cases = {
        {"payment", with(payment, "isSubscription", "2")},
        {"payment", with(payment, "receipt", "")},
        {"payment", with(payment, "playerId", "abc")},
        {"payment", Fields{{"playerId", id},
                           {"isSubscription", "0"},
                           {"receipt", "r"},
                           {"price", "1,5"},
                           {"userInitiated", "1"}}},
        {"payment", Fields{{"playerId", id}, {"receipt", "r"}, {"userInitiated", "1"}}},
        {"updatePlayerAppsFlyerAttributes", Fields{{"playerId", id}, {"conversionData", "media_source=x"}}},
        {"updatePlayerPushAttributes", Fields{{"playerId", id}, {"pushToken", ""}}},
        {"updatePlayerAbTestAttributes", Fields{{"playerId", id}, {"abTestId", "3"}, {"abTestGroup", "x"}}},
        {"updateSession", Fields{{"playerId", id},
                                 {"duration", "-5"},
                                 {"rewardedWatched", "0"},
                                 {"interstitialWatched", "0"},
                                 {"bannerWatched", "0"}}},
        {"updateSessionData", Fields{{"playerId", id}, {"sessionData", R"({"records":[]})"}}},
        {"updateSessionData", sessionData(R"({"k":"1_1","d":-1,"i":"{}"})")},
        {"updateSessionData", sessionData(R"({"k":"","d":1,"i":"{}"})")},
        {"updateSessionData", sessionData(R"({"k":"1_1","d":1,"i":"not json"})")},
        {"updateSessionDataSuccess", Fields{{"keys", ",,"}}},
        {"updatePlayerProgress", progress(R"({"ProgressList":[]})")},
        {"updatePlayerProgress",
         progress(R"([{"stepName":"L001","stepCount":1,"stepDuration":3,"status":2}])")},
        {"updatePlayerProgress", progress(R"([{"stepName":"L001","stepCount":1,"status":1}])")},
        {"performance", Fields{{"deviceModel", "m"},
                               {"deviceOs", "o"},
                               {"qualitySetting", "high"},
                               {"initialFps", "30"},
                               {"finalFps", "30"}}},
    };
    for (const auto& [endpoint, fields] : cases) {
        // Many rows share an endpoint, so the encoded fields are added to the trace to tell which
        // one failed.
        SCOPED_TRACE(endpoint + " " + EncodeForm(fields));
        const HttpReply reply = Post(endpoint, fields);
        EXPECT_EQ(reply.status, 400) << reply.body;
        const json body = reply.Json();
        ASSERT_TRUE(body.is_object()) << reply.body;
        EXPECT_EQ(body["ServerReturnCode"], 2);
        EXPECT_TRUE(body["Message"].is_string());
    }
    // The opening handshake left a report of its own, which has to be excluded for the count to be
    // zero.
    EXPECT_EQ(Count("reports", "kind <> 'initialize'"), "0");
    EXPECT_EQ(Count("sessions"), "0");
    EXPECT_EQ(Count("progress"), "0");
}

TEST_F(GmDevServerProtocol, SessionDataIsStoredOnceAndConfirmedByKey) {
    const int64_t player = Initialize("device-a");
    ASSERT_GT(player, 0);
    const std::string id = std::to_string(player);
    // Builds one queued session. The key is the player id, an underscore and `second`, so player 1
    // with "100" gives "1_100". With rewarded at 0 the impressions are an empty object rather than
    // a list with a zero count.
    auto record = [&](const std::string& second, int duration, int rewarded) {
        const std::string impressions =
            rewarded > 0 ? R"({\"impressionDataList\":[{\"g\":\"\",\"n\":\"NaN\",\"f\":\"\",\"c\":)" +
                               std::to_string(rewarded) + R"(,\"r\":0.0}]})"
                         : "{}";
        return R"({"k":")" + id + "_" + second + R"(","d":)" + std::to_string(duration) + R"(,"i":")" +
               impressions + R"("})";
    };
    // Joins the records into a single form, the way a client sends its whole queue at once.
    auto send = [&](const std::vector<std::string>& records) {
        std::string list;
        for (const auto& r : records) list += (list.empty() ? "" : ",") + r;
        return Post("updateSessionData",
                    {{"playerId", id}, {"sessionData", R"({"impressionDataList":[)" + list + "]}"}});
    };

    auto reply = send({record("100", 12, 2), record("130", 30, 0)});
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.Json()["Keys"], json({id + "_100", id + "_130"}));
    EXPECT_EQ(Count("sessions", "confirmed_at IS NULL"), "2");

    // The client sends its whole queue again when a reply was lost; a key is still stored once.
    reply = send({record("100", 12, 2), record("130", 30, 0), record("160", 5, 1)});
    ASSERT_EQ(reply.status, 200) << reply.body;
    // The reply names keys that were already stored as well as the new one, so a client whose
    // first reply got lost still learns that they arrived.
    EXPECT_EQ(reply.Json()["Keys"], json({id + "_100", id + "_130", id + "_160"}));
    // Durations add up to 12 + 30 + 5 = 47 over three rows. Had the resent records been stored
    // again, it would be 89 over five.
    EXPECT_EQ(Db("SELECT player_id, SUM(duration), COUNT(*) FROM sessions GROUP BY player_id"),
              (Rows{{id, "47", "3"}}));
    // The counts are 2 for the first session and 1 for the third. The second has no
    // impressionDataList, so json_each yields no row for it, and the sum is 3.
    EXPECT_EQ(Db("SELECT SUM(json_extract(value, '$.c')) FROM sessions, "
                 "json_each(json_extract(impressions, '$.impressionDataList'))"),
              (Rows{{"3"}}));

    // The key ending in _999 was never sent as a session. It is left out of the reply and noted in
    // the log, but does not make the other two fail.
    reply = Post("updateSessionDataSuccess", {{"keys", id + "_100," + id + "_130," + id + "_999"}});
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.Json()["Keys"], json({id + "_100", id + "_130"}));
    EXPECT_TRUE(Logged("never received " + id + "_999"));
    EXPECT_EQ(Db("SELECT session_key FROM sessions WHERE confirmed_at IS NOT NULL ORDER BY session_key"),
              (Rows{{id + "_100"}, {id + "_130"}}));

    // Confirming again succeeds (the client retries after a lost reply) and keeps the first time.
    const auto confirmedAt = Db("SELECT confirmed_at FROM sessions WHERE session_key = '" + id + "_100'");
    // Lets the clock move on, so that a confirmation time written anew could differ from the first
    // one.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    reply = Post("updateSessionDataSuccess", {{"keys", id + "_100"}});
    EXPECT_EQ(reply.Json()["Keys"], json({id + "_100"}));
    EXPECT_EQ(Db("SELECT confirmed_at FROM sessions WHERE session_key = '" + id + "_100'"), confirmedAt);
    // The session ending in _160 was stored but never confirmed, and it must stay that way while
    // others are.
    EXPECT_EQ(Count("sessions", "confirmed_at IS NULL"), "1");
}

// A client that was offline for a while sends hundreds of queued sessions in one form, far
// beyond the 8 KiB that a form body may have by httplib's own default.
TEST_F(GmDevServerProtocol, LargeReportFormsAreAccepted) {
    const int64_t player = Initialize("device-large");
    ASSERT_GT(player, 0);
    const std::string id = std::to_string(player);
    std::string list, keys;
    // Numbering from 1000 gives 400 different keys, 1000 to 1399. A repeated key would be stored
    // once and spoil the count below.
    for (int i = 0; i < 400; ++i) {
        const std::string key = id + "_" + std::to_string(1000 + i);
        list += (list.empty() ? "" : ",") + (R"({"k":")" + key +
                                             R"(","d":30,"i":"{\"impressionDataList\":[{\"g\":\"\",)"
                                             R"(\"n\":\"NaN\",\"f\":\"\",\"c\":1,\"r\":0.0}]}"})");
        keys += (keys.empty() ? "" : ",") + key;
    }
    const Fields fields = {{"playerId", id}, {"sessionData", R"({"impressionDataList":[)" + list + "]}"}};
    // Guards the test itself: if the records ever got shorter, the form might fit the small
    // default limit and the test would prove nothing.
    ASSERT_GT(EncodeForm(Framed(fields)).size(), 64u * 1024);
    auto reply = Post("updateSessionData", fields);
    ASSERT_EQ(reply.status, 200) << reply.body.substr(0, 200);
    EXPECT_EQ(Count("sessions", "player_id = " + id), "400");
    reply = Post("updateSessionDataSuccess", {{"keys", keys}});
    ASSERT_EQ(reply.status, 200) << reply.body.substr(0, 200);
    EXPECT_EQ(Count("sessions", "confirmed_at IS NULL"), "0");
    // The payload limit still holds.
    reply = PostBody("updateSessionDataSuccess", EncodeForm(Framed({{"keys", std::string(17u << 20, 'k')}})));
    // The single field is 17 MiB, one more than the 16 MiB limit, so it is refused for its size
    // before its content matters.
    EXPECT_EQ(reply.status, 413);
}

struct StreamedReply {
    HttpReply reply;
    size_t bytesSent = 0;  ///< how much of the body the server took before it answered
};

/// Sends `size` bytes of form-like text as the body, chunked (no size told) or with its
/// Content-Length, as fast as the server takes them.
StreamedReply StreamBody(const GmDevServer::Server& server, const std::string& method, size_t size,
                         bool chunked) {
    StreamedReply out;
    // State for the read callback. `sent` points into the result, so both must stay alive until
    // curl_easy_perform returns, which they do as locals of this function.
    struct Source {
        size_t left;
        size_t* sent;
    } source{size, &out.bytesSent};
    CURL* curl = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
    // An empty Expect header stops libcurl from asking for a "100 Continue" first. Otherwise the
    // server could refuse before any of the body was sent, and reading it would go untested.
    headers = curl_slist_append(headers, "Expect:");
    // Without a length the server can't refuse up front and has to count the bytes as they come
    // in.
    if (chunked) headers = curl_slist_append(headers, "Transfer-Encoding: chunked");
    curl_easy_setopt(curl, CURLOPT_URL, (server.BaseUrl() + "/initialize").c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO, server.CaCertificate().c_str());
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    // CURLOPT_UPLOAD alone would send a PUT. This swaps only the method word and leaves the upload
    // through the read callback as it is, so even a GET can carry a body.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (!chunked) curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 60000L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // The plus sign turns the lambda into a plain function pointer, which is needed because
    // curl_easy_setopt takes variable arguments and would not convert it. The byte counter grows
    // as libcurl fetches data, so it can include bytes still waiting in a buffer.
    curl_easy_setopt(
        curl, CURLOPT_READFUNCTION, +[](char* buffer, size_t size, size_t count, void* data) {
            auto* from = static_cast<Source*>(data);
            const size_t n = std::min(size * count, from->left);
            std::fill_n(buffer, n, 'a');
            from->left -= n;
            *from->sent += n;
            // Once nothing is left this is 0, which tells libcurl that the body is complete.
            return n;
        });
    curl_easy_setopt(curl, CURLOPT_READDATA, &source);
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* reply) {
            static_cast<std::string*>(reply)->append(data, size * count);
            return size * count;
        });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out.reply.body);
    out.reply.code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.reply.status);
    // libcurl does not copy the header list, so it may be freed only after the transfer is done.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return out;
}

// The size limit holds for every body, told or not, and is checked as the body arrives: a
// client streaming without end is cut off at twice the limit rather than read to its end. A
// body of a method that takes none is not read at all, nor taken for the requests that follow.
TEST_F(GmDevServerProtocol, BodiesOverTheLimitAreRefusedAsTheyArrive) {
    // 16 MiB, or 16,777,216 bytes. It has to match the server's own limit, as the sizes below are
    // chosen around it.
    constexpr size_t kLimit = 16u << 20;
    struct Case {
        std::string method;
        bool chunked;
        long status = 413;
    };
    for (const Case& c : {Case{"POST", true}, Case{"POST", false}, Case{"PUT", true}, Case{"PATCH", true},
                          Case{"DELETE", true, 405}, Case{"GET", true, 405}}) {
        SCOPED_TRACE(c.method + (c.chunked ? " chunked" : " with a length"));
        // Doubles as the index of the first line the next request will log.
        const size_t before = Log().size();
        const StreamedReply sent = StreamBody(*server, c.method, 4 * kLimit, c.chunked);
        // The reply can be lost when the server closes while the client still sends.
        if (sent.reply.code == CURLE_OK) {
            EXPECT_EQ(sent.reply.status, c.status) << sent.reply.body;
        }
        // The client offers 64 MiB and the server stops at 32 MiB. The bound of 48 MiB leaves room
        // for data that was already in buffers when the connection closed.
        EXPECT_LT(sent.bytesSent, 3 * kLimit);
        const auto lines = Log();
        ASSERT_GT(lines.size(), before);
        const std::string expected = c.method + " /initialize -> " + std::to_string(c.status);
        EXPECT_NE(lines[before].find(expected), std::string::npos) << lines[before];
        // Exactly one new line per case. If leftover body bytes were parsed as a further request,
        // that would show up here as a second one.
        EXPECT_EQ(lines.size(), before + 1) << "what followed the refused body was read as requests";
    }
    // A body just under the limit is still read and checked as usual; one a little over it is
    // refused with a reply the client gets to read.
    const StreamedReply under = StreamBody(*server, "POST", kLimit - 1, true);
    // The body is nothing but the letter a, so it fails as a form with 400. A 413 would mean that
    // the limit is applied too early.
    EXPECT_EQ(under.reply.status, 400) << under.reply.body;
    for (bool chunked : {true, false}) {
        // 24 MiB lies over the limit but under twice the limit, so the server reads to the end and
        // the connection stays open for the reply.
        const StreamedReply over = StreamBody(*server, "POST", kLimit + kLimit / 2, chunked);
        EXPECT_EQ(over.reply.code, CURLE_OK);
        EXPECT_EQ(over.reply.status, 413) << over.reply.body;
    }
    EXPECT_EQ(Count("reports"), "0");
}

// Forms are checked before the secret key, so their cost is what anyone can make the server pay.
TEST_F(GmDevServerProtocol, FormsOfEveryShapeAreAnswered) {
    // A million distinct field names at the size limit: answered, not compared pair by pair.
    std::string many = EncodeForm(Framed({}, "not-the-key"));
    // Adds "&f0", "&f1" and so on. A step is at most 9 bytes here, so stopping 16 short of the
    // limit leaves the body at least 8 bytes under it, and the extra "&f7" sent later still fits.
    for (int i = 0; many.size() < (16u << 20) - 16; ++i) many += "&f" + std::to_string(i);
    auto reply = PostBody("initialize", many, "application/x-www-form-urlencoded", 120000);
    ASSERT_EQ(reply.code, CURLE_OK);
    EXPECT_EQ(reply.status, 403) << reply.body;
    reply = PostBody("initialize", many + "&f7", "application/x-www-form-urlencoded", 120000);
    ASSERT_TRUE(reply.Json().is_object()) << reply.code;
    // The repeated name is reported although the key is wrong too, which shows that duplicates are
    // looked for first. The two occurrences lie at opposite ends of the form.
    EXPECT_EQ(reply.Json()["Message"], "form field \"f7\" appears twice");

    // Bytes that are not UTF-8 are kept as sent where they can be, and replaced in JSON.
    const int64_t player = Initialize("device-\xff\xfe");
    EXPECT_GT(player, 0);
    // The hex spells "device-" followed by the bytes FF and FE, and the cast to TEXT keeps them as
    // they are. The JSON copy checked next has one replacement character for each of the two.
    EXPECT_EQ(Count("players", "device_id = CAST(X'6465766963652DFFFE' AS TEXT)"), "1");
    EXPECT_EQ(Db("SELECT json_extract(fields, '$.deviceId') FROM reports")[0][0], "device-\uFFFD\uFFFD");
    reply = PostBody("initialize\xff", EncodeForm(Framed(Device("d"))));
    EXPECT_EQ(reply.status, 404) << reply.body;
    EXPECT_TRUE(reply.Json().is_object()) << reply.body;
}

TEST_F(GmDevServerProtocol, FaultsSwitchOnAndOffAtRunTime) {
    const int64_t player = Initialize("device-a");
    ASSERT_GT(player, 0);
    const std::string id = std::to_string(player);
    // The count is taken after the handshake, so that a failed request can be shown to add nothing
    // to it.
    const std::string reports = Count("reports");

    auto control = Control(R"({"failStatus":500})");
    ASSERT_EQ(control.status, 200) << control.body;
    EXPECT_EQ(control.Json()["failStatus"], 500);
    auto reply = Post("initialize", Device("device-a"));
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.Json()["ServerReturnCode"], -1);
    EXPECT_EQ(Count("reports"), reports);  // a failed request is not stored

    // failStatus goes back to 0 in the same request, so the garbage is seen with status 200: the
    // reply looks like a success but its body does not parse.
    ASSERT_EQ(Control(R"({"failStatus":0,"garbage":true})").status, 200);
    reply = Post("initialize", Device("device-a"));
    EXPECT_EQ(reply.status, 200);
    EXPECT_TRUE(reply.Json().is_discarded()) << reply.body;

    // Only the confirmation fails: the data is taken, its keys stay unconfirmed.
    ASSERT_EQ(Control(R"({"reset":true,"failStatus":503,"endpoints":["updateSessionDataSuccess"]})").status,
              200);
    reply = Post("updateSessionData",
                 {{"playerId", id},
                  {"sessionData", R"({"impressionDataList":[{"k":")" + id + R"(_5","d":9,"i":"{}"}]})"}});
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(Post("updateSessionDataSuccess", {{"keys", id + "_5"}}).status, 503);
    // The session was stored and only its confirmation failed, which is the state a client gets
    // into when it must retry the second step.
    EXPECT_EQ(Count("sessions", "confirmed_at IS NULL"), "1");

    // A rate alone means status 500, drawn per request.
    control = Control(R"({"reset":true,"failRate":0.5})");
    EXPECT_EQ(control.Json()["failStatus"], 500);
    int failed = 0, passed = 0;
    // The conditional picks which counter to increment. With a fair draw per request, the chance
    // that all 64 turn out the same is 2 in 2^64, so the two checks below do not fail by bad luck.
    for (int i = 0; i < 64; ++i) (Post("initialize", Device("device-a")).status == 500 ? failed : passed)++;
    EXPECT_GT(failed, 0);
    EXPECT_GT(passed, 0);

    // A delay longer than the client's patience makes it time out.
    ASSERT_EQ(Control(R"({"reset":true,"delayMs":3000})").status, 200);
    // The last argument is the client's timeout of 200 ms, far shorter than the delay of 3000 ms.
    reply = PostBody("initialize", EncodeForm(Framed(Device("device-a"))),
                     "application/x-www-form-urlencoded", 200);
    EXPECT_EQ(reply.code, CURLE_OPERATION_TIMEDOUT);

    // A reset restores the defaults. failRate is 1.0 among them, so a failStatus given alone
    // applies to every request.
    control = Control(R"({"reset":true})");
    EXPECT_EQ(control.Json(),
              json::parse(R"({"failStatus":0,"failRate":1.0,"garbage":false,"delayMs":0,"endpoints":[]})"));
    EXPECT_EQ(Post("initialize", Device("device-a")).status, 200);
    EXPECT_EQ(server->Faults(), GmDevServer::FaultSettings{});

    // Control requests that make no sense are refused and change nothing.
    for (const char* body : {R"({"failStatus":200})", R"({"failRate":2})", R"({"endpoints":["nope"]})",
                             R"({"bogus":1})", "not json", R"([1])"}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(Control(body).status, 400);
    }
    CurlRequest get;
    get.url = server->BaseUrl() + "/_control";
    get.method = "GET";
    get.caFile = server->CaCertificate();
    // A GET on the control path only reads the current faults. The 0 confirms that the refused
    // requests above switched nothing on.
    EXPECT_EQ(Send(get).Json()["failStatus"], 0);
    EXPECT_TRUE(Logged("faults now: fail 503, only updateSessionDataSuccess"));
}

TEST(GmDevServerControl, OnlyLoopbackPeersMayControl) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"127.0.0.1", true},        {"127.8.9.10", true}, {"::1", true},
        {"::ffff:127.0.0.1", true}, {"10.0.0.2", false},  {"192.168.1.5", false},
        {"::ffff:10.0.0.1", false}, {"", false},          {"fe80::1", false},
    };
    for (const auto& [address, loopback] : cases)
        EXPECT_EQ(GmDevServer::IsLoopbackAddress(address), loopback) << address;
}

}  // namespace
