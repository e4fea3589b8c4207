#pragma once
// The routine service: runs routines on the engine's scheduler for any code (components or
// not), keyed by a string so they can be refused, replaced, stopped and queried later.
//
//     CoroutineController::StartCoroutine(SaveLoop(15.0f));             // key: its kind
//     CoroutineController::StartCoroutine(Send(), "gmSendProgress");    // explicit key
//     CoroutineController::DoAfterGivenTime(1.0f, [] { ... });           // untracked
//
// A keyed routine's code never runs again once it is stopped; its completion callback runs
// at its wrapper's next resumption (a routine stopped during a 10 s wait reports after it).

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/log/ZepLog.h"
#include "platform/core/Event.h"
#include "platform/core/GameObject.h"
#include "platform/core/Routine.h"

namespace ZephyrCoroutine {

using Platform::Routine;
/// An optional key: std::nullopt means "none" (a derived key or an untracked routine).
using OptionalKey = std::optional<std::string>;

/// One keyed routine: the caller's routine, its key and its completion callback.
class ZepCoroutine : public std::enable_shared_from_this<ZepCoroutine> {
public:
    ZepCoroutine(std::string key, Routine routine, std::function<void(bool stopped)> callback = {});

    /// Raised once, when the wrapper ends (stopped or run out).
    Platform::Event<const std::shared_ptr<ZepCoroutine>&, bool> Finished;
    std::function<void(bool stopped)> Callback;
    const std::string Key;

    /// Hands the wrapper to the worker; the wrapped routine's first step runs next frame.
    void Start();
    void Stop();
    bool Running() const { return _running; }
    bool Stopped() const { return _stopped; }

private:
    static Routine CallWrapper(std::shared_ptr<ZepCoroutine> self);

    Routine _routine;
    bool _running = false;
    bool _stopped = false;
};

class CoroutineController {
public:
    using Action = std::function<void()>;
    using OnFinished = std::function<void(bool stopped)>;

    static Platform::Event<const std::shared_ptr<ZepCoroutine>&>& CoroutineStarted();
    static Platform::Event<const std::shared_ptr<ZepCoroutine>&, bool>& CoroutineFinished();

    /// Keyed start under the routine's derived key.
    static void StartCoroutine(Routine routine, bool overrideIfExists = false, OnFinished onFinished = {});
    /// Keyed start; std::nullopt uses the derived key. A taken key is refused (error line,
    /// `onFinished` never called) unless `overrideIfExists`, which stops the running one.
    static void StartCoroutine(Routine routine, const OptionalKey& key, bool overrideIfExists = false,
                               OnFinished onFinished = {});
    static void StopCoroutine(const std::string& key);
    /// Stops the routine registered under this routine's derived key.
    static void StopCoroutine(const Routine& routine);
    static bool IsCoroutineRunning(const std::string& key);
    static bool IsCoroutineRunning(const Routine& routine);

    /// Runs `action` after `time` seconds (real time unless `ignoreTimeScale` is false).
    /// Without a key it is untracked; with one it is a keyed routine.
    static void DoAfterGivenTime(float time, Action action, const OptionalKey& key = std::nullopt,
                                 bool overrideIfExists = false, bool ignoreTimeScale = true);
    /// Runs `action` after one fixed-step length of time (read now).
    static void DoAfterFixedStep(Action action, const OptionalKey& key = std::nullopt,
                                 bool ignoreTimeScale = true);
    /// Runs `action` once `condition` holds (tested once per frame).
    static void DoAfterCondition(std::function<bool()> condition, Action action,
                                 const OptionalKey& key = std::nullopt);

    /// The key a routine gets without one: its kind ("Class::Function"); "" for none.
    static std::string GenerateKey(const Routine& routine);
    /// Registered keyed routines (for inspection).
    static const std::map<std::string, std::shared_ptr<ZepCoroutine>>& Coroutines();

    /// Forgets every record and handler (a fresh process, in tests and relaunches).
    static void Reset();

    static const ZephyrLog::ZepLog Log;

private:
    static void RegisterAndStart(const std::string& key, Routine routine, OnFinished onFinished);
    static void OnRecordFinished(const std::shared_ptr<ZepCoroutine>& record, bool isStopped);
};

/// The scene component all routines of the service run on; created on first need and kept
/// for the whole run.
class CoroutineWorker : public Platform::Component {
public:
    static CoroutineWorker* Instance();
    /// Keys of the running keyed routines.
    std::vector<std::string> ActiveCoroutines;

    void Awake() override;
    void OnDestroy() override;

private:
    Platform::SubscriptionId _started = 0, _finished = 0;
};

/// Shortcuts written on the routine.
struct EnumeratorExtensions {
    static void StartCoroutine(Routine routine, bool overrideIfExists = false,
                               CoroutineController::OnFinished onFinished = {}) {
        CoroutineController::StartCoroutine(std::move(routine), overrideIfExists, std::move(onFinished));
    }
    static void StartCoroutine(Routine routine, const OptionalKey& key, bool overrideIfExists = false,
                               CoroutineController::OnFinished onFinished = {}) {
        CoroutineController::StartCoroutine(std::move(routine), key, overrideIfExists, std::move(onFinished));
    }
    static void StopCoroutine(const Routine& routine) { CoroutineController::StopCoroutine(routine); }
    /// Stops by key; the routine argument is not looked at.
    static void StopCoroutine(const Routine&, const std::string& key) {
        CoroutineController::StopCoroutine(key);
    }
};

/// Shortcut written on the action.
struct ActionExtensions {
    static void DoAfterGivenTime(CoroutineController::Action action, float time,
                                 const OptionalKey& key = std::nullopt) {
        CoroutineController::DoAfterGivenTime(time, std::move(action), key, false, true);
    }
};

}  // namespace ZephyrCoroutine
