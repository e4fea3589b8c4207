/*
 * Times the steps a player goes through and sends the finished ones to the server in merged
 * batches. StopStep() takes a step out of _nonFinalized and hands a copy to Queue(), which puts it
 * in _finalized and calls Send(), or parks it in _waiting while a batch is in flight.
 * SendRoutine() clears _finalized once the reply settles the batch, then merges _waiting in and
 * sends again; an unsettled batch stays and is retried. SavePending() rewrites the stored copy as
 * records move, so unanswered ones outlive the process. Attach() must run on an object already
 * owned by a shared_ptr, because the handlers and routines hold weak pointers to it.
 */
#include "gm/ZepGmPlayerProgress.h"

#include <cstdio>

#include "foundation/coroutine/CoroutineController.h"
#include "gm/ZepGm.h"
#include "gm/ZepGmControllerBase.h"
#include "gm/detail/TrackerCall.h"
#include "platform/core/Format.h"
#include "platform/core/JsonRecord.h"
#include "platform/prefs/PreferenceStore.h"

namespace ZephyrGM {

using Platform::Format;
using Platform::PreferenceStore;
using Platform::Prefs;
using ZephyrCoroutine::CoroutineController;

const ZephyrLog::ZepLog ZepGmPlayerProgress::Log{"ZepGm", ZephyrLog::DebugLevels::Debug};

namespace {

/// Only the service's own word settles a batch: no reply, a reply that is not a GM envelope,
/// or the service's failure code -1 keeps it for the next try; any other code is final.
bool BatchSettled(detail::TrackerCall& call) {
    const ZephyrUtils::Value* code = call.ReplyIsObject() ? call.Reply().Find("ServerReturnCode") : nullptr;
    const auto codeValue = code ? ZephyrUtils::ConvertValue<int64_t>(*code) : std::nullopt;
    // A code that is missing or does not convert to an integer leaves codeValue empty and counts
    // as unsettled. Codes 0 and 5 would both settle the batch; -1 would not.
    return codeValue && *codeValue != -1;
}

constexpr const char* kLevelTooLow = "Level can NOT be lower than 1!";
constexpr const char* kStatusOptions =
    "Stop progress could not be initiated. Please send one of the following options as status parameter:\n"
    "- 0: Player failed the level.\n- 1: Player succeeded the level.\n"
    "- 2: Player failed the level, but still increase the player's level in GM.";

std::string DoesNotExist(const std::string& name) {
    return "Player progress with key " + name + " does NOT exist!";
}

/// What a stored record must hold to be sent: the server refuses a whole batch for one bad
/// record, so a tampered record is dropped here rather than poisoning every later batch.
bool IsValidStored(const PlayerProgress& p, bool finalized) {
    // A running step is stored with stepCount still 0, since Finalize() is what sets it, so count
    // and status are checked on finalized records alone.
    if (p.stepName.empty() || p.stepDuration < 0) return false;
    if (!finalized) return true;
    return p.stepCount >= 1 && (p.status == 0 || p.status == 1);
}

}  // namespace

// --- PlayerProgress ------------------------------------------------------------------------

PlayerProgress::PlayerProgress(std::string name) : stepName(std::move(name)) { _stopwatch.Start(); }

void PlayerProgress::SaveDuration() {
    _stopwatch.Stop();
    stepDuration =
        detail::SaturatingAdd(stepDuration, detail::Stopwatch::WholeSeconds(_stopwatch.ElapsedSeconds()));
    // Without the reset, the next save would add this stretch again: with 10 s stored, stretches
    // of 5 s and 3 s must give 18, not 10 + 5 + 8 = 23.
    _stopwatch.Reset();
}

void PlayerProgress::Finalize(int targetStatus) {
    // One record stands for one attempt; Merge() adds the counts up later. The status has to be
    // set before Key() is used, because it is part of the key.
    stepCount = 1;
    status = targetStatus;
    SaveDuration();
}

// The same names serve the stored JSON and the request, for reading as well as writing. Renaming
// one would lose that value from records already on devices and change what the server receives.
void PlayerProgress::Fields(Platform::FieldVisitor& f) {
    f.Field("stepName", stepName);
    f.Field("stepCount", stepCount);
    f.Field("stepDuration", stepDuration);
    f.Field("status", status);
}

// --- Construction --------------------------------------------------------------------------

ZepGmPlayerProgress::ZepGmPlayerProgress(bool persistentProgressEnabled)
    : _isPersistent(persistentProgressEnabled) {}

// The handlers hold weak pointers, so a late call would do nothing, but they would stay registered
// on events this object does not own.
ZepGmPlayerProgress::~ZepGmPlayerProgress() {
    ZepGmControllerBase::PauseStateChanged().Unsubscribe(_pauseSubscription);
    ZepGmControllerBase::FocusStateChanged().Unsubscribe(_focusSubscription);
}

void ZepGmPlayerProgress::Attach() {
    // weak_from_this() gives an empty pointer inside a constructor, which is why this work is done
    // in a separate call.
    std::weak_ptr<ZepGmPlayerProgress> weak = weak_from_this();
    // Registered before LoadStored(), and so ahead of any send that LoadStored() defers.
    // SendRoutine() reads this flag and wipes all progress when it is false.
    ZepGm::DoAfterInitialized([weak](const ZephyrUtils::ValueMap&, const ZepGmGameSettings& settings) {
        if (auto self = weak.lock()) self->_isTrackProgressActive = settings.TrackProgress();
    });
    _pauseSubscription = ZepGmControllerBase::PauseStateChanged().Subscribe([weak](bool paused) {
        if (auto self = weak.lock()) paused ? self->PauseAll() : self->ResumeAll();
    });
    _focusSubscription = ZepGmControllerBase::FocusStateChanged().Subscribe([weak](bool focused) {
        if (auto self = weak.lock()) focused ? self->ResumeAll() : self->PauseAll();
    });
    LoadStored();
}

PlayerProgressMap ZepGmPlayerProgress::ReadStored(const char* key, bool finalized) {
    const std::string text = Prefs::Get().GetString(key);
    PlayerProgressMap read;
    const auto ok = Platform::FromJsonOverwrite(text, read, key);
    if (!ok) {
        Log.Error(std::string("Stored progress under \"") + key +
                      "\" cannot be read and is dropped: " + ok.ErrorMessage(),
                  "LoadProgress");
        return {};
    }
    if (read.HasSerializedArrays())
        Log.Error(std::string("Stored progress under \"") + key +
                      "\" has keys and values that do not pair up; dropped.",
                  "LoadProgress");
    PlayerProgressMap valid;
    for (const auto& [name, record] : read) {
        if (!IsValidStored(record, finalized)) {
            Log.Error(std::string("Stored progress record \"") + name + "\" under \"" + key +
                          "\" is malformed and is dropped.",
                      "LoadProgress");
            continue;
        }
        // Finalized records are keyed afresh from their content, not from the stored name. Two
        // entries for L001 with status 1, holding counts 1 and 2 and durations 37 and 10, become
        // one "L0011" with count 3 and duration 47. Running steps are keyed by stepName, and a
        // later duplicate replaces the earlier one.
        if (finalized)
            Merge(valid, record);
        else
            valid[record.stepName] = record;
    }
    return valid;
}

void ZepGmPlayerProgress::LoadStored() {
    PreferenceStore& prefs = Prefs::Get();
    const bool gameStartPending = prefs.GetInt(GameStartKey) != 1;
    // This happens before the stored running steps are read, so GameStart is timed even when
    // persistence is off or nothing was stored.
    if (gameStartPending) StartStep(GameStartStep);
    if (prefs.HasKey(PlayerProgressKey)) {
        _finalized = ReadStored(PlayerProgressKey, true);
        if (_finalized.Count() > 0) Send();
    }
    if (_isPersistent && prefs.HasKey(NonFinalizedKey)) {
        PlayerProgressMap stored = ReadStored(NonFinalizedKey, false);
        if (gameStartPending) {
            // The way to the first level goes on being timed in this run: carry the stored
            // time on, or keep the step just started when none was stored.
            if (stored.ContainsKey(GameStartStep))
                stored[GameStartStep].Resume();
            else if (_nonFinalized.ContainsKey(GameStartStep))
                stored.Add(GameStartStep, _nonFinalized.At(GameStartStep));
        }
        // Replaces the whole map, including the GameStart step begun above unless it was added to
        // the stored ones. With 40 s stored for GameStart and 25 s spent in this run, the step
        // ends at 65 s. Other loaded steps have stopped stopwatches until something resumes them.
        _nonFinalized = std::move(stored);
    }
}

// --- Levels --------------------------------------------------------------------------------

std::string ZepGmPlayerProgress::LevelStepName(int level) {
    // The widest int takes 11 characters, so 24 leaves room for the letter and the terminator.
    // Level 7 gives "L007" and level 1234 gives "L1234". StopStep() recognizes level steps by the
    // capital L.
    char name[24];
    std::snprintf(name, sizeof name, "L%03d", level);
    return name;
}

int ZepGmPlayerProgress::ProgressLevel() { return Prefs::Get().GetInt(LevelKey, 1); }

// The overloads without a level read the stored counter at each call. Start and stop therefore
// meet on the same step as long as no level step that advances the counter is stopped in between.
void ZepGmPlayerProgress::StartProgress() { StartProgress(ProgressLevel()); }

void ZepGmPlayerProgress::StartProgress(int level) {
    if (level <= 0) {
        Log.Error(kLevelTooLow);
        return;
    }
    PreferenceStore::Batch batch(Prefs::Get());  // the flag and the finished step land together
    if (Prefs::Get().GetInt(GameStartKey) != 1) {
        Prefs::Get().SetInt(GameStartKey, 1);
        StopStep(GameStartStep, 1);
    }
    StartStep(LevelStepName(level));
}

void ZepGmPlayerProgress::PauseProgress() { PauseProgress(ProgressLevel()); }

void ZepGmPlayerProgress::PauseProgress(int level) {
    if (level <= 0) {
        Log.Error(kLevelTooLow);
        return;
    }
    PauseStep(LevelStepName(level));
}

void ZepGmPlayerProgress::ResumeProgress() { ResumeProgress(ProgressLevel()); }

void ZepGmPlayerProgress::ResumeProgress(int level) {
    if (level <= 0) {
        Log.Error(kLevelTooLow);
        return;
    }
    ResumeStep(LevelStepName(level));
}

void ZepGmPlayerProgress::StopProgress(int status) { StopProgress(ProgressLevel(), status); }

void ZepGmPlayerProgress::StopProgress(int level, int status) {
    if (status < 0 || status > 2) {
        Log.Error(kStatusOptions);
        return;
    }
    if (level < 1) {
        Log.Error(kLevelTooLow);
        return;
    }
    StopStep(LevelStepName(level), status);
}

// --- Steps ---------------------------------------------------------------------------------

PlayerProgress* ZepGmPlayerProgress::GetNonFinalizedProgress(const std::string& stepName) {
    if (!_nonFinalized.ContainsKey(stepName)) {
        Log.Error(DoesNotExist(stepName), "GetNonFinalizedProgress");
        return nullptr;
    }
    // The lookup above keeps operator[] from inserting an empty record for an unknown name. The
    // pointer refers to the map's own entry, so it must not be used after that entry is removed.
    return &_nonFinalized[stepName];
}

void ZepGmPlayerProgress::StartStep(const std::string& stepName) {
    PlayerProgress progress(stepName);
    Log.Debug("Progress Started: " + stepName);
    // A repeated start does not reset the time. With persistence on, the existing record is
    // resumed with the duration it already has; otherwise an error is logged and it is left as it
    // was. The record made above is used just when the name is new.
    if (!_nonFinalized.ContainsKey(stepName)) {
        _nonFinalized.Add(stepName, std::move(progress));
    } else if (_isPersistent) {
        _nonFinalized[stepName].Resume();
    } else {
        Log.Error("Same progress with key: " + stepName + "is ALREADY being tracked!");
    }
}

void ZepGmPlayerProgress::PauseStep(const std::string& stepName) {
    if (PlayerProgress* p = GetNonFinalizedProgress(stepName))
        p->Pause();
    else
        Log.Error(DoesNotExist(stepName), "PauseProgress");
}

void ZepGmPlayerProgress::ResumeStep(const std::string& stepName) {
    if (PlayerProgress* p = GetNonFinalizedProgress(stepName))
        p->Resume();
    else
        Log.Error(DoesNotExist(stepName), "ResumeProgress");
}

void ZepGmPlayerProgress::StopStep(const std::string& stepName, int status) {
    PlayerProgress* p = GetNonFinalizedProgress(stepName);
    if (!p) {
        Log.Error(DoesNotExist(stepName), "StopProgress");
        return;
    }
    Log.Debug(Format("Progress Stopped.Name:{0} Status:{1}", stepName, status));
    // Status 2 is sent as a failure, so the original argument is still needed below to decide
    // whether the level counter moves.
    p->Finalize(status == 1 ? 1 : 0);
    // Copied before Remove() below, which destroys the entry p points to.
    PlayerProgress record = *p;

    // One transaction: the step leaves the running set, joins the pending batch and moves
    // the level counter on, so a killed process keeps either all of it or none.
    PreferenceStore::Batch batch(Prefs::Get());
    _nonFinalized.Remove(stepName);
    // A stopped step must not come back from the stored running set after a restart (its
    // time would be counted twice).
    if (_isPersistent && Prefs::Get().HasKey(NonFinalizedKey)) SaveNonFinalized();
    Queue(std::move(record));
    // "GameStart" has no capital L, so finishing it with status 1 leaves the counter alone.
    // Stopping a level with status 2 while the counter is 12 queues a record with status 0 and
    // moves the counter to 13.
    if ((status == 1 || status == 2) && stepName.find('L') != std::string::npos)
        Prefs::Get().SetInt(LevelKey, detail::SaturatingAdd(ProgressLevel(), 1));
}

// --- Batches -------------------------------------------------------------------------------

void ZepGmPlayerProgress::Merge(PlayerProgressMap& map, const PlayerProgress& record) {
    const std::string key = record.Key();
    if (!map.ContainsKey(key)) {
        map.Add(key, record);
        return;
    }
    // The status needs no merging because it is part of the key. Two failures of L001 lasting 20 s
    // and 35 s become one "L0010" record with count 2 and duration 55.
    PlayerProgress& stored = map[key];
    stored.stepCount = detail::SaturatingAdd(stored.stepCount, record.stepCount);
    stored.stepDuration = detail::SaturatingAdd(stored.stepDuration, record.stepDuration);
}

void ZepGmPlayerProgress::Queue(PlayerProgress record) {
    // While a batch is out, _finalized must hold just what was sent, since a settled reply clears
    // it whole. A record merged into it now would be dropped without having been sent.
    if (CoroutineController::IsCoroutineRunning(SendRoutineKey)) {
        _waiting.push_back(std::move(record));
        SavePending();
        return;
    }
    Merge(_finalized, record);
    SavePending();
    Send();
}

void ZepGmPlayerProgress::MergeWaiting() {
    for (const PlayerProgress& record : _waiting) {
        Log.Debug("Adding Waiting Progress: " + record.Key() + " to Finalized Dictionary");
        Merge(_finalized, record);
    }
    _waiting.clear();
}

void ZepGmPlayerProgress::Send() {
    _collection.ProgressList = _finalized.Values();
    if (_collection.ProgressList.empty()) {
        Log.Error("PlayerProgressCollection is EMPTY", "SendProgress");
        return;
    }
    if (CoroutineController::IsCoroutineRunning(SendRoutineKey)) {
        // The batch in flight picks up everything finished meanwhile when it is answered.
        Log.Debug("A progress batch is already being sent.", "SendProgress");
        return;
    }
    std::string json = Platform::ToJson(_collection);
    CoroutineController::StartCoroutine(SendRoutine(weak_from_this(), std::move(json)),
                                        std::string(SendRoutineKey));
}

Platform::Routine ZepGmPlayerProgress::SendRoutine(std::weak_ptr<ZepGmPlayerProgress> weak,
                                                   std::string collectionJson) {
    std::shared_ptr<ZepGmPlayerProgress> self = weak.lock();
    if (!self) co_return;
    // The routine ends here with _finalized intact, and the send made after initialization takes
    // whatever has gathered by then. _sendDeferred keeps several early attempts from registering
    // several callbacks; it is cleared before Send() so that a later attempt can register again.
    if (!ZepGm::IsInitialized()) {
        Log.Error("ZepGm is NOT Initialized yet!");
        if (!self->_sendDeferred) {
            self->_sendDeferred = true;
            ZepGm::DoAfterInitialized([weak] {
                if (auto s = weak.lock()) {
                    s->_sendDeferred = false;
                    s->Send();
                }
            });
        }
        self->SavePending();
        co_return;
    }
    // Steps still running are dropped along with the finished ones. The level counter and the
    // GameStart flag stay stored, as DeletePersisted() does not touch them.
    if (!self->_isTrackProgressActive) {
        Log.Error("Player Progress is disabled in GM. Please enable it.");
        self->_waiting.clear();
        self->_finalized.Clear();
        self->_nonFinalized.Clear();
        self->DeletePersisted();
        co_return;
    }

    // {"ProgressList":[...]} without the member name and the outer braces: the bare array.
    std::string progress = std::move(collectionJson);
    static constexpr std::string_view kMember = "\"ProgressList\":";
    // {"ProgressList":[{...}]} becomes {[{...}]} here, and the next line cuts it to [{...}]. The
    // match depends on compact JSON with no space before the colon.
    if (const size_t at = progress.find(kMember); at != std::string::npos) progress.erase(at, kMember.size());
    if (progress.size() >= 2) progress = progress.substr(1, progress.size() - 2);

    Platform::WebForm form = detail::TrackerCall::PlayerForm();
    form.AddField("progress", progress);
    detail::TrackerCall call("/updatePlayerProgress", std::move(form), RequestTimeoutSeconds, &BatchSettled);
    Log.Debug("Sending UpdatePlayerProgress request");
    self.reset();  // the reporter may be dropped (a relaunch) while the request is out
    Platform::WaitInstruction reply = call.Send();
    co_yield reply;
    // If the reporter is gone, the reply is ignored. The batch is still stored, so the next
    // LoadStored() sends it again.
    self = weak.lock();
    if (!self) co_return;

    const std::string rejected = Format("UpdatePlayerProgress REJECTED! responseCode: {0} errorCode: {1}",
                                        call.ResponseCode(), call.Text());
    if (!call.Accepted()) {
        Log.Error(rejected);
        detail::RetryLater(
            weak, [](ZepGmPlayerProgress& s) { s.Send(); }, RetryRoutineKey, detail::PendingRetry::Replace);
        // _finalized is not cleared here, so the retry carries the refused batch together with the
        // steps finished meanwhile.
        self->MergeWaiting();
        self->SavePending();
        co_return;
    }
    // A reply can be final without being a 200. That is logged, but the batch is still cleared
    // below.
    if (call.ResponseCode() != 200) Log.Error(rejected);
    // Clearing must come before MergeWaiting(); the other way round, the waiting records would be
    // lost unsent.
    self->_finalized.Clear();
    self->MergeWaiting();
    self->SavePending();
    // Send() returns early while this routine counts as running, so the follow-up batch is posted
    // for a later step instead of being sent from here.
    if (self->_finalized.Count() > 0)
        CoroutineController::DoAfterFixedStep([weak] {
            if (auto s = weak.lock()) s->Send();
        });
}

// --- Storage -------------------------------------------------------------------------------

void ZepGmPlayerProgress::SavePending() {
    // The merge is done on a copy because _waiting must stay apart from the batch in flight. With
    // "L0011" in flight at 37 s and another waiting at 20 s, count 2 and 57 s are stored; once the
    // batch is settled, count 1 and 20 s remain.
    PlayerProgressMap pending = _finalized;
    for (const PlayerProgress& record : _waiting) Merge(pending, record);
    if (pending.Count() == 0) {
        if (Prefs::Get().HasKey(PlayerProgressKey)) Prefs::Get().DeleteKey(PlayerProgressKey);
        return;
    }
    Prefs::Get().SetString(PlayerProgressKey, Platform::ToJson(pending));
}

void ZepGmPlayerProgress::SaveNonFinalized() {
    PlayerProgressMap copy = _nonFinalized;
    Prefs::Get().SetString(NonFinalizedKey, Platform::ToJson(copy));
}

void ZepGmPlayerProgress::DeletePersisted() {
    PreferenceStore& prefs = Prefs::Get();
    PreferenceStore::Batch batch(prefs);
    if (prefs.HasKey(PlayerProgressKey)) prefs.DeleteKey(PlayerProgressKey);
    if (_isPersistent && prefs.HasKey(NonFinalizedKey)) prefs.DeleteKey(NonFinalizedKey);
}

void ZepGmPlayerProgress::PauseAll() {
    if (_isPersistent) {
        // SaveDuration() leaves the stopwatch at zero, so when pause and focus loss both arrive,
        // the second call adds nothing. Without persistence the time stays in the stopwatch, which
        // is just stopped.
        for (auto& [name, record] : _nonFinalized) record.SaveDuration();
        SaveNonFinalized();
    }
    for (auto& [name, record] : _nonFinalized) record.Pause();
}

void ZepGmPlayerProgress::ResumeAll() {
    for (auto& [name, record] : _nonFinalized) record.Resume();
}

}  // namespace ZephyrGM
