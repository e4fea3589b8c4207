/*
 * Checks the panel manager: opening, changing and closing panels, looking them up, the back
 * button, and the StackQueue container. The fixture builds a manager with three panels in code and
 * ticks once, so that its type map exists before a test uses it. Opening and closing take effect
 * within the call, whereas changing a panel closes the old one at once and needs engine time for
 * the new one. The last two tests stand apart from the fixture and cover the container alone and a
 * manager read from a template.
 */
#include <gtest/gtest.h>

#include "foundation/coroutine/CoroutineController.h"
#include "foundation/log/ZepLog.h"
#include "navigation/Panels.h"
#include "platform/core/Console.h"
#include "platform/core/Engine.h"
#include "platform/core/Template.h"

using namespace ZephyrNavigation;
using Platform::Engine;
using Platform::GameObject;
using Platform::LogCapture;
using Platform::LogType;

namespace {

// The fixture's three views are of three classes (PanelView itself is the third), so a lookup by
// class has one answer.
struct TestPanel : PanelView {};
struct OtherPanel : PanelView {};

class PanelsTest : public ::testing::Test {
protected:
    PanelsTest() {
        ZephyrCoroutine::CoroutineController::Reset();
        Nav::Reset();
        ZephyrLog::ZepLog::SetIsDebugModeOn(true);
        GameObject* root = GameObject::Create("UI");
        manager = root->AddComponent<PanelManager>();
        loading = AddPanel<TestPanel>(root, "LoadingPanel");
        inGame = AddPanel<OtherPanel>(root, "InGamePanel");
        mainMenu = AddPanel<PanelView>(root, "MainMenuPanel");
        engine.Tick();  // the manager starts: its type map is built
    }
    ~PanelsTest() override {
        ZephyrLog::ZepLog::SetIsDebugModeOn(false);
        ZephyrCoroutine::CoroutineController::Reset();
        Nav::Reset();
    }
    // Has to run before the first tick, which builds the type map from these variations. The
    // object is switched off before the view is added, so a panel starts out hidden.
    template <class T>
    T* AddPanel(GameObject* root, const std::string& type) {
        GameObject* go = GameObject::Create(type, root);
        go->SetActive(false);
        T* view = go->AddComponent<T>();
        view->ContentType = type;
        manager->Variations["Default"].Add(type, view);
        return view;
    }
    Engine engine;
    PanelManager* manager = nullptr;
    TestPanel* loading = nullptr;
    OtherPanel* inGame = nullptr;
    PanelView* mainMenu = nullptr;
};

TEST_F(PanelsTest, OpenActivatesAndASecondOpenIsRefused) {
    std::vector<std::string> events;
    manager->Opening.Subscribe([&](const std::string& t) { events.push_back("opening " + t); });
    manager->ActiveViewChanged.Subscribe([&](const std::string& t) { events.push_back("changed " + t); });
    EXPECT_EQ(Nav::Panel(), manager);
    EXPECT_EQ(Nav::Panel()->Open("LoadingPanel"), loading);
    EXPECT_TRUE(loading->GetGameObject().ActiveSelf());
    // Listeners hear of the opening before the active view is reported as changed, and both within
    // the Open call.
    EXPECT_EQ(events, (std::vector<std::string>{"opening LoadingPanel", "changed LoadingPanel"}));
    LogCapture log;
    EXPECT_EQ(manager->Open("InGamePanel"), nullptr);
    EXPECT_EQ(log.Count(LogType::Error, "LoadingPanel is ALREADY opened. Close it or use ChangePanel"), 1u);
    EXPECT_EQ(manager->ActivePanelView(), loading);
    // An empty request pointer is answered with null instead of being dereferenced.
    EXPECT_EQ(manager->Open(std::shared_ptr<PanelParams>()), nullptr);
}

TEST_F(PanelsTest, ChangePanelWaitsForTheCloseAndOneFixedStep) {
    manager->Open("LoadingPanel");
    LogCapture log;
    manager->ChangePanel("LoadingPanel");
    EXPECT_TRUE(log.Entries().empty()) << "changing to the shown panel is silent and does nothing";
    manager->ChangePanel("InGamePanel");
    EXPECT_FALSE(loading->GetGameObject().ActiveSelf()) << "the old panel closed at once";
    // Between the close and the next open there is no active panel, so code running in that gap
    // must cope with null.
    EXPECT_EQ(manager->ActiveView(), nullptr);
    EXPECT_EQ(manager->PreviousPanelView.Get(), loading);
    engine.Tick();  // 1/60 s < one fixed step of 0.02 s
    EXPECT_EQ(manager->ActiveView(), nullptr);
    // Adds 0.05 s to the 1/60 s already run, which is more than three fixed steps of 0.02 s.
    engine.RunFor(0.05);
    EXPECT_EQ(manager->ActiveView(), inGame);
    EXPECT_TRUE(manager->CompareActiveContentType("InGamePanel"));
}

TEST_F(PanelsTest, CloseAndDoWithoutActiveViewRunsAtOnceAndCloseIsSilentWhenIdle) {
    bool ran = false;
    // With nothing to close there is nothing to wait for, so the callback runs before CloseAndDo
    // returns.
    manager->CloseAndDo([&] { ran = true; });
    EXPECT_TRUE(ran);
    LogCapture log;
    int closing = 0;
    manager->Closing.Subscribe([&](const std::string&) { ++closing; });
    manager->Close();
    EXPECT_EQ(closing, 0);
    EXPECT_TRUE(log.Entries().empty());
    EXPECT_FALSE(manager->CompareActiveContentType("anything"));
}

TEST_F(PanelsTest, RegistryByClassAndByName) {
    EXPECT_EQ(manager->GetDefinition<TestPanel>(), loading);
    EXPECT_EQ(manager->GetPanelView("InGamePanel"), inGame);
    // An unknown name throws rather than giving null, so callers can't probe for a panel by
    // testing the result.
    EXPECT_THROW(manager->GetPanelView("Nope"), std::invalid_argument);
    GameObject* extra = GameObject::Create("Extra");
    auto* late = extra->AddComponent<PanelView>();
    LogCapture log;
    manager->AddDefinition("Extra", late, "Winter");
    EXPECT_EQ(log.Count(LogType::Warning, "Variation Winter does not exist. Adding new."), 1u);
    // Without a variation name the type collides with the panel registered under "Default". The
    // error is logged and the first view stays, as the lookup below shows.
    manager->AddDefinition("LoadingPanel", late);
    EXPECT_EQ(log.Count(LogType::Error, "LoadingPanel alreadys EXISTS in definitions!"), 1u);
    EXPECT_EQ(manager->GetPanelView("LoadingPanel"), loading);
    // Parameters handed out are copies.
    manager->Open("LoadingPanel");
    auto copy = loading->GetParameters();
    copy->ContentType = "Changed";
    EXPECT_EQ(loading->GetParameters()->ContentType, "LoadingPanel");
}

TEST_F(PanelsTest, BackButtonGoesToMainMenuAndQuitsOnASecondPressWithinASecond) {
    manager->Open("InGamePanel");
    Nav::HandleEscapeButton();
    // Going to the main menu is a panel change, so it needs time for the close and the fixed step.
    engine.RunFor(0.1);
    ASSERT_TRUE(manager->CompareActiveContentType("MainMenuPanel"));
    Nav::HandleEscapeButton();  // arms
    engine.RunFor(1.5);
    Nav::HandleEscapeButton();  // too late: arms again
    engine.Tick();
    EXPECT_FALSE(engine.QuitRequested());
    // One tick and 0.5 s make about 0.52 s since the second arming, inside the one-second window,
    // so the next press quits.
    engine.RunFor(0.5);
    Nav::HandleEscapeButton();
    EXPECT_TRUE(engine.QuitRequested());
}

// Push adds at the front and Enqueue at the back, which gives b, a, c, d. Pop takes from the front
// and Dequeue from the back, hence "bacd" and "dcab". An empty container pops a default value and
// its count stays 0.
TEST(StackQueue, PushPopEnqueueDequeueOrder) {
    StackQueue<std::string> q;
    q.Push("a");
    q.Push("b");
    q.Enqueue("c");
    q.Enqueue("d");
    // Copied while full; q is emptied first, so the copy still giving four entries shows that they
    // share nothing.
    StackQueue<std::string> copy(q);
    std::string popped, dequeued;
    for (int i = 0; i < 4; ++i) popped += q.Pop();
    for (int i = 0; i < 4; ++i) dequeued += copy.Dequeue();
    EXPECT_EQ(popped, "bacd");
    EXPECT_EQ(dequeued, "dcab");
    EXPECT_EQ(q.Pop(), "");
    EXPECT_EQ(q.Count(), 0u);
}

TEST(PanelTemplates, ManagerDefinitionsReadFromATemplate) {
    Engine engine;
    // The component types must be registered before the text is read. The definitions are written
    // as parallel key and value lists, with the view given as a path from the root.
    RegisterNavigationComponents();
    Platform::ComponentRegistry::Register<PanelView>("PanelView");
    auto ui = Platform::Resources::InstantiateFromText(R"({
      "name": "UI",
      "components": [{"type": "PanelManager", "Variations": {"m_keys": ["Default"], "m_values": [
          {"m_keys": ["LoadingPanel"], "m_values": ["Panels/Loading"]}]}}],
      "children": [{"name": "Panels", "children": [
          {"name": "Loading", "active": false, "components": [{"type": "PanelView", "ContentType": "LoadingPanel"}]}]}]
    })",
                                                       "test UI");
    ASSERT_TRUE(ui) << ui.ErrorMessage();
    auto* manager = (*ui)->GetComponent<PanelManager>();
    PanelView* view = manager->GetPanelView("LoadingPanel");
    ASSERT_NE(view, nullptr);
    // Content type and object name differ on purpose of the check: "LoadingPanel" has to lead
    // through the path to the object called "Loading".
    EXPECT_EQ(view->GetGameObject().Name(), "Loading");
}

}  // namespace
