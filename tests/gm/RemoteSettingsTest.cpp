/*
 * Runs the settings client against a scripted server and checks what reaches the game: typed
 * queries, the two events and the Remote values that follow a key. Settings arrive as JSON text
 * inside the handshake reply and are cached in the preferences, and the cached copy serves when
 * the reply fails or carries none. Events are subscribed before the client boots, since the first
 * outcome is reported soon after. The last test ends a child process to check teardown at exit.
 */
#include <gtest/gtest.h>

#include "gm/ZepGm.h"
#include "gm/ZepRemoteSettings.h"
#include "platform/core/Console.h"
#include "platform/device/Application.h"
#include "platform/prefs/PreferenceStore.h"
#include "tests/support/GmTestWorld.h"

using namespace ZephyrGM;
using Platform::LogCapture;
using Platform::LogType;
using TestSupport::BootGmClient;
using TestSupport::GmTestWorld;
using TestSupport::HandshakeReply;

namespace {

// The settings travel as a string that itself holds JSON, so its quotes and backslashes are
// escaped: {"k":5} becomes "settings":"{\"k\":5}". Nothing else is escaped, so the text must
// contain no raw line breaks or other control characters.
std::string SettingsMember(std::string_view json) {
    std::string escaped;
    for (char c : json) {
        if (c == '"' || c == '\\') escaped += '\\';
        escaped += c;
    }
    return R"("settings":")" + escaped + "\"";
}

struct Outcomes {
    std::vector<bool> received, initialized;
};
// The handlers keep a reference to o, so it must outlive the events. Each raise appends one entry,
// which lets tests check how often an event came as well as its value.
void Observe(Outcomes& o) {
    ZepGm::RemoteSettings().RemoteSettingsReceived.Subscribe([&o](bool s) { o.received.push_back(s); });
    ZepGm::RemoteSettings().Initialized.Subscribe([&o](bool s) { o.initialized.push_back(s); });
}

TEST(RemoteSettings, TakesTheReplysSettingsAndAnswersTypedQueries) {
    GmTestWorld world;
    world.Server().Reply(
        "/initialize",
        {.body = HandshakeReply(SettingsMember(
             R"({"a":"12","b":1.5,"c":true,"d":1,"arr":[1,"2","x",2.5],"bad":["x"],"obj":{"k":"v"},"s":"hi"})"))});
    Outcomes o;
    Observe(o);
    // Made before any settings exist, to show that it picks up the value when they arrive.
    RemoteInt early("a", 3);
    BootGmClient();
    auto& rs = ZepGm::RemoteSettings();
    LogCapture log;
    EXPECT_EQ(rs.GetInt("a", 5), 5) << "before any settings: the default";
    EXPECT_EQ(log.Count(LogType::Error, "HalRemoteSettings did NOT received!"), 1u);
    ASSERT_TRUE(world.RunUntil([&] { return rs.IsInitialized(); }));
    EXPECT_EQ(o.received, (std::vector<bool>{true}));
    EXPECT_EQ(o.initialized, (std::vector<bool>{true}));

    EXPECT_EQ(rs.GetInt("a"), 12);
    EXPECT_EQ(rs.GetInt("b"), 0) << "1.5 is no integer: 0, not the default";
    EXPECT_TRUE(rs.GetBool("c"));
    // The default stands in only for a missing key. Here the key exists but holds the number 1,
    // which is no boolean, so the answer is false and not the default true.
    EXPECT_FALSE(rs.GetBool("d", true));
    EXPECT_FLOAT_EQ(rs.GetFloat("d"), 1.0f);
    EXPECT_EQ(rs.GetInt("x", 7), 7);
    EXPECT_EQ(rs.GetString("b"), "1.5");
    EXPECT_EQ(rs.GetString("c"), "True");
    EXPECT_EQ(rs.GetString("s"), "hi");
    EXPECT_TRUE(rs.HasKey("obj"));
    EXPECT_EQ(rs.GetObject("obj").Find("k")->ToText(), "v");
    // Elements are converted one by one: "2" becomes 2, "x" is skipped and 2.5 becomes 2. The
    // default is used only when nothing converts, as for "bad" below.
    EXPECT_EQ(rs.GetArray<int>("arr", {9}), (std::vector<int>{1, 2, 2}));
    EXPECT_EQ(rs.GetArray<int>("bad", {9}), (std::vector<int>{9}));
    log.Clear();
    EXPECT_EQ(rs.GetArray<int>("a", {9}), (std::vector<int>{9}));
    EXPECT_EQ(log.Count(LogType::Error, "Incoming object is NOT list!!!!"), 1u);

    EXPECT_EQ(early.Value(), 12);
    EXPECT_TRUE(early.IsUpdated());
    RemoteInt late("a", 3);
    EXPECT_EQ(static_cast<int>(late), 12) << "made after the settings: takes them at once";
    log.Clear();
    RemoteString constant("", "fixed");
    RemoteBool missing("nope", true);
    EXPECT_EQ(constant.Value(), "fixed");
    EXPECT_FALSE(constant.IsUpdated());
    EXPECT_TRUE(missing.Value());
    EXPECT_EQ(log.Count(LogType::Error, "Key: 'nope' does not exist in HalRemoteSettings."), 1u);
    EXPECT_EQ(log.Entries().size(), 1u) << "the constant never logs";
    EXPECT_EQ(RemoteFloat("b", 0).ConvertToString(), "1.5");
    EXPECT_EQ(RemoteBool("c", false).ToString(), "True");
}

TEST(RemoteSettings, OfflineStartUsesTheCacheAndALaterHandshakeBringsFreshSettings) {
    GmTestWorld world;
    world.Server().Reply("/initialize", {.body = HandshakeReply(SettingsMember(R"({"level":"first"})"))});
    BootGmClient();
    ASSERT_TRUE(world.RunUntil([] { return ZepGm::RemoteSettings().IsInitialized(); }));
    EXPECT_EQ(Platform::Prefs::Get().GetString("settings"), R"({"level":"first"})");

    // Relaunch with the server failing first: the cached copy serves at once, the fresh
    // settings come with the retry.
    world.Relaunch();
    // Fails only the first handshake; the retry gets the fresh settings set below.
    world.Server().ReplyOnce("/initialize", {.status = 503});
    world.Server().Reply("/initialize", {.body = HandshakeReply(SettingsMember(R"({"level":"fresh"})"))});
    Outcomes o;
    Observe(o);
    RemoteString level("level", "default");
    int updates = 0;
    level.ValueUpdated.Subscribe([&] { ++updates; });
    BootGmClient();
    ASSERT_TRUE(world.RunUntil([] { return ZepGm::RemoteSettings().IsInitialized(); }));
    // Settings count as initialized from the cache alone, while the client itself is still waiting
    // for a successful handshake.
    EXPECT_FALSE(ZepGm::IsInitialized());
    EXPECT_EQ(level.Value(), "first");
    ASSERT_TRUE(world.RunUntil([] { return ZepGm::IsInitialized(); }, 15.0));
    EXPECT_EQ(level.Value(), "fresh");
    // One update from "default" to the cached "first", one from "first" to "fresh".
    EXPECT_EQ(updates, 2);
    world.RunFor(0.5);
    EXPECT_EQ(o.received, (std::vector<bool>{true, true}));
    EXPECT_EQ(Platform::Prefs::Get().GetString("settings"), R"({"level":"fresh"})");
}

TEST(RemoteSettings, NoCacheAndNoNetworkInitializesWithoutSettings) {
    GmTestWorld world;
    Platform::Application::SetReachabilityOverride(Platform::NetworkReachability::NotReachable);
    Outcomes o;
    Observe(o);
    RemoteBool flag("flag", true);
    BootGmClient();
    ASSERT_TRUE(world.RunUntil([] { return ZepGm::RemoteSettings().IsInitialized(); }));
    // Both events still come, once each and with false, so a game waiting for them is not left
    // hanging when offline.
    EXPECT_EQ(o.received, (std::vector<bool>{false}));
    EXPECT_EQ(o.initialized, (std::vector<bool>{false}));
    EXPECT_TRUE(flag.Value());
    EXPECT_FALSE(ZepGm::RemoteSettings().HasKey("flag"));
}

TEST(RemoteSettings, AReplyWithoutSettingsFallsBackToTheCache) {
    GmTestWorld world;
    Platform::Prefs::Get().SetString("settings", R"({"k":5})");
    world.Server().Reply("/initialize", {.body = HandshakeReply()});
    BootGmClient();
    ASSERT_TRUE(world.RunUntil([] { return ZepGm::RemoteSettings().IsInitialized(); }));
    // Settings taken from the cache count as received, just like those from a reply.
    EXPECT_TRUE(ZepGm::RemoteSettings().IsRemoteSettingsReceived());
    EXPECT_EQ(ZepGm::RemoteSettings().GetInt("k"), 5);

    // A settings text that is no object gives an empty map, still received.
    world.Relaunch();
    world.Server().Reply("/initialize", {.body = HandshakeReply(SettingsMember("[1,2]"))});
    BootGmClient();
    ASSERT_TRUE(world.RunUntil([] { return ZepGm::RemoteSettings().IsInitialized(); }));
    EXPECT_TRUE(ZepGm::RemoteSettings().IsRemoteSettingsReceived());
    // The list replaces the earlier settings with an empty map; the cached "k" is not used in its
    // place.
    EXPECT_FALSE(ZepGm::RemoteSettings().HasKey("k"));
}

// The client's process-wide state is torn down by the C++ runtime when a program ends without
// resetting it (tools, a quit from a deep call): its components unsubscribe from events of the
// same state on the way out, which must still be there.
TEST(RemoteSettingsDeathTest, AProgramEndingWithTheClientAliveExitsCleanly) {
    // In this style googletest runs the binary again for the child process, so the statement
    // starts without state or threads left by other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ZepGm::RemoteSettings();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
