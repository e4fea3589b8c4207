/*
 * Finds the quality level, 1 to 10, at which the device comes close to its target frame rate, then
 * stores and reports it. Once the GM client is initialized, Start looks for a level in the
 * preferences, then in the server's parameters, and otherwise measures one with QuickTune. Further
 * tuning alternates two calls: TakeSnapshot measures and leaves a pending result, and ApplyResult
 * lets Decide turn it into a new level or an end. FinalSetting closes the process, after which no
 * more samples are taken. Deferred callbacks hold weak pointers, so destroying the object cancels
 * their work.
 */
#include "gm/ZepGmLiveTune.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/coroutine/CoroutineController.h"
#include "foundation/utils/InternetConnectionController.h"
#include "foundation/utils/InvariantText.h"
#include "gm/ZepGm.h"
#include "gm/detail/TrackerCall.h"
#include "platform/core/Engine.h"
#include "platform/core/Format.h"
#include "platform/device/Quality.h"
#include "platform/prefs/PreferenceStore.h"

namespace ZephyrGM {

using Platform::Format;
using Platform::Prefs;
using ZephyrCoroutine::CoroutineController;
using ZephyrUtils::ValueMap;
namespace Text = ZephyrUtils::InvariantText;

const ZephyrLog::ZepLog ZepGmLiveTune::Log{"ZepGmLiveTune", ZephyrLog::DebugLevels::Debug};

namespace {
// Under the default rounding mode halves go to the even neighbour: 6.5 gives 6 and 7.5 gives 8.
int RoundHalfEven(double v) { return static_cast<int>(std::nearbyint(v)); }
std::string F(float v) { return Text::FormatFloat(v); }
}  // namespace

void ZepGmLiveTune::Attach() {
    // The object must already be owned by a shared_ptr here; otherwise the weak pointer is empty
    // and Start never runs.
    std::weak_ptr<ZepGmLiveTune> weak = weak_from_this();
    ZepGm::DoAfterInitialized([weak] {
        if (auto self = weak.lock()) self->Start();
    });
}

bool ZepGmLiveTune::IsLiveTuneEnabled() {
    // -1 marks the preference as not read yet; a missing key counts as enabled. The user's choice
    // and the game settings' flag must both be on.
    if (_isLiveTuneEnabled == -1)
        _isLiveTuneEnabled =
            Prefs::Get().HasKey(LiveTuneEnabledKey) ? Prefs::Get().GetInt(LiveTuneEnabledKey) : 1;
    return _isLiveTuneEnabled == 1 && _isLiveTuneEnabledFromGameSettings;
}

void ZepGmLiveTune::SetIsLiveTuneEnabled(bool enabled) {
    _isLiveTuneEnabled = enabled ? 1 : 0;
    Prefs::Get().SetInt(LiveTuneEnabledKey, _isLiveTuneEnabled);
}

int ZepGmLiveTune::QualityFromFps(float fps, int targetFps) {
    // Maps 0 fps to level 1 and the target to level 10 in a straight line. At a target of 60, 40
    // fps gives 6 + 1 = 7, and 30 fps gives 5.5, which rounds to 6. The target must not be 0.
    const float raw = fps * 9.0f / static_cast<float>(targetFps) + 1.0f;
    return std::clamp(static_cast<int>(std::nearbyint(raw)), 1, 10);
}

// --- Start ---------------------------------------------------------------------------------

void ZepGmLiveTune::Start() {
    // Has to be set before the check below, which reads it.
    _isLiveTuneEnabledFromGameSettings = ZepGm::GameSettings().LiveTuneEnabled();
    if (!IsLiveTuneEnabled()) return;
    // Taken before any level is applied, so that it records the unscaled starting size.
    _initialWidth = Platform::Quality::RenderWidth();
    _initialHeight = Platform::Quality::RenderHeight();
    _source = LiveTuneSource::None;
    std::weak_ptr<ZepGmLiveTune> weak = weak_from_this();
    CoroutineController::DoAfterFixedStep([weak] {
        if (auto self = weak.lock()) self->LoadConfiguration();
    });
}

void ZepGmLiveTune::LoadConfiguration() {
    // A stored level wins over the server's, so a device that has finished tuning does not look at
    // the remote value.
    if (ApplyLocalConfiguration()) {
        _isConfigApplied = true;
        return;
    }
    if (!ZephyrUtils::InternetConnectionController::HasConnection()) {
        QuickTune();
        return;
    }
    std::weak_ptr<ZepGmLiveTune> weak = weak_from_this();
    ZepGm::DoAfterInitialized([weak](const ValueMap& parameters, const ZepGmGameSettings&) {
        auto self = weak.lock();
        if (!self) return;
        self->_isConfigApplied = self->ApplyRemoteConfiguration(parameters);
        if (!self->_isConfigApplied) self->QuickTune();
    });
}

bool ZepGmLiveTune::ApplyLocalConfiguration() {
    // -1 stands for a missing key. FinalSetting writes this key, so a level found here counts as
    // the finished result and CanBeTuned refuses further measuring.
    const int stored = Prefs::Get().GetInt(QualitySettingKey, -1);
    if (stored < 0) return false;
    _isTuningCompleted = true;
    _receivedQualitySetting = stored;
    Log.Debug("Local Config will be applied. QualitySetting: " + std::to_string(stored));
    ApplyConfiguration(stored);
    return true;
}

bool ZepGmLiveTune::ApplyRemoteConfiguration(const ValueMap& parameters) {
    const ZephyrUtils::Value* value = parameters.Find(QualitySettingKey);
    if (!value) {
        Log.Debug("Server did NOT return any QualitySetting");
        return false;
    }
    // Going through text accepts both a number and a string of digits.
    const auto setting = Text::ParseInt32(value->ToText());
    if (!setting) {
        Log.Error("Server returned MALFORMED QualitySetting");
        return false;
    }
    // Unlike a stored level, a remote one leaves tuning open: later snapshots may still move away
    // from it, and FinalSetting then changes the source to Runtime.
    _source = LiveTuneSource::Remote;
    _receivedQualitySetting = *setting;
    Log.Debug("Received QualitySetting from Server. QualitySetting: " + std::to_string(*setting));
    ApplyConfiguration(*setting);
    return true;
}

void ZepGmLiveTune::ApplyConfiguration(int setting) {
    Log.Info("Config will be applied. QualitySetting: " + std::to_string(setting));
    SetQualitySetting(setting);
}

// --- Measuring -----------------------------------------------------------------------------

bool ZepGmLiveTune::CanBeTuned() {
    if (!IsLiveTuneEnabled()) {
        Log.Debug("LiveTune is DISABLED");
        return false;
    }
    if (_isTuningCompleted) {
        Log.Debug("Tuning is already completed");
        return false;
    }
    // Each snapshot has to be consumed by ApplyResult before the next one, or its reading would be
    // overwritten undecided.
    if (_waitingForApplyResult) {
        Log.Warning("There is unapplied results. Snapshot will NOT be taken");
        return false;
    }
    return true;
}

void ZepGmLiveTune::RecordSample(int setting, float fps) {
    // The first reading of a level is kept and later ones are dropped, so each level has one entry
    // when SetQualitySetting looks for the best.
    for (const auto& sample : _previousSamples) {
        if (sample.first == setting) {
            Log.Warning("Sample is ALREADY recorded");
            return;
        }
    }
    _previousSamples.emplace_back(setting, fps);
}

void ZepGmLiveTune::QuickTune() {
    if (!CanBeTuned()) return;
    Log.Debug("QuickTune is started. Taking sample");
    std::weak_ptr<ZepGmLiveTune> weak = weak_from_this();
    // 30 readings at 15 per second take about two seconds.
    _fpsSampler.TakeSample(30, 15, [weak](float average) {
        auto self = weak.lock();
        if (!self) return;
        // Must come before the level changes, since the reading belongs to the level that was
        // active while sampling.
        self->RecordSample(self->_currentQualitySetting, average);
        // At a target of 60, anything above 45 fps keeps the current level. _initialFps is then
        // left alone, so the first snapshot can fill it.
        if (average / static_cast<float>(self->_targetFps) > 0.75f) {
            Log.Debug("Average FPS: " + F(average) + ", No need to QuickTune!");
            return;
        }
        self->_initialFps = static_cast<int>(average);
        const int setting = QualityFromFps(average, self->_targetFps);
        Log.Debug("QuickTune is finished. Average FPS: " + F(average) +
                  ", QualitySetting: " + std::to_string(setting));
        self->SetQualitySetting(setting);
    });
}

void ZepGmLiveTune::TakeSnapshot(int duration) {
    if (!CanBeTuned()) return;
    Log.Debug("Taking Snapshot");
    std::weak_ptr<ZepGmLiveTune> weak = weak_from_this();
    _fpsSampler.TakeSample(duration * SampleRate, SampleRate, [weak](float average) {
        auto self = weak.lock();
        if (!self) return;
        Log.Debug("## Average FPS: " + F(average));
        self->RecordSample(self->_currentQualitySetting, average);
        // True only while no earlier snapshot has left a positive reading and QuickTune has not
        // set the initial value.
        if (self->_fpsOnlastSnapshot < std::numeric_limits<float>::denorm_min() && self->_initialFps == -1) {
            self->_initialFps = static_cast<int>(average);
            Log.Debug("Initial FPS: " + std::to_string(self->_initialFps));
        }
        self->_waitingForApplyResult = true;
        // The old reading moves to "previous" before it is overwritten; Decide needs both to judge
        // the last change.
        self->_fpsOnPreviousSnapshot = self->_fpsOnlastSnapshot;
        self->_fpsOnlastSnapshot = average;
    });
}

// --- Deciding ------------------------------------------------------------------------------

ZepGmLiveTune::Decision ZepGmLiveTune::Decide(float last, float previous, int current, int previousSetting,
                                              int targetFps) {
    // Both figures are shares of the target: how close the last reading came, and how much it
    // changed since the one before. The rules below run in order and the first match wins, so each
    // can assume that the earlier ones failed.
    const float ratio = last / static_cast<float>(targetFps);
    const float increase = (last - previous) / static_cast<float>(targetFps);
    const double r = ratio, inc = increase;
    // Halfway between the last two levels: 5 and 8 give 6. For 7 and 8 it gives 8, the current
    // level itself, so the rules that use it step one further, to 9 or 7.
    const int midpoint = RoundHalfEven((previousSetting + current) * 0.5);
    using Kind = Decision::Kind;
    // A jump this large suggests that the level dropped too far. At a target of 60, going from 35
    // to 58 fps is a gain of 0.38, so a higher level is tried. A negative previous reading means
    // there is nothing to compare with.
    if (ratio > 0.9f && r > 0.95 && inc > 0.3 && previous >= 0.0f)
        return {Kind::SetQuality, midpoint == current ? current + 1 : midpoint,
                "Target FPS is reached. But There was too big difference try higher value"};
    if (ratio > 0.9f) return {Kind::Final, current, "Target FPS is reached"};
    // Less than 5% of the target, 3 fps at 60, means the last change of level made no real
    // difference, so tuning stops short of the target.
    if (std::fabs(inc) < 0.05)
        return {Kind::Final, current, "Nothing changed on last try, stay! targetFrameRate:" + F(last)};
    // For example 40 down to 25 fps at a target of 60 is -0.25. A smaller loss, such as 48 to 42
    // (-0.1), falls to the next rule and returns to the previous level for good.
    if (inc < -0.2)
        return {Kind::SetQuality, midpoint == current ? current - 1 : midpoint,
                "Gone too bad, try lower value"};
    if (inc < -0.05) return {Kind::BackAndFinal, previousSetting, "Gone a little bad, go back and stay"};
    // What remains is a gain that still misses the target, so the level must go down. 40 of 60 fps
    // suggests 7: from level 9 that is taken, from level 6 it is not lower, so 5 is used. A result
    // of 0 is clamped to 1 by SetQualitySetting.
    const int fromFps = QualityFromFps(last, targetFps);
    return {Kind::SetQuality, fromFps < current ? fromFps : current - 1, "Got better"};
}

void ZepGmLiveTune::ApplyResult() {
    if (_isTuningCompleted) {
        Log.Debug("Tuning is already completed");
        return;
    }
    if (!_waitingForApplyResult) {
        Log.Debug("No Snapshot to Apply");
        return;
    }
    // The first snapshot after an applied configuration has no predecessor to compare with.
    // Clearing the pending mark lets the next one be taken, and this reading then serves as its
    // predecessor.
    if (_isConfigApplied && _fpsOnPreviousSnapshot < 0.0f) {
        Log.Debug("Config applied but previous snapshot is NOT available. Wait for next capture.");
        _waitingForApplyResult = false;
        return;
    }
    _waitingForApplyResult = false;
    // Slow devices are judged against 30 from here on, so this must precede the ratios and Decide.
    // 28 fps is 0.47 of 60 but 0.93 of 30, which ends the tuning instead of lowering the level
    // again.
    if (_fpsOnlastSnapshot <= static_cast<float>(_minInitialFpsLimit) ||
        (_currentQualitySetting <= 5 && _fpsOnlastSnapshot <= 2.0f * static_cast<float>(_minInitialFpsLimit)))
        _targetFps = 30;
    const float ratio = _fpsOnlastSnapshot / static_cast<float>(_targetFps);
    const float increase = (_fpsOnlastSnapshot - _fpsOnPreviousSnapshot) / static_cast<float>(_targetFps);
    Log.Debug(Format(
        "FpsToTarget: {0},\nIncreaseInLastTry: {1},\nFpsOnPreviousSnapshot: {2},\nCurrentQualitySetting: {3}",
        F(ratio), F(increase), F(_fpsOnPreviousSnapshot), _currentQualitySetting));
    const Decision d = Decide(_fpsOnlastSnapshot, _fpsOnPreviousSnapshot, _currentQualitySetting,
                              _previousQualitySetting, _targetFps);
    Log.Debug(d.log);
    switch (d.kind) {
        case Decision::Kind::SetQuality:
            SetQualitySetting(d.setting);
            break;
        case Decision::Kind::Final:
            FinalSetting(_currentQualitySetting);
            break;
        case Decision::Kind::BackAndFinal:
            SetQualitySetting(_previousQualitySetting);
            // SetQualitySetting may already have finished the tuning, because the previous level
            // has usually been sampled. Without this check the result would be stored, reported
            // and raised twice.
            if (!_isTuningCompleted) FinalSetting(_currentQualitySetting);
            break;
    }
}

void ZepGmLiveTune::SetQualitySetting(int setting) {
    setting = std::clamp(setting, 1, 10);
    // Applies the level again without touching the history, so the previous level stays a
    // different one.
    if (setting == _currentQualitySetting) {
        ApplySetting(setting);
        return;
    }
    bool makeFinal = false;
    bool tried = false;
    for (const auto& sample : _previousSamples) tried = tried || sample.first == setting;
    // Returning to a measured level would repeat the search, so the fastest sample wins and tuning
    // ends. With 10 at 35 fps and 7 at 50 fps, a return to 10 settles on 7. On a tie the earlier
    // sample is kept.
    if (tried) {
        Log.Debug("We are in a loop, choose best sample and continue");
        std::pair<int, float> best = _previousSamples.front();
        for (const auto& sample : _previousSamples)
            if (sample.second > best.second) best = sample;
        Log.Debug("## BEST SAMPLE: QualitySetting: " + std::to_string(best.first) +
                  ", FPS: " + F(best.second));
        setting = best.first;
        // FinalSetting reports and caps the frame rate from this field, so it must hold the chosen
        // level's reading, not the latest one.
        _fpsOnlastSnapshot = best.second;
        makeFinal = true;
    }
    Log.Debug("Set QualitySetting: " + std::to_string(setting));
    _previousQualitySetting = _currentQualitySetting;
    _currentQualitySetting = setting;
    ApplySetting(setting);
    // Comes after ApplySetting, which sets the frame rate to the target; FinalSetting then
    // replaces that with the measured rate.
    if (makeFinal) FinalSetting(setting);
}

void ZepGmLiveTune::ApplySetting(int setting) {
    if (Platform::Engine* engine = Platform::Engine::TryGet()) engine->SetTargetFrameRate(_targetFps);
    Platform::Quality::SetVSyncCount(0);
    Platform::Quality::SetLevel(setting);
    // Raised last, so subscribers find the new level already in force.
    QualitySettingsApplied.Raise(setting);
}

void ZepGmLiveTune::FinalSetting(int setting) {
    // Set first, so that a handler reacting to the end, or the check in ApplyResult, sees tuning
    // as closed.
    _isTuningCompleted = true;
    Log.Info("Best value for Quality Setting is: " + std::to_string(setting) +
             ", best FPS available: " + F(_fpsOnlastSnapshot));
    Prefs::Get().SetInt(QualitySettingKey, setting);
    // Truncated, so 47.9 becomes a cap of 47. A reading below 1 becomes 0, and the target rate is
    // used instead.
    const int finalFps = static_cast<int>(_fpsOnlastSnapshot);
    if (Platform::Engine* engine = Platform::Engine::TryGet())
        engine->SetTargetFrameRate(finalFps > 0 ? finalFps : _targetFps);
    // The source keeps its earlier value only when tuning ended on the very level that was
    // received.
    if (setting != _receivedQualitySetting) _source = LiveTuneSource::Runtime;
    ReportPerformance(setting, _initialFps, finalFps);
    TuningCompleted.Raise(setting, finalFps, _source);
}

// --- Report --------------------------------------------------------------------------------

void ZepGmLiveTune::ReportPerformance(int qualitySetting, int initialFps, int finalFps) {
    CoroutineController::StartCoroutine(PerformanceReport(qualitySetting, initialFps, finalFps));
}

Platform::Routine ZepGmLiveTune::PerformanceReport(int qualitySetting, int initialFps, int finalFps) {
    // The report is dropped, not queued; the chosen level is already in the preferences by then.
    if (!ZepGm::IsInitialized()) {
        Log.Error("ZepGm is NOT Initialized yet!");
        co_return;
    }
    const std::shared_ptr<ZepGmConfig> config = ZepGm::ConfigPtr();
    Log.Debug(Format(
        "PerformanceReport:\nplayerId:{0}\ngameId: {1}\nqualitySetting: {2}\ninitialFps: {3}\nfinalFps: {4}",
        ZepGm::PlayerId(), config->GameId(), qualitySetting, initialFps, finalFps));
    Platform::WebForm form = ZepGm::CreateRequest();
    form.AddField("deviceModel", config->DeviceModel());
    form.AddField("deviceOs", config->DeviceOs());
    form.AddField("qualitySetting", std::to_string(qualitySetting));
    form.AddField("initialFps", std::to_string(initialFps));
    form.AddField("finalFps", std::to_string(finalFps));
    detail::TrackerCall call("/performance", std::move(form), 0);
    Platform::WaitInstruction transfer = call.Send();  // a named local: see the handshake routine
    co_yield transfer;
    // The HTTP status is checked first; a 200 must also be accepted by the tracker before the
    // report counts as sent.
    if (call.ResponseCode() != 200) {
        Log.Error(Format("Performance report REJECTED! responseCode: {0} errorCode: {1}", call.ResponseCode(),
                         call.Text()));
        co_return;
    }
    if (call.Accepted()) Log.Info("Performance report is sent!");
}

}  // namespace ZephyrGM
