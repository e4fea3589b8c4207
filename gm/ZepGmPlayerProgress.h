#pragma once
// Player progress reporting: how long the player spends on each step of the game (first
// launch to the first level as "GameStart", then every level attempt as "L001", "L012"...),
// how many attempts each took, reported in batches to "/updatePlayerProgress".
//
// Sections: PlayerProgress (one timed step) · ZepGmPlayerProgress (the reporter)
//
// A step is timed in the non-finalized map from its start to its stop, then waits in the
// finalized map (keyed by name + status, so attempts of one outcome merge) until the server
// has answered a batch holding it. Everything finished and not yet answered is kept on the
// device under "gmPlayerProgress" from the moment it is finished, so a killed process sends
// it after the restart. With persistence on, running steps are stored on pause and focus loss
// ("gmNonFinalizedPlayerProgress") and carry on after a restart.
//
// Stored layout (compact JSON): {"m_keys":["L0011"],"m_values":[{"stepName":"L001",
// "stepCount":1,"stepDuration":37,"status":1}]}; the "progress" field sent is the bare JSON
// array of those records.

#include <memory>
#include <string>
#include <vector>

#include "foundation/log/ZepLog.h"
#include "foundation/utils/SerializableDictionary.h"
#include "gm/detail/Stopwatch.h"
#include "platform/core/Event.h"
#include "platform/core/Fields.h"
#include "platform/core/Routine.h"

namespace ZephyrGM {

// ---------------------------------------------------------------------------------------
/// One timed step. Only the four named fields are stored and sent; the stopwatch is not.
class PlayerProgress {
public:
    /// Stopped stopwatch (records read back from storage).
    PlayerProgress() = default;
    /// Starts the stopwatch.
    explicit PlayerProgress(std::string name);

    std::string stepName;
    int stepCount = 0;
    int stepDuration = 0;
    int status = 0;

    void Pause() { _stopwatch.Stop(); }
    void Resume() { _stopwatch.Start(); }
    bool IsRunning() const { return _stopwatch.IsRunning(); }
    /// Adds the running stretch (whole seconds, halves to even) to stepDuration; leaves the
    /// stopwatch stopped at zero.
    void SaveDuration();
    /// stepCount 1, the status, then SaveDuration().
    void Finalize(int targetStatus);
    /// stepName followed by status ("L0011": step L001 with status 1).
    std::string Key() const { return stepName + std::to_string(status); }

    void Fields(Platform::FieldVisitor& f);
    friend bool operator==(const PlayerProgress& a, const PlayerProgress& b) {
        return a.stepName == b.stepName && a.stepCount == b.stepCount && a.stepDuration == b.stepDuration &&
               a.status == b.status;
    }

private:
    detail::Stopwatch _stopwatch;
};

using PlayerProgressMap = ZephyrUtils::SerializableDictionary<std::string, PlayerProgress>;

/// The wrapper the request text is built from ({"ProgressList":[...]}).
struct PlayerProgressCollection {
    std::vector<PlayerProgress> ProgressList;
    void Fields(Platform::FieldVisitor& f) { f.Field("ProgressList", ProgressList); }
};

// ---------------------------------------------------------------------------------------
class ZepGmPlayerProgress : public std::enable_shared_from_this<ZepGmPlayerProgress> {
public:
    explicit ZepGmPlayerProgress(bool persistentProgressEnabled);
    ~ZepGmPlayerProgress();
    ZepGmPlayerProgress(const ZepGmPlayerProgress&) = delete;
    ZepGmPlayerProgress& operator=(const ZepGmPlayerProgress&) = delete;

    /// The rest of construction: handlers, "GameStart", the stored maps and a send of what
    /// is pending. The facade calls it once, right after making the object.
    void Attach();

    /// Starts timing the level from "gmProgressLevel"; the first call also finishes "GameStart".
    void StartProgress();
    void StartProgress(int level);
    void PauseProgress();
    void PauseProgress(int level);
    void ResumeProgress();
    void ResumeProgress(int level);
    /// 0 = failed, 1 = succeeded, 2 = failed but "gmProgressLevel" still advances (sent as 0).
    void StopProgress(int status);
    void StopProgress(int level, int status);

    /// "L" + level with at least three digits.
    static std::string LevelStepName(int level);
    /// "gmProgressLevel": the next level step (1 when missing).
    static int ProgressLevel();

    // Inspection (transient: do not store references).
    const PlayerProgressMap& NonFinalized() const { return _nonFinalized; }
    const PlayerProgressMap& Finalized() const { return _finalized; }
    const std::vector<PlayerProgress>& Waiting() const { return _waiting; }
    bool IsTrackProgressActive() const { return _isTrackProgressActive; }
    bool IsPersistent() const { return _isPersistent; }

    static constexpr const char* PlayerProgressKey = "gmPlayerProgress";
    static constexpr const char* NonFinalizedKey = "gmNonFinalizedPlayerProgress";
    static constexpr const char* GameStartKey = "gmProgressGameStart";
    static constexpr const char* LevelKey = "gmProgressLevel";
    static constexpr const char* SendRoutineKey = "gmSendProgress";
    static constexpr const char* RetryRoutineKey = "gmRetrySendProgress";
    static constexpr const char* GameStartStep = "GameStart";
    static constexpr int RequestTimeoutSeconds = 30;
    static const ZephyrLog::ZepLog Log;

private:
    void StartStep(const std::string& stepName);
    void PauseStep(const std::string& stepName);
    void ResumeStep(const std::string& stepName);
    void StopStep(const std::string& stepName, int status);
    PlayerProgress* GetNonFinalizedProgress(const std::string& stepName);
    void Queue(PlayerProgress record);
    static void Merge(PlayerProgressMap& map, const PlayerProgress& record);
    void MergeWaiting();
    void Send();
    static Platform::Routine SendRoutine(std::weak_ptr<ZepGmPlayerProgress> weak, std::string collectionJson);
    /// Writes what is finished and not yet answered (finalized and waiting records together),
    /// or deletes the key when nothing is.
    void SavePending();
    void SaveNonFinalized();
    void DeletePersisted();
    void LoadStored();
    /// A stored map, its malformed records dropped with an error line (the server would refuse
    /// the whole batch for one of them).
    static PlayerProgressMap ReadStored(const char* key, bool finalized);
    void PauseAll();
    void ResumeAll();

    bool _isTrackProgressActive = false;
    bool _isPersistent = false;
    bool _sendDeferred = false;
    PlayerProgressMap _nonFinalized;
    PlayerProgressMap _finalized;
    std::vector<PlayerProgress> _waiting;
    PlayerProgressCollection _collection;
    Platform::SubscriptionId _pauseSubscription = 0, _focusSubscription = 0;
};

}  // namespace ZephyrGM
