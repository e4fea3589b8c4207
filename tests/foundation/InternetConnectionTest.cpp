/*
 * Simulates losing and regaining the network by overriding the device's reachability while an
 * engine runs the controller's watch routine. Actions asked for while offline wait for the first
 * poll that finds a connection, and subscribers hear of each change between connected and not.
 */
#include <gtest/gtest.h>

#include "foundation/coroutine/CoroutineController.h"
#include "foundation/utils/InternetConnectionController.h"
#include "platform/core/Engine.h"
#include "platform/device/Application.h"

using namespace ZephyrUtils;
using Platform::Application;
using Platform::NetworkReachability;

namespace {

class InternetConnectionTest : public ::testing::Test {
protected:
    // The override is set before Initialize, so the controller's first look finds no connection.
    void SetUp() override { Application::SetReachabilityOverride(NetworkReachability::NotReachable); }
    // The controller, the coroutine registry and the override are static and would leak into the
    // next test. The engine member is still alive here.
    void TearDown() override {
        InternetConnectionController::Reset();
        ZephyrCoroutine::CoroutineController::Reset();
        Application::Reset();
    }
    Platform::Engine engine;
};

TEST_F(InternetConnectionTest, WatchesOnceASecondAndRunsWaitingActionsOnce) {
    InternetConnectionController::Initialize();
    // A second Initialize must not start a second watch routine, or changes would be polled twice.
    InternetConnectionController::Initialize();
    EXPECT_EQ(ZephyrCoroutine::CoroutineController::Coroutines().size(), 1u) << "one watch routine";
    EXPECT_FALSE(InternetConnectionController::HasConnection());

    std::vector<bool> changes;
    InternetConnectionController::StatusChanged().Subscribe([&](bool c) { changes.push_back(c); });
    int runs = 0;
    InternetConnectionController::DoAfterConnectionAvailable([&] { ++runs; });
    engine.RunFor(3.0);
    EXPECT_EQ(runs, 0);

    Application::SetReachabilityOverride(NetworkReachability::ReachableViaLocalAreaNetwork);
    // The loop gives up after 5 seconds, so a missed change fails the test instead of hanging it.
    // The limit of 1.05 is one poll interval plus a few frames.
    const double since = engine.UnscaledTime();
    while (runs == 0 && engine.UnscaledTime() - since < 5.0) engine.Tick();
    EXPECT_EQ(runs, 1);
    EXPECT_LE(engine.UnscaledTime() - since, 1.05) << "noticed within about a second";

    Application::SetReachabilityOverride(NetworkReachability::ReachableViaCarrierDataNetwork);
    // Two seconds are longer than the poll interval, so no change of state falls between two
    // polls.
    engine.RunFor(2.0);
    Application::SetReachabilityOverride(NetworkReachability::NotReachable);
    engine.RunFor(2.0);
    Application::SetReachabilityOverride(NetworkReachability::ReachableViaLocalAreaNetwork);
    engine.RunFor(2.0);
    EXPECT_EQ(runs, 1) << "not again on later reconnections";
    EXPECT_EQ(changes, (std::vector<bool>{true, false, true})) << "a switch of network kind raises nothing";

    int immediate = 0;
    InternetConnectionController::DoAfterConnectionAvailable([&] { ++immediate; });
    // With a connection present the action runs inside the call, before any frame.
    EXPECT_EQ(immediate, 1);
}

}  // namespace
