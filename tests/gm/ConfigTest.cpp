/*
 * Checks how ZepGmConfig keeps its values in the preference store and how ZepGmGameSettings merges
 * a server reply into local settings. Each config test makes a GmTestWorld first, which supplies
 * the virtual clock and can act out a relaunch, then builds a config on top of it. The tests read
 * and write the stored keys directly, so they pin down names, types and text forms as well as
 * results. The settings test needs no world: it parses JSON and copies it over an existing object.
 */
#include <gtest/gtest.h>

#include "gm/ZepGm.h"
#include "gm/ZepGmConfig.h"
#include "gm/ZepGmGameSettings.h"
#include "platform/config/Config.h"
#include "platform/core/Console.h"
#include "platform/core/Time.h"
#include "platform/device/Application.h"
#include "platform/prefs/PreferenceStore.h"
#include "tests/support/GmTestWorld.h"

using namespace ZephyrGM;
using Platform::DateTime;
using Platform::Prefs;
using TestSupport::GmTestWorld;

namespace {

TEST(GmConfig, FirstLaunchStoresItsFormsAndTheSecondIsNotFirst) {
    GmTestWorld world;                              // the virtual clock starts at 2026-01-01 00:00 UTC
    world.Clock().Advance(9 * 3600.0 + 30.0 * 60);  // 09:30 on the first day
    {
        ZepGmConfig config(77, "key");
        // The constructor already stores 0 under gmIsFirstTime, yet this object goes on reporting
        // a first session for as long as it lives.
        EXPECT_TRUE(config.IsFirstSession());
        EXPECT_EQ(Prefs::Get().TypeOf("gmIsFirstTime"), Platform::PrefType::Int);
        // The fallback of -1 tells a stored 0 from a missing key.
        EXPECT_EQ(Prefs::Get().GetInt("gmIsFirstTime", -1), 0);
        EXPECT_EQ(Prefs::Get().GetString("gmInitialLaunchTime"), "01 January 2026");
        EXPECT_EQ(Prefs::Get().GetString("gmDeviceId"), config.DeviceId());
        EXPECT_EQ(config.UserAge(), 0);
        EXPECT_EQ(config.GetNonEmptyRefSource(), "Organic");
        config.SetRefSource("facebook");
        EXPECT_EQ(config.GetNonEmptyRefSource(), "facebook");
        config.SetIsPushTokenSent(true);
        EXPECT_EQ(Prefs::Get().GetInt("gmIsPushTokenSent"), 1);
    }
    world.Clock().Advance(15 * 3600.0);  // 00:30 on the next day: 15 h later, yet one calendar day on
    // Age counts changes of calendar date, not spans of 24 hours: 1 January 09:30 to 2 January
    // 00:30 is one day.
    EXPECT_EQ(ZepGmConfig(77, "key").UserAge(), 1);
    world.Relaunch();
    ZepGmConfig again(77, "key");
    EXPECT_FALSE(again.IsFirstSession());
    EXPECT_EQ(again.UserAge(), 0) << "a relaunch restarts the virtual clock";
    // The age is worked out from the stored text at each call, so the existing object sees the
    // change.
    Prefs::Get().SetString("gmInitialLaunchTime", "31 December 2025");
    EXPECT_EQ(again.UserAge(), 1) << "the day after, whatever the time of day";
    EXPECT_TRUE(again.IsPushTokenSent());
    EXPECT_EQ(again.RefSource(), "facebook");
}

TEST(GmConfig, UnreadableStoredValuesGiveTheirFallbacks) {
    GmTestWorld world;
    ZepGmConfig config(77, "key");
    // Several date forms are accepted, including a weekday in front and month/day/year with a
    // time. Month names must be English, so "Dezember" falls back to now.
    struct Case {
        const char* stored;
        std::optional<DateTime> expected;  // nothing: UTC now
    } cases[] = {
        {"18 December 2026", DateTime::FromParts(2026, 12, 18)},
        {"8 December 2026", DateTime::FromParts(2026, 12, 8)},
        {"Friday, 18 December 2026", DateTime::FromParts(2026, 12, 18)},
        {"12/18/2026 00:00:00", DateTime::FromParts(2026, 12, 18)},
        {"18 Dezember 2026", std::nullopt},
        {"", std::nullopt},
        {"\x01garbage", std::nullopt},
    };
    for (const auto& c : cases) {
        Prefs::Get().SetString("gmLastActiveAt", c.stored);
        // The virtual clock does not move between the two reads, so the fallback can be compared
        // exactly.
        EXPECT_EQ(config.LastActiveAt(), c.expected.value_or(Platform::Time::UtcNow())) << c.stored;
        EXPECT_EQ(Prefs::Get().GetString("gmLastActiveAt"), c.stored)
            << "an unreadable date is not rewritten";
    }
    // A float under a key that should hold an int does not count as true, even with the value 1.
    Prefs::Get().SetFloat("gmIsAttributionUpdated", 1.0f);  // a tampered type
    EXPECT_FALSE(config.IsAttributionUpdated());
    Prefs::Get().SetInt("gmIsAttributionUpdated", 7);
    EXPECT_FALSE(config.IsAttributionUpdated()) << "only 1 is true";
}

TEST(GmConfig, ZeroAdvertisingIdIsReceivedButNotStored) {
    GmTestWorld world;
    ZepGmConfig config(77, "key");
    int raised = 0;
    ZepGmConfig::AdvertisingIdReceived().Subscribe([&] { ++raised; });
    EXPECT_FALSE(config.IsAdvertisingIdReceived());
    // The id arrives some time after construction, so the flag is false above and true only after
    // this.
    world.RunFor(0.1);
    EXPECT_TRUE(config.IsAdvertisingIdReceived());
    // The flag says that an answer came, not that there is an id: callers must still expect an
    // empty one, and subscribers are not told.
    EXPECT_EQ(config.AdvertisingId(), "");
    EXPECT_EQ(raised, 0);
}

TEST(GmConfig, PlatformIdAndClientVersion) {
    GmTestWorld world;
    ZepGmConfig config(77, "key");
    ZepGm::SetSimulatePlatform(7);
    EXPECT_EQ(config.PlatformId(), 7);
    Platform::Application::SimulatePlatform(Platform::RuntimePlatform::Android);
    // The 7 set above is still in place, but a real platform wins over it: Android gives 2 and
    // iPhone 1.
    EXPECT_EQ(config.PlatformId(), 2);
    Platform::Application::SimulatePlatform(Platform::RuntimePlatform::IPhonePlayer);
    EXPECT_EQ(config.PlatformId(), 1);
    // Clears the simulated platform, so it does not carry over into later tests.
    Platform::Application::SimulatePlatform(std::nullopt);

    EXPECT_FLOAT_EQ(config.ClientVersion(), 1.4f);
    (void)Platform::Config::LoadFromText(R"({"application":{"version":"1.2.3"}})");
    Platform::LogCapture log;
    // The version is read as a single number. "1.4" fits, "1.2.3" does not, so the result is 0 and
    // the log names the text.
    EXPECT_EQ(config.ClientVersion(), 0.0f);
    EXPECT_TRUE(log.Contains("1.2.3"));
}

TEST(GameSettings, CopyFromKeepsLocalValuesTheServerLeavesOut) {
    ZepGmGameSettings shared("local.id", true, true, true);
    auto reply = ZepGmGameSettings::FromJson(R"({"trackProgress":true})");
    ASSERT_TRUE(reply);
    shared.CopyFrom(*reply);
    EXPECT_EQ(shared.AppStoreId(), "local.id");
    EXPECT_TRUE(shared.PersistentProgressEnabled);
    EXPECT_TRUE(shared.TrackProgress());
    // Left-out fields are not all kept: the store id and persistent progress survive, while these
    // two read false after the copy.
    EXPECT_FALSE(shared.LegacyMarketingEnabled());
    EXPECT_FALSE(shared.SubscriptionEnabled());

    shared.CopyFrom(
        *ZepGmGameSettings::FromJson(R"({"minClientVersion":1.5,"appStoreId":"srv","adjustGiftEvent":"g"})"));
    EXPECT_FLOAT_EQ(shared.MinClientVersion(), 1.5f);
    EXPECT_EQ(shared.AppStoreId(), "srv");
    EXPECT_EQ(shared.AdjustGiftEventToken(), "g");
    // The store id is missing from this reply as well, so "srv" from the reply before has to stay.
    shared.CopyFrom(*ZepGmGameSettings::FromJson(R"({"minClientVersion":0})"));
    EXPECT_FLOAT_EQ(shared.MinClientVersion(), 1.5f) << "0 keeps the earlier value";
    EXPECT_EQ(shared.AppStoreId(), "srv");

    // One field of the wrong type refuses the whole reply, so settings are never half taken over.
    // Numbers in quotes are not converted.
    for (const char* bad :
         {"[]", "{", R"({"trackProgress":"yes"})", R"({"appStoreId":5})", R"({"minClientVersion":"1"})"})
        EXPECT_FALSE(ZepGmGameSettings::FromJson(bad)) << bad;
}

}  // namespace
