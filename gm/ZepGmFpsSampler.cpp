#include "gm/ZepGmFpsSampler.h"

#include "foundation/coroutine/CoroutineController.h"
#include "platform/core/Time.h"

namespace ZephyrGM {

const ZephyrLog::ZepLog ZepGmFpsSampler::Log{"ZepGmFpsSampler", ZephyrLog::DebugLevels::Info};

void ZepGmFpsSampler::TakeSample(int sampleCount, int sampleRate, std::function<void(float)> callback) {
    _snapshots->clear();
    ZephyrCoroutine::CoroutineController::StartCoroutine(
        FpsSampler(_snapshots, sampleCount, sampleRate, std::move(callback)));
}

Platform::Routine ZepGmFpsSampler::FpsSampler(std::shared_ptr<std::vector<float>> snapshots,
                                              int targetSampleCount, int sampleRate,
                                              std::function<void(float)> onComplete) {
    const double interval = 1.0 / (sampleRate > 0 ? sampleRate : 1);
    while (static_cast<int>(snapshots->size()) < targetSampleCount) {
        // Measured in double: a float interval would come out a hair longer than a whole
        // number of frames and cost one more frame per reading.
        const double due = Platform::Time::RealtimeSinceStartup() + interval - 1e-9;
        Platform::WaitInstruction wait =
            Platform::WaitUntil{[due] { return Platform::Time::RealtimeSinceStartup() >= due; }};
        co_yield wait;
        const float frame = Platform::Time::UnscaledDeltaTime();
        if (frame > 0.0f) snapshots->push_back(1.0f / frame);
    }
    if (onComplete) onComplete(FilteredMean(*snapshots));
}

float ZepGmFpsSampler::FilteredMean(const std::vector<float>& readings) {
    if (readings.empty()) return 0.0f;
    std::vector<float> kept = SkipOutliers(readings, 1.0, [](float x) { return static_cast<double>(x); });
    // Rounding in the deviation could drop the readings that sit exactly one deviation
    // away; there is always at least one reading to average.
    if (kept.empty()) kept = readings;
    double sum = 0.0;
    for (float x : kept) sum += x;
    return static_cast<float>(sum / static_cast<double>(kept.size()));
}

}  // namespace ZephyrGM
