/*
 * Checks which log calls are written, what each line looks like, and how a captured line becomes a
 * level and a stderr label. A line passes two gates, the global debug mode and the logger's own
 * level, before the capture sees it. The second half covers a component that may exist once per
 * scene, including how a second one removes itself.
 */
#include <gtest/gtest.h>

#include "foundation/SingletonBehaviour.h"
#include "foundation/log/ZepLog.h"
#include "platform/core/Console.h"

using namespace ZephyrLog;
using Platform::LogCapture;
using Platform::LogType;

namespace {

// Holds debug mode for a scope so that a failed assertion cannot leave it on. The destructor
// switches it off and does not restore the earlier value, so guards should not be nested.
struct DebugMode {
    explicit DebugMode(bool on) { ZepLog::SetIsDebugModeOn(on); }
    ~DebugMode() { ZepLog::SetIsDebugModeOn(false); }
};

TEST(ZepLog, WritesOnlyInDebugModeAndFromItsLevelUp) {
    ZepLog log("Navigation", DebugLevels::Info);
    {
        DebugMode off(false);
        LogCapture capture;
        // With debug mode off even an error is dropped, although its level is above the logger's.
        log.Error("x");
        EXPECT_TRUE(capture.Entries().empty());
    }
    DebugMode on(true);
    LogCapture capture;
    log.Debug("d");
    log.Info("i");
    log.Warning("w", "Open");
    log.Error("e");
    // Four calls give three lines, because Debug lies below the logger's Info level.
    ASSERT_EQ(capture.Entries().size(), 3u);
    EXPECT_EQ(capture.Entries()[0].type, LogType::Log);
    EXPECT_EQ(capture.Entries()[0].text, "[Navigation] : i");
    EXPECT_EQ(capture.Entries()[1].type, LogType::Warning);
    // A method name adds its own brackets before the colon; without one a space stands there.
    EXPECT_EQ(capture.Entries()[1].text, "[Navigation] [Open]: w");
    EXPECT_EQ(capture.Entries()[2].type, LogType::Error);
}

TEST(ZepLog, DebugLinesAreWarningsWithMarkerAndEmptyNameHasNoBrackets) {
    DebugMode on(true);
    LogCapture capture;
    ZepLog("Gm", DebugLevels::Debug).Debug("hello", "Start");
    ZepLog("", DebugLevels::Debug).Info("m");
    ASSERT_EQ(capture.Entries().size(), 2u);
    EXPECT_EQ(capture.Entries()[0].type, LogType::Warning);
    // A debug line travels as a warning, and the marker in its text is what tells it apart later.
    EXPECT_EQ(capture.Entries()[0].text, "[DEBUG] [Gm] [Start]: hello");
    EXPECT_EQ(capture.Entries()[1].text, ": m");
    EXPECT_EQ(ZepLog("", DebugLevels::Info).ComponentName(), "");
    // The name carries its trailing space, so an empty name leaves nothing in front of the colon.
    EXPECT_EQ(ZepLog("N", DebugLevels::Info).ComponentName(), "[N] ");
}

TEST(ZepLog, EachLevelReachesStderrWithItsOwnLabel) {
    DebugMode on(true);
    LogCapture capture;
    const ZepLog log("Gm", DebugLevels::Debug);
    log.Debug("d", "Start");
    log.Info("i");
    log.Warning("w");
    log.Error("e");
    Platform::Console::Exception("x");
    const std::pair<Platform::LogLevel, std::string> expected[] = {
        {Platform::LogLevel::Debug, "debug: [Gm] [Start]: d"},  // not "warning: [DEBUG] ..."
        {Platform::LogLevel::Info, "info: [Gm] : i"},
        {Platform::LogLevel::Warning, "warning: [Gm] : w"},
        {Platform::LogLevel::Error, "error: [Gm] : e"},
        {Platform::LogLevel::Error, "error: x"},
    };
    // The sizes must match before the loop pairs entries with expectations by index.
    ASSERT_EQ(capture.Entries().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const auto& entry = capture.Entries()[i];
        // The level comes from type and text together: a warning that starts with the debug marker
        // counts as Debug, and the marker is dropped from the stderr line.
        EXPECT_EQ(Platform::LevelOf(entry.type, entry.text), expected[i].first) << entry.text;
        EXPECT_EQ(Platform::StderrLine(entry.type, entry.text), expected[i].second);
    }
    // Turning a level into its name and back must give the same level for all four.
    for (auto level : {Platform::LogLevel::Debug, Platform::LogLevel::Info, Platform::LogLevel::Warning,
                       Platform::LogLevel::Error})
        EXPECT_EQ(Platform::ParseLogLevel(Platform::LogLevelName(level)), level);
    EXPECT_FALSE(Platform::ParseLogLevel("Warning")) << "the option takes the lower-case names";
}

// --- SingletonBehaviour -------------------------------------------------------------------

struct Controller : ZephyrUtils::SingletonBehaviour<Controller> {
    // Counts calls, so a set-up that ran twice would show as 2.
    int setUps = 0;
    void OnSetUp() override { ++setUps; }
};

TEST(SingletonBehaviour, LookupBeforeCreationRunsSetUpOnceAndDuplicatesDie) {
    Platform::Engine engine;
    // Build an object whose component has not woken yet (inactive), look it up once active.
    Platform::GameObject* first = Platform::GameObject::Create("first");
    // An inactive object does not wake its components, so the controller is added without Awake
    // running yet.
    first->SetActive(false);
    auto* controller = first->AddComponent<Controller>();
    first->SetActive(true);  // Awake: finds itself, runs OnSetUp once
    EXPECT_EQ(Controller::Instance(), controller);
    EXPECT_EQ(controller->setUps, 1);

    Platform::GameObject* second = Platform::GameObject::Create("second");
    second->AddComponent<Controller>();
    // The reference turns false once its object is destroyed, which a plain pointer could not
    // show.
    Platform::Ref<Platform::GameObject> secondRef(second);
    engine.Tick();
    EXPECT_FALSE(secondRef) << "a duplicate destroys its own object";
    EXPECT_EQ(Controller::Instance(), controller);
    // The duplicate neither replaced the first instance nor ran its set-up a second time.
    EXPECT_EQ(controller->setUps, 1);
}

TEST(SingletonBehaviour, MissingInstanceLogsAndYieldsNull) {
    Platform::Engine engine;
    LogCapture capture;
    // The lookup does not create an instance by itself, so callers have to allow for null.
    EXPECT_EQ(Controller::Instance(), nullptr);
    EXPECT_EQ(capture.Count(LogType::Error, "is needed in the scene, but there is none."), 1u);
}

}  // namespace
