/*
 * Keeps a connected flag up to date from the platform's reachability and raises an event when it
 * flips. Initialize takes one reading at once, then starts a keyed routine that repeats it; each
 * reading goes through TakeReachability to SetHasConnection. Waiting actions are one-time
 * subscribers to the same event.
 */
#include "foundation/utils/InternetConnectionController.h"

#include <memory>

#include "foundation/coroutine/CoroutineController.h"
#include "platform/core/ProcessState.h"

namespace ZephyrUtils {

using Platform::NetworkReachability;
using ZephyrCoroutine::CoroutineController;

namespace {
struct State {
    bool hasConnection = false;
    NetworkReachability reachability = NetworkReachability::NotReachable;
    bool initialized = false;
    std::string watchKey;
    Platform::Event<bool> statusChanged;
};
State& S() {
    static State state;
    return state;
}

void SetHasConnection(bool value) {
    if (S().hasConnection == value) return;
    // Stored before raising, so a handler that calls HasConnection reads the new value.
    S().hasConnection = value;
    S().statusChanged.Raise(value);
}

void TakeReachability(NetworkReachability value) {
    if (S().reachability == value) return;
    S().reachability = value;
    SetHasConnection(value != NetworkReachability::NotReachable);
}

struct Watcher {
    static Platform::Routine Watch() {
        while (true) {
            TakeReachability(Platform::Application::InternetReachability());
            co_yield Platform::WaitForSecondsRealtime{1.0f};
        }
    }
};
}  // namespace

const ZephyrLog::ZepLog InternetConnectionController::Log{"InternetConnectionController",
                                                          ZephyrLog::DebugLevels::Info};

void InternetConnectionController::Initialize() {
    State& s = S();
    if (s.initialized) return;
    s.initialized = true;
    // The watch routine first runs on the next frame; this reading makes HasConnection correct as
    // soon as Initialize returns.
    TakeReachability(Platform::Application::InternetReachability());
    Platform::Routine watch = Watcher::Watch();
    // The key must be derived before the routine is moved away on the next line; Reset needs it to
    // stop the watch.
    s.watchKey = CoroutineController::GenerateKey(watch);
    CoroutineController::StartCoroutine(std::move(watch));
}

bool InternetConnectionController::HasConnection() { return S().hasConnection; }

void InternetConnectionController::DoAfterConnectionAvailable(std::function<void()> action) {
    if (!action) return;
    if (HasConnection()) {
        action();
        return;
    }
    // The handler needs its own subscription id, which is known only after Subscribe returns, so
    // both share this box.
    auto id = std::make_shared<Platform::SubscriptionId>(0);
    *id = S().statusChanged.Subscribe([id, action = std::move(action)](bool connected) {
        if (!connected) return;
        // Unsubscribing before the action runs keeps it to a single run, even if the action causes
        // another status change.
        S().statusChanged.Unsubscribe(*id);
        action();
    });
}

Platform::Event<bool>& InternetConnectionController::StatusChanged() { return S().statusChanged; }

void InternetConnectionController::Reset() {
    State& s = S();
    // The check avoids an error line when the coroutine service was reset first and no longer
    // knows the key.
    if (!s.watchKey.empty() && CoroutineController::IsCoroutineRunning(s.watchKey))
        CoroutineController::StopCoroutine(s.watchKey);
    s.statusChanged.Clear();
    s = State{};
}

namespace {
const Platform::ProcessReset kInternetConnectionControllerReset{
    "InternetConnectionController", Platform::ResetStage::Foundation, &InternetConnectionController::Reset};
}  // namespace

}  // namespace ZephyrUtils
