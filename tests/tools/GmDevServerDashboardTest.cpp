// The development server's dashboard: its JSON under /_api/ over real HTTPS on 127.0.0.1, read
// from a real SQLite file, and who may read it or change the faults through it.

#include <gtest/gtest.h>

#include "tests/tools/DevServerFixture.h"

using namespace DevServerTesting;
using nlohmann::json;

namespace {

class GmDevServerDashboard : public DevServerTest {
protected:
    // Reads one of the dashboard's JSON answers. A status other than 200 is recorded as a failure
    // with the body, but the test goes on, because a fatal assertion cannot be used in a function
    // that returns a value.
    json Api(const std::string& pathAndQuery) {
        const HttpReply reply = Get("/_api/" + pathAndQuery);
        EXPECT_EQ(reply.status, 200) << pathAndQuery << ": " << reply.body;
        return reply.Json();
    }
    /// Two players: the first one paid, was attributed, gave a push token, played a session with
    /// ads and two attempts at level 1; the second one only registered.
    std::pair<int64_t, int64_t> TwoPlayers() {
        // The order of the two registrations matters: the tables list the newest first, so the
        // second player is expected in row 0.
        const int64_t first = Initialize("device-first");
        const int64_t second = Initialize("device-second");
        const std::string id = std::to_string(first);
        // The session report is nested three deep: a form field holding JSON, whose i is a string
        // holding JSON again, hence the escaped quotes. Its d of 42 and c of 2 return below as the
        // duration and the number of ads.
        const std::vector<std::pair<std::string, Fields>> reports = {
            {"payment",
             {{"playerId", id},
              {"isSubscription", "0"},
              {"receipt", "GPA.1"},
              {"price", "0.99"},
              {"currency", "EUR"},
              {"userInitiated", "1"}}},
            {"updatePlayerAppsFlyerAttributes",
             {{"playerId", id}, {"conversionData", R"({"media_source":"tiktok","campaign":"spring"})"}}},
            {"updatePlayerPushAttributes", {{"playerId", id}, {"pushToken", "push:abc"}}},
            {"updateSessionData",
             {{"playerId", id},
              {"sessionData",
               R"({"impressionDataList":[{"k":")" + id +
                   R"(_1","d":42,"i":"{\"impressionDataList\":[{\"g\":\"\",\"n\":\"admob\",\"f\":\"rewarded\",\"c\":2,\"r\":0.5}]}"}]})"}}},
            {"updatePlayerProgress",
             {{"playerId", id},
              {"progress",
               R"([{"stepName":"L001","stepCount":1,"stepDuration":30,"status":0},{"stepName":"L001","stepCount":1,"stepDuration":25,"status":1}])"}}},
        };
        for (const auto& [endpoint, fields] : reports)
            EXPECT_EQ(Post(endpoint, fields).status, 200) << endpoint;
        return {first, second};
    }
};

TEST_F(GmDevServerDashboard, TablesShowWhatWasReportedAndFilterByPlayer) {
    const auto [first, second] = TwoPlayers();

    const json players = Api("players");
    ASSERT_EQ(players["total"], 2);
    const json& newest = players["rows"][0];
    EXPECT_EQ(newest["playerId"], second);
    const json& player = players["rows"][1];
    EXPECT_EQ(player["deviceId"], "device-first");
    EXPECT_EQ(player["deviceModel"], "Pixel 7");
    EXPECT_EQ(player["abTestId"], 3);
    // The group is the player id modulo the groupCount of 2 in kTestSettings, so an odd id lands
    // in group 1 and an even one in group 0.
    EXPECT_EQ(player["abTestGroup"], first % 2);
    EXPECT_EQ(player["pushToken"], "push:abc");
    // The report's media_source and campaign are shown under the names refSource and refCampaign.
    EXPECT_EQ(player["attribution"], json({{"refSource", "tiktok"}, {"refCampaign", "spring"}}));
    EXPECT_EQ(player["sessions"], 1);
    EXPECT_EQ(player["playSeconds"], 42);

    const json sessions = Api("sessions");
    ASSERT_EQ(sessions["total"], 1);
    EXPECT_EQ(sessions["rows"][0]["duration"], 42);
    // The list has a single impression, but its c is 2, so the ads are the sum of those counts and
    // not the number of entries.
    EXPECT_EQ(sessions["rows"][0]["ads"], 2);
    EXPECT_EQ(sessions["rows"][0]["impressions"][0]["n"], "admob");

    // A level's attempts of both outcomes are one row: two attempts, 55 s, completed once.
    const json progress = Api("progress");
    // The two attempts were sent with status 0 and status 1, lasting 30 and 25 seconds. They must
    // merge into one row, and the successful one decides its status.
    ASSERT_EQ(progress["total"], 1);
    EXPECT_EQ(progress["rows"][0]["step"], "L001");
    EXPECT_EQ(progress["rows"][0]["attempts"], 2);
    EXPECT_EQ(progress["rows"][0]["seconds"], 55);
    EXPECT_EQ(progress["rows"][0]["completed"], 1);
    EXPECT_EQ(progress["rows"][0]["status"], "completed");

    EXPECT_EQ(Api("payments")["rows"][0]["fields"]["price"], "0.99");
    EXPECT_EQ(Api("attribution")["rows"][0]["attribution"]["refSource"], "tiktok");
    EXPECT_EQ(Api("push-tokens")["rows"][0]["fields"]["pushToken"], "push:abc");

    // The second player has none of the first one's rows; the first one all of them.
    const std::string other = "?player=" + std::to_string(second);
    EXPECT_EQ(Api("players" + other)["total"], 1);
    // Each of these tables got exactly one row from the first player's reports, so the filter must
    // give 0 for one player and 1 for the other.
    for (const char* table : {"sessions", "progress", "payments", "attribution", "push-tokens"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(Api(std::string(table) + other)["total"], 0);
        EXPECT_EQ(Api(std::string(table) + "?player=" + std::to_string(first))["total"], 1);
    }
    const json requests = Api("requests" + other);
    ASSERT_EQ(requests["rows"].size(), 1u) << requests.dump();
    EXPECT_EQ(requests["rows"][0]["path"], "/initialize");  // its player is named in the reply only

    const json summary = Api("summary");
    EXPECT_EQ(summary["counts"]["players"], 2);
    // Two registrations and five reports make 7. The dashboard's own reads made above are not
    // counted.
    EXPECT_EQ(summary["counts"]["requests"], 7);
    EXPECT_EQ(summary["gameId"], kGameId);

    // Filters that are not numbers or are out of range must be answered with 400, not treated as
    // if no filter had been given. An unknown table is a 404 instead.
    for (const char* bad :
         {"players?player=abc", "players?player=0", "sessions?limit=0", "requests?after=-1"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(Get(std::string("/_api/") + bad).status, 400);
    }
    EXPECT_EQ(Get("/_api/everything").status, 404);
}

// Every request is in the log, refused and failed ones too, with its form decoded; the secret
// key is in none of it, nor in the page.
TEST_F(GmDevServerDashboard, RequestLogKeepsEveryRequestAndNoSecret) {
    const int64_t player = Initialize("device-a");
    const std::string id = std::to_string(player);
    // Taken before the requests that follow, so that the later comparison shows the version rising
    // as requests are logged.
    const int64_t before = Api("summary")["version"];
    PostBody("initialize", EncodeForm(Framed(Device("device-b"), "a-guessed-key")));
    // A client that puts the key where it does not belong.
    Post("updatePlayerPushAttributes", {{"playerId", id}, {"pushToken", std::string("x") + kSecretKey}});
    // From here the server answers 503 to the payment below. The reset after it clears the fault,
    // so the last request gets its own 400 and not the injected status.
    ASSERT_EQ(Control(R"({"failStatus":503})").status, 200);
    Post("payment", {{"playerId", id}});
    ASSERT_EQ(Control(R"({"reset":true})").status, 200);
    // The lone percent sign at the end has no two hex digits after it, so the form cannot be
    // decoded; the log must then hold null fields and a formError.
    PostBody("updateSession", "not a form%");
    EXPECT_GT(Api("summary")["version"], before);

    const json rows = Api("requests")["rows"];
    // Five rows for five game requests: the two control calls are not listed. The newest comes
    // first, so rows[0] is the broken form and rows[4] the first registration.
    ASSERT_EQ(rows.size(), 5u) << rows.dump(1);
    EXPECT_EQ(rows[0]["status"], 400);
    EXPECT_TRUE(rows[0]["fields"].is_null());
    EXPECT_NE(rows[0]["formError"].get<std::string>().find("percent-escape"), std::string::npos);
    EXPECT_EQ(rows[1]["status"], 503);
    EXPECT_EQ(rows[1]["injectedFault"], true);
    // The injected failure still has its player, taken from the payment's form.
    EXPECT_EQ(rows[1]["playerId"], player);
    EXPECT_EQ(rows[2]["status"], 200);
    // Only the key inside the value is replaced; the x in front of it stays.
    EXPECT_EQ(rows[2]["fields"]["pushToken"], "x(hidden)");
    EXPECT_EQ(rows[3]["status"], 403);
    // A wrong key is hidden as well, while the other fields of the refused request stay readable.
    EXPECT_EQ(rows[3]["fields"]["secretKey"], "(hidden)");
    EXPECT_EQ(rows[3]["fields"]["deviceId"], "device-b");
    EXPECT_EQ(rows[4]["reply"]["playerId"], player);
    // after gives the rows with a later id. Only rows[0] is newer than rows[1], so one row is
    // expected.
    EXPECT_EQ(Api("requests?after=" + rows[1]["id"].dump())["rows"].size(), 1u);
    // A confirmation names its player only in its session keys.
    Post("updateSessionDataSuccess", {{"keys", id + "_1700000000"}});
    // Asking for what came after rows[0] leaves just the confirmation. Its player is the part of
    // the key before the underscore.
    EXPECT_EQ(Api("requests?after=" + rows[0]["id"].dump())["rows"][0]["playerId"], player);

    // Gathers the page, its script and style and every table's JSON into one string, so that one
    // search covers all that the browser can be given.
    std::string everything;
    for (const char* path : {"/", "/dashboard.js", "/dashboard.css"}) {
        const HttpReply page = Get(path);
        EXPECT_EQ(page.status, 200) << path;
        everything += page.body;
    }
    for (const char* table : {"summary", "players", "sessions", "progress", "payments", "attribution",
                              "push-tokens", "requests", "faults"})
        everything += Get(std::string("/_api/") + table).body;
    // The message is built only on failure, when the key has been found. It shows 400 characters,
    // starting up to 300 before the key: a key at 1000 prints from 700, one at 120 from the
    // beginning.
    EXPECT_EQ(everything.find(kSecretKey), std::string::npos) << everything.substr(
        everything.find(kSecretKey) - std::min<size_t>(everything.find(kSecretKey), 300), 400);
    // The key's + and / look different in a form, so a copy left percent-encoded would slip past
    // the search above.
    EXPECT_EQ(everything.find(Encode(kSecretKey)), std::string::npos);
    EXPECT_EQ(everything.find("a-guessed-key"), std::string::npos);
}

// The dashboard and the fault switches answer the developer's own browser only: not a page of
// another site that reaches 127.0.0.1 (through a name of its own that resolves there, or with a
// form posted across sites).
TEST_F(GmDevServerDashboard, OnlyThisServersOwnPagesMayReadAndChange) {
    const std::string own = "Origin: " + server->BaseUrl();
    const std::string port = std::to_string(server->Port());
    struct Case {
        const char* what;
        std::string method;
        std::string path;
        std::vector<std::string> headers;
        long status;
    };
    const std::vector<Case> cases = {
        {"the page", "GET", "/", {}, 200},
        {"by localhost", "GET", "/_api/players", {"Host: localhost:" + port}, 200},
        {"by IPv6 loopback", "GET", "/_api/players", {"Host: [::1]:" + port}, 200},
        {"a rebound name", "GET", "/_api/players", {"Host: attacker.example:" + port}, 403},
        {"a name that looks like loopback", "GET", "/", {"Host: 127.0.0.1.attacker.example:" + port}, 403},
        {"control by a rebound name", "GET", "/_control", {"Host: attacker.example"}, 403},
        {"faults from the page", "POST", "/_api/faults", {own}, 200},
        {"faults from a tool", "POST", "/_api/faults", {}, 200},
        {"faults from another site", "POST", "/_api/faults", {"Origin: https://attacker.example"}, 403},
        {"control from another site", "POST", "/_control", {"Origin: null"}, 403},
        {"other methods", "PUT", "/_api/players", {}, 405},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CurlRequest request;
        request.url = server->BaseUrl() + c.path;
        request.method = c.method;
        // Set for every case, but Send attaches it to the POST cases only.
        request.body = R"({"failStatus":502})";
        request.contentType = "application/json";
        request.caFile = server->CaCertificate();
        request.headers = c.headers;
        const HttpReply reply = Send(request);
        EXPECT_EQ(reply.status, c.status) << reply.body;
        if (c.status == 403) {
            EXPECT_EQ(reply.body.find("<html"), std::string::npos);
            // 502 is the value this request tried to set, and the reset after the previous case
            // removed any earlier one, so finding it here means the refused request took effect.
            EXPECT_NE(server->Faults().failStatus, 502) << "a refused change was applied";
        }
        // Accepted cases do switch the fault on. Resetting after each case keeps it from changing
        // later answers or the check above.
        ASSERT_EQ(Control(R"({"reset":true})").status, 200);
    }
    // A refusal must also be explained in the server's log, with the name or site it came from, so
    // a developer can tell why a request got 403.
    EXPECT_TRUE(Logged("refused: the Host header names \"attacker.example\""));
    EXPECT_TRUE(Logged("refused: a change sent from another site (https://attacker.example)"));
}

}  // namespace
