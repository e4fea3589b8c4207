/*
 * Checks what the game learns from its device and its settings: the installation id, language
 * names, the opening of web addresses, reachability, the advertising id, the merged configuration,
 * the render scale and the default data folder. These services keep static state, so the
 * DeviceTest fixture gives each test a fresh folder and clears up after it, while the tests
 * outside the fixture restore what they change themselves. Changes to the process environment go
 * through ScopedEnv, which undoes them at the end of a scope.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "platform/config/Config.h"
#include "platform/core/Console.h"
#include "platform/core/Engine.h"
#include "platform/device/Application.h"
#include "platform/device/Quality.h"
#include "tests/support/TestWebServer.h"

using namespace Platform;
namespace fs = std::filesystem;

namespace {

// Sets an environment variable for the length of a scope, or removes it when the value is null,
// and then puts back what was there before. Nested scopes on one name unwind in reverse order.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : _name(name) {
        // Copied before the change, because the text getenv points to may be overwritten by
        // setenv.
        if (const char* old = std::getenv(name)) _old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (_old)
            setenv(_name, _old->c_str(), 1);
        else
            unsetenv(_name);
    }

private:
    // Only the pointer is kept, so the name has to outlive the object; a string literal does.
    const char* _name;
    // Empty means that the variable was not set, which differs from being set to an empty text:
    // the destructor then removes it.
    std::optional<std::string> _old;
};

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override { Application::SetDataDirectory(dir.Path()); }
    // Reset leaves the data folder in place, as the id test relies on, so the folder is cleared by
    // a call of its own. Otherwise later tests would point at a temporary folder that is gone.
    void TearDown() override {
        Application::Reset();
        Application::SetDataDirectory({});
        Config::Reset();
    }
    TestSupport::TempDir dir;
};

TEST_F(DeviceTest, DeviceIdIsRandomPerInstallationAndStable) {
    const std::string id = SystemInfo::DeviceUniqueIdentifier();
    EXPECT_EQ(id.size(), 32u);
    Application::Reset();  // a relaunch: nothing cached in memory
    // With the memory cleared, the same id can only have come from the data folder.
    EXPECT_EQ(SystemInfo::DeviceUniqueIdentifier(), id);

    TestSupport::TempDir other;
    Application::SetDataDirectory(other.Path());
    EXPECT_NE(SystemInfo::DeviceUniqueIdentifier(), id) << "another installation, another id";

    // A tampered file is replaced (with a warning) rather than sent as it is.
    std::ofstream(other / "device-id") << "not-an-id; rm -rf /\n";
    // Naming the same folder again makes the next call read the file instead of using the id
    // remembered for that folder. The temporary stream above has closed by now, so its text is on
    // disk.
    Application::SetDataDirectory(other.Path());
    LogCapture log;
    const std::string fresh = SystemInfo::DeviceUniqueIdentifier();
    EXPECT_EQ(fresh.size(), 32u);
    EXPECT_EQ(log.Count(LogType::Warning, "device-id"), 1u);
    // The replacement has to be saved as well as returned: after a reset the same id must come
    // back from the file.
    Application::Reset();
    EXPECT_EQ(SystemInfo::DeviceUniqueIdentifier(), fresh);
}

TEST_F(DeviceTest, LanguageNamesFromLocales) {
    // The language part decides, with "_" or "-" behind it, and the encoding is ignored. Chinese
    // is the exception among these cases, where the region picks the script: CN gives Simplified,
    // TW Traditional. The plain "C" locale counts as English.
    const std::pair<const char*, const char*> cases[] = {
        {"en_GB.UTF-8", "English"},
        {"de_DE", "German"},
        {"pt-BR", "Portuguese"},
        {"zh_CN", "ChineseSimplified"},
        {"zh_TW.UTF-8", "ChineseTraditional"},
        {"C", "English"},
        {"C.UTF-8", "English"},
        {"xx_YY", "Unknown"},
        {"", "Unknown"},
    };
    for (const auto& [locale, name] : cases)
        EXPECT_EQ(Application::LanguageNameOfLocale(locale), name) << locale;
}

TEST_F(DeviceTest, OpensOnlyWebUrlsWithoutAShell) {
    std::vector<std::string> opened;
    // Stands in for the system's opener, so no browser starts and the test sees exactly which
    // addresses get that far.
    Application::SetUrlOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    LogCapture log;
    EXPECT_TRUE(Application::OpenURL("https://play.google.com/store/apps/details?id=com.x"));
    // The scheme is matched without regard to case.
    EXPECT_TRUE(Application::OpenURL("HTTP://example.com"));
    // Seven refusals: other schemes, an address without a host, a space, a line break, and a text
    // that a command would take for an option. Each logs one warning, and none reaches the opener.
    for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "https://", "https://x y", "--help",
                            "https://a\n--b", "ftp://host/x"})
        EXPECT_FALSE(Application::OpenURL(bad)) << bad;
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_EQ(log.Count(LogType::Warning, "refusing"), 7u);
}

TEST_F(DeviceTest, ReachabilityOverrideAndDesktopAdvertisingId) {
    Application::SetReachabilityOverride(NetworkReachability::NotReachable);
    EXPECT_EQ(Application::InternetReachability(), NetworkReachability::NotReachable);
    // An empty value takes the override away again.
    Application::SetReachabilityOverride(std::nullopt);

    // Refused while there is no Engine, since the answer is delivered by a later frame and no
    // frame would come.
    EXPECT_FALSE(Application::RequestAdvertisingIdentifierAsync([](auto&, bool, auto&) {}));
    Engine engine;
    // Both start values differ from the expected answers, so a callback that never ran cannot pass
    // for one that did.
    std::string id = "unset";
    bool tracking = true;
    ASSERT_TRUE(
        Application::RequestAdvertisingIdentifierAsync([&](const std::string& i, bool t, const std::string&) {
            id = i;
            tracking = t;
        }));
    EXPECT_EQ(id, "unset") << "answers come on a later frame";
    engine.Tick();
    EXPECT_EQ(id, "00000000-0000-0000-0000-000000000000");
    EXPECT_FALSE(tracking);
}

TEST_F(DeviceTest, ConfigDeepMergesTheUserFile) {
    ASSERT_TRUE(Config::LoadFromText(
        R"({"application":{"version":"1.4","bundleIdentifier":"com.z.b"},
            "gm":{"trackerUrl":"https://127.0.0.1:8443","gameId":5,"secretKey":"k","gameSettings":{"appStoreId":"a"}}})",
        R"({"gm":{"gameId":77,"gameSettings":{"subscriptionEnabled":true}}})"));
    // The second text wins member by member: gameId goes from 5 to 77, while trackerUrl, which it
    // does not name, stays. The nested gameSettings is merged too, keeping appStoreId and gaining
    // subscriptionEnabled.
    EXPECT_EQ(Config::GetInt("gm.gameId"), 77);
    EXPECT_EQ(Config::GetString("gm.trackerUrl"), "https://127.0.0.1:8443");
    EXPECT_EQ(Config::GetString("gm.gameSettings.appStoreId"), "a");
    EXPECT_TRUE(Config::GetBool("gm.gameSettings.subscriptionEnabled"));
    EXPECT_EQ(Application::Version(), "1.4");
    EXPECT_EQ(Application::Identifier(), "com.z.b");

    LogCapture log;
    // The value is a text, not a number, so the fallback 3 is returned. The warning names the key
    // path but leaves out the value, which here is a secret.
    EXPECT_EQ(Config::GetInt("gm.secretKey", 3), 3);
    EXPECT_EQ(log.Count(LogType::Warning, "gm.secretKey"), 1u);
    EXPECT_FALSE(log.Contains("\"k\""));
    EXPECT_FALSE(Config::LoadFromText("{", ""));
    EXPECT_EQ(Config::GetInt("gm.gameId"), 77) << "a refused file leaves the configuration in force";
    // Copying a very deep override into the merged settings overflowed the stack.
    std::string deep;
    // 100000 nested objects with as many closing braces: well formed, and refused for depth alone.
    for (int i = 0; i < 100000; ++i) deep += R"({"gm":)";
    deep += "1" + std::string(100000, '}');
    // The call reports failure because of the override, yet the first text is applied: gameId is 5
    // afterwards, no longer the 77 from before.
    const auto refused = Config::LoadFromText(R"({"gm":{"gameId":5}})", deep);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.ErrorMessage().find("nest deeper than 128 levels"), std::string::npos)
        << refused.ErrorMessage();
    EXPECT_EQ(Config::GetInt("gm.gameId"), 5) << "the shipped settings alone are in force";

    // A merge over what is in force (a replay's recorded keys) keeps to the same rule.
    const Config::Rule usableId = [] {
        return Config::GetInt("gm.gameId") > 0 ? "" : std::string("no game id");
    };
    // 0 fails the rule and 5 stays in force; 9 passes it and replaces the 5.
    const auto zeroId = Config::Merge(R"({"gm":{"gameId":0}})", usableId);
    ASSERT_FALSE(zeroId);
    EXPECT_NE(zeroId.ErrorMessage().find("no game id"), std::string::npos) << zeroId.ErrorMessage();
    EXPECT_EQ(Config::GetInt("gm.gameId"), 5) << "a refused merge leaves what was in force";
    ASSERT_TRUE(Config::Merge(R"({"gm":{"gameId":9}})", usableId));
    EXPECT_EQ(Config::GetInt("gm.gameId"), 9);

    // A relative path is joined to the given base, an absolute one is left alone, and "~/" stands
    // for the home folder.
    EXPECT_EQ(Config::ResolvePath("gm-devserver/ca.pem", "/data"), "/data/gm-devserver/ca.pem");
    EXPECT_EQ(Config::ResolvePath("/etc/ca.pem", "/data"), "/etc/ca.pem");
    EXPECT_EQ(Config::ResolvePath("~/x.pem", "/data"), std::filesystem::path(std::getenv("HOME")) / "x.pem");
}

TEST_F(DeviceTest, ShippedConfigLoads) {
    // Reads the settings file the game ships with, so the test depends on its content and on Load
    // being able to find it from where the tests run.
    ASSERT_TRUE(Config::Load());
    EXPECT_EQ(Config::GetString("gm.trackerUrl"), "https://127.0.0.1:8443");
    EXPECT_NE(Config::GetInt("gm.gameId"), 0);
    EXPECT_FALSE(Application::Identifier().empty());
}

TEST(Quality, RenderScaleFollowsTheRenderResolution) {
    Quality::Reset();
    EXPECT_FLOAT_EQ(Quality::RenderScale(), 1.0f);
    // A scale of 0.5 at 540 by 960 corresponds to a display of 1080 by 1920.
    Quality::SetRenderResolution(540, 960, true);
    EXPECT_FLOAT_EQ(Quality::RenderScale(), 0.5f);
    // A new display size keeps the scale and not the resolution: 720 * 0.5 gives a render width of
    // 360.
    Quality::SetDisplaySize(720, 1280);
    EXPECT_EQ(Quality::RenderWidth(), 360);
    Quality::Reset();
}

TEST(Application, DefaultDataDirectoryFollowsXdgThenHome) {
    TestSupport::TempDir dir;
    const std::string xdg = (dir / "xdg").string();
    const std::string home = (dir / "home").string();
    // Replaced for the whole test, so the fallback below creates its folders in the temporary
    // directory and not in the home of whoever runs the tests.
    ScopedEnv homeEnv("HOME", home.c_str());
    {
        ScopedEnv env("XDG_DATA_HOME", xdg.c_str());
        EXPECT_EQ(Application::DefaultDataDirectory("Brawnfield"), dir / "xdg" / "Brawnfield");
        EXPECT_TRUE(fs::is_directory(dir / "xdg" / "Brawnfield"));
    }
    // An unset, an empty and a relative value are all passed over in favour of HOME. The cast
    // gives the list one element type, which a bare nullptr beside string literals would prevent.
    for (const char* ignored : {static_cast<const char*>(nullptr), "", "relative/path"}) {
        ScopedEnv env("XDG_DATA_HOME", ignored);
        EXPECT_EQ(Application::DefaultDataDirectory("Brawnfield"),
                  dir / "home" / ".local" / "share" / "Brawnfield");
    }
    // Asking for the default folder also creates it, with the parents that were missing.
    EXPECT_TRUE(fs::is_directory(dir / "home" / ".local" / "share" / "Brawnfield"));

    // Unless the launcher sets a folder, the data folder is the one its product name gives.
    ScopedEnv env("XDG_DATA_HOME", nullptr);
    // An empty folder means "none set", so DataDirectory falls back to the default for the product
    // name. Both settings are emptied again at the end because they are static.
    Application::SetDataDirectory({});
    Application::SetProductName("Brawnfield");
    EXPECT_EQ(Application::DataDirectory(), dir / "home" / ".local" / "share" / "Brawnfield");
    Application::SetProductName({});
    Application::SetDataDirectory({});
}

}  // namespace
