#pragma once
// Live quality tuning: chooses a quality setting from 1 (lowest) to 10 (full) that keeps the
// frame rate near a target. The setting comes from an earlier tuning stored on the device,
// else from the GM server's initialization reply, else from a 2-second measurement at start
// (QuickTune). Snapshots and ApplyResult() refine an open tuning until the target is met or
// a loop is found; the result is stored ("qualitySetting") and reported ("/performance").
// Every applied setting raises QualitySettingsApplied (the GM controller scales the render
// resolution from InitialWidth/InitialHeight) and sets Platform::Quality's level.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/log/ZepLog.h"
#include "foundation/utils/Value.h"
#include "gm/ZepGmFpsSampler.h"
#include "platform/core/Event.h"
#include "platform/core/Routine.h"

namespace ZephyrGM {

enum class LiveTuneSource { None = 0, Remote = 1, Runtime = 2 };

class ZepGmLiveTune : public std::enable_shared_from_this<ZepGmLiveTune> {
public:
    virtual ~ZepGmLiveTune() = default;

    /// Raised each time a setting is applied.
    Platform::Event<int> QualitySettingsApplied;
    /// Raised when a final setting is chosen: (setting, fps, source).
    Platform::Event<int, int, LiveTuneSource> TuningCompleted;

    /// Registers the start of tuning for when the GM client is initialized.
    void Attach();

    /// On when the device switch ("LiveTuneEnabled", absent = on) and the game settings'
    /// liveTuneEnabled both are. Setting it stores the device switch.
    bool IsLiveTuneEnabled();
    void SetIsLiveTuneEnabled(bool enabled);
    bool IsTuningCompleted() const { return _isTuningCompleted; }
    int InitialWidth() const { return _initialWidth; }
    int InitialHeight() const { return _initialHeight; }
    int CurrentQualitySetting() const { return _currentQualitySetting; }
    int TargetFps() const { return _targetFps; }
    LiveTuneSource Source() const { return _source; }

    /// One 2-second measurement (30 readings at 15 per second) and a direct choice.
    void QuickTune();
    /// Measures for `duration` seconds at SampleRate readings per second.
    void TakeSnapshot(int duration);
    /// Decides on the last snapshot.
    void ApplyResult();
    void ReportPerformance(int qualitySetting, int initialFps, int finalFps);
    /// Applies a setting (clamped to 1..10), ending the tuning when it was tried before.
    virtual void SetQualitySetting(int setting);

    /// clamp(round(fps * 9 / target + 1), 1, 10), halves to even.
    static int QualityFromFps(float fps, int targetFps);

    /// What ApplyResult() does with a snapshot.
    struct Decision {
        enum class Kind { SetQuality, Final, BackAndFinal } kind;
        int setting;  // for SetQuality
        std::string log;
    };
    static Decision Decide(float fpsOnLastSnapshot, float fpsOnPreviousSnapshot, int currentSetting,
                           int previousSetting, int targetFps);

    static constexpr int SampleRate = 10;
    static constexpr const char* QualitySettingKey = "qualitySetting";
    static constexpr const char* LiveTuneEnabledKey = "LiveTuneEnabled";
    static const ZephyrLog::ZepLog Log;

private:
    void Start();
    void LoadConfiguration();
    bool ApplyLocalConfiguration();
    bool ApplyRemoteConfiguration(const ZephyrUtils::ValueMap& parameters);
    void ApplyConfiguration(int setting);
    bool CanBeTuned();
    void RecordSample(int setting, float fps);
    void ApplySetting(int setting);
    void FinalSetting(int setting);
    static Platform::Routine PerformanceReport(int qualitySetting, int initialFps, int finalFps);

    int _isLiveTuneEnabled = -1;
    bool _isLiveTuneEnabledFromGameSettings = false;
    bool _isTuningCompleted = false;
    LiveTuneSource _source = LiveTuneSource::None;
    int _receivedQualitySetting = 0;
    int _targetFps = 60;
    std::vector<std::pair<int, float>> _previousSamples;  // insertion order
    ZepGmFpsSampler _fpsSampler;
    int _initialWidth = 0, _initialHeight = 0;
    int _initialFps = -1;
    float _fpsOnPreviousSnapshot = -1.0f;
    float _fpsOnlastSnapshot = -1.0f;
    bool _waitingForApplyResult = false;
    bool _isConfigApplied = false;
    int _previousQualitySetting = 10;
    int _currentQualitySetting = 10;
    int _minInitialFpsLimit = 20;
};

}  // namespace ZephyrGM
