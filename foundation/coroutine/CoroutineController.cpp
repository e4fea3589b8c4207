/*
 * Runs routines on one shared worker component and keeps a registry of the keyed ones. A keyed
 * start wraps the caller's routine in CallWrapper, which steps it and, when it ends, runs the
 * callback and reports to OnRecordFinished, where the key is freed. A stop frees the key at once
 * and leaves the wrapper to notice the flag at its next resumption. The registry, both shared
 * events and the worker reference live in one State, which Reset empties. Delayed actions given
 * without a key go straight to the worker and bypass the registry.
 */
#include "foundation/coroutine/CoroutineController.h"

#include <algorithm>
#include <exception>

#include "platform/core/Console.h"
#include "platform/core/Engine.h"
#include "platform/core/Format.h"
#include "platform/core/ProcessState.h"
#include "platform/core/Time.h"

namespace ZephyrCoroutine {

using Platform::Engine;
using Platform::GameObject;
using Platform::Ref;
using Platform::WaitForSeconds;
using Platform::WaitForSecondsRealtime;
using Platform::WaitInstruction;
using Platform::WaitUntil;

namespace {
struct State {
    std::map<std::string, std::shared_ptr<ZepCoroutine>> coroutines;
    Platform::Event<const std::shared_ptr<ZepCoroutine>&> started;
    Platform::Event<const std::shared_ptr<ZepCoroutine>&, bool> finished;
    Ref<CoroutineWorker> worker;
};
State& S() {
    static State state;
    return state;
}

Routine ScaledWait(float time, CoroutineController::Action action) {
    co_yield WaitForSeconds{time};
    action();
}
Routine RealtimeWait(float time, CoroutineController::Action action) {
    co_yield WaitForSecondsRealtime{time};
    action();
}
Routine ConditionWait(std::function<bool()> condition, CoroutineController::Action action) {
    WaitUntil met{std::move(condition)};
    co_yield met;
    if (action) action();
}
}  // namespace

// At Warning (20) the Debug (5) and Info (10) calls below are filtered out even in debug mode; the
// Error lines (40) pass.
const ZephyrLog::ZepLog CoroutineController::Log{"CoroutineController", ZephyrLog::DebugLevels::Warning};

// --- ZepCoroutine -------------------------------------------------------------------------

ZepCoroutine::ZepCoroutine(std::string key, Routine routine, std::function<void(bool)> callback)
    : Callback(std::move(callback)), Key(std::move(key)), _routine(std::move(routine)) {}

// Needs an object already owned by a shared_ptr, as RegisterAndStart makes it, or shared_from_this
// throws. The flag is set first because the wrapper's loop tests it before the first step.
void ZepCoroutine::Start() {
    _running = true;
    CoroutineWorker::Instance()->StartRoutine(CallWrapper(shared_from_this()));
}

// Sets flags and nothing more: the wrapper sees them when it is next resumed. _stopped later tells
// a stop from a normal end, since _running is false after both.
void ZepCoroutine::Stop() {
    _running = false;
    _stopped = true;
}

// Holding the shared_ptr by value keeps the record alive after the registry has dropped it, which
// a stop does while the wrapper may still be waiting.
Routine ZepCoroutine::CallWrapper(std::shared_ptr<ZepCoroutine> self) {
    co_yield nullptr;  // the wrapped routine starts on the next frame, never inside the start call
    while (self->_running) {
        bool advanced = false;
        try {
            advanced = self->_routine.MoveNext();
        } catch (const std::exception& e) {
            // A routine that throws ends as if it ran out, so its key does not stay taken.
            Platform::Console::Exception("Coroutine threw! Key: " + self->Key + ": " + e.what());
        } catch (...) {
            Platform::Console::Exception("Coroutine threw! Key: " + self->Key);
        }
        if (!advanced) {
            self->_running = false;
            break;
        }
        // The inner routine's wait is passed on as the wrapper's own. The loop tests _running
        // again after it, so a stop during the wait prevents the next step.
        WaitInstruction next = self->_routine.TakeCurrent();
        co_yield next;
    }
    // After a normal end the key is still registered here, as Finished frees it afterwards: a
    // callback that starts the same key again is refused unless it overrides.
    if (self->Callback) self->Callback(self->_stopped);
    self->Finished.Raise(self, self->_stopped);
}

// --- CoroutineController ---------------------------------------------------------------------

Platform::Event<const std::shared_ptr<ZepCoroutine>&>& CoroutineController::CoroutineStarted() {
    return S().started;
}
Platform::Event<const std::shared_ptr<ZepCoroutine>&, bool>& CoroutineController::CoroutineFinished() {
    return S().finished;
}

const std::map<std::string, std::shared_ptr<ZepCoroutine>>& CoroutineController::Coroutines() {
    return S().coroutines;
}

std::string CoroutineController::GenerateKey(const Routine& routine) {
    return routine ? routine.KindKey() : std::string();
}

void CoroutineController::StartCoroutine(Routine routine, bool overrideIfExists, OnFinished onFinished) {
    StartCoroutine(std::move(routine), std::nullopt, overrideIfExists, std::move(onFinished));
}

void CoroutineController::StartCoroutine(Routine routine, const OptionalKey& key, bool overrideIfExists,
                                         OnFinished onFinished) {
    const std::string k = key ? *key : GenerateKey(routine);
    if (S().coroutines.count(k)) {
        if (!overrideIfExists) {
            Log.Error(
                Platform::Format("Coroutine ALREADY exists! Key: {0}\nHint: You can override it or if you "
                                 "want multiple instances then give this coroutine a key!",
                                 k));
            return;
        }
        Log.Info(Platform::Format("Coroutine already exists! It will be OVERRIDEN! Key: {0}", k));
        // Frees the key at once, so the new record can take it. The old wrapper ends later with
        // the stopped flag set and leaves the new entry alone.
        StopCoroutine(k);
    }
    RegisterAndStart(k, std::move(routine), std::move(onFinished));
}

void CoroutineController::RegisterAndStart(const std::string& key, Routine routine, OnFinished onFinished) {
    Log.Debug("Coroutine will be started. Key: " + key);
    auto record = std::make_shared<ZepCoroutine>(key, std::move(routine), std::move(onFinished));
    record->Finished.Subscribe(&CoroutineController::OnRecordFinished);
    // Start creates the worker if there is none, so it comes before the started event that the
    // worker listens to.
    record->Start();
    S().coroutines[key] = record;
    S().started.Raise(record);
}

void CoroutineController::StopCoroutine(const std::string& key) {
    const auto it = S().coroutines.find(key);
    if (it == S().coroutines.end()) {
        Log.Error("Coroutine does NOT exist! Key: " + key);
        return;
    }
    // This copy keeps the record alive past the erase, for the event. Erasing comes before
    // raising, so a handler can already start the same key again.
    std::shared_ptr<ZepCoroutine> record = it->second;
    record->Stop();
    S().coroutines.erase(it);
    S().finished.Raise(record, true);
    Log.Debug("Coroutine is STOPPED! Key: " + key);
}

void CoroutineController::StopCoroutine(const Routine& routine) {
    if (!routine) return;
    StopCoroutine(GenerateKey(routine));
}

bool CoroutineController::IsCoroutineRunning(const std::string& key) {
    const auto it = S().coroutines.find(key);
    // Running is tested too because a routine that has run out stays registered until its callback
    // has returned.
    return it != S().coroutines.end() && it->second->Running();
}

bool CoroutineController::IsCoroutineRunning(const Routine& routine) {
    return IsCoroutineRunning(GenerateKey(routine));
}

void CoroutineController::OnRecordFinished(const std::shared_ptr<ZepCoroutine>& record, bool isStopped) {
    record->Finished.Clear();
    // StopCoroutine has already erased the entry and raised the shared event, so going on would
    // just log a missing key.
    if (isStopped) return;
    const auto it = S().coroutines.find(record->Key);
    // Only the record itself may be unregistered: a key reused after a stop belongs to
    // the new routine.
    if (it == S().coroutines.end() || it->second != record) {
        Log.Error("Coroutine does NOT exist! Key: " + record->Key);
        return;
    }
    S().coroutines.erase(it);
    S().finished.Raise(record, false);
}

void CoroutineController::DoAfterGivenTime(float time, Action action, const OptionalKey& key,
                                           bool overrideIfExists, bool ignoreTimeScale) {
    if (!action) {
        Log.Error("DoAfterGivenTime needs an action");
        return;
    }
    Routine wait =
        ignoreTimeScale ? RealtimeWait(time, std::move(action)) : ScaledWait(time, std::move(action));
    if (!key) {
        CoroutineWorker::Instance()->StartRoutine(std::move(wait));
        return;
    }
    StartCoroutine(std::move(wait), key, overrideIfExists);
}

void CoroutineController::DoAfterFixedStep(Action action, const OptionalKey& key, bool ignoreTimeScale) {
    if (!action) {
        Log.Error("DoAfterFixedStep needs an action");
        return;
    }
    const float step = Platform::Time::FixedDeltaTime();
    Routine wait =
        ignoreTimeScale ? RealtimeWait(step, std::move(action)) : ScaledWait(step, std::move(action));
    if (!key) {
        CoroutineWorker::Instance()->StartRoutine(std::move(wait));
        return;
    }
    // A taken key is refused like any keyed start: replacing the record would orphan the
    // running one and let its end unregister the new one.
    StartCoroutine(std::move(wait), key, false);
}

void CoroutineController::DoAfterCondition(std::function<bool()> condition, Action action,
                                           const OptionalKey& key) {
    Routine wait = ConditionWait(std::move(condition), std::move(action));
    if (!key) {
        CoroutineWorker::Instance()->StartRoutine(std::move(wait));
        return;
    }
    StartCoroutine(std::move(wait), key, false);
}

void CoroutineController::Reset() {
    State& s = S();
    // Stopping before clearing matters for wrappers that are resumed later: they end as stopped,
    // and OnRecordFinished returns without looking for the missing key.
    for (auto& [key, record] : s.coroutines) record->Stop();
    s.coroutines.clear();
    s.started.Clear();
    s.finished.Clear();
    // The cleared events have lost the worker's handlers too, so the reference is dropped and the
    // next start makes a fresh worker that subscribes again.
    s.worker.Reset();
}

// --- CoroutineWorker -----------------------------------------------------------------------

CoroutineWorker* CoroutineWorker::Instance() {
    if (CoroutineWorker* w = S().worker.Get(); w && !w->IsDestroying()) return w;
    GameObject* host = GameObject::Create("_CoroutineWorker");
    host->DontDestroyOnLoad();
    CoroutineWorker* worker = host->AddComponent<CoroutineWorker>();
    S().worker = worker;
    return worker;
}

void CoroutineWorker::Awake() {
    _started = CoroutineController::CoroutineStarted().Subscribe(
        [this](const std::shared_ptr<ZepCoroutine>& record) { ActiveCoroutines.push_back(record->Key); });
    // On an override the finished event comes before the started one, so the old entry goes before
    // the new one is added and the list holds the key once.
    _finished = CoroutineController::CoroutineFinished().Subscribe(
        [this](const std::shared_ptr<ZepCoroutine>& record, bool) {
            const auto it = std::find(ActiveCoroutines.begin(), ActiveCoroutines.end(), record->Key);
            if (it != ActiveCoroutines.end()) ActiveCoroutines.erase(it);
        });
}

void CoroutineWorker::OnDestroy() {
    CoroutineController::CoroutineStarted().Unsubscribe(_started);
    CoroutineController::CoroutineFinished().Unsubscribe(_finished);
}

namespace {
const Platform::ProcessReset kCoroutineControllerReset{
    "CoroutineController", Platform::ResetStage::Foundation, &CoroutineController::Reset};
}  // namespace

}  // namespace ZephyrCoroutine
