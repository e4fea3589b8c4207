#pragma once
// Measures the frame rate the device achieves: a number of instantaneous readings at a fixed
// rate of real time, readings more than one standard deviation from their mean dropped, and
// the mean of the rest handed to a callback. Independent of the game's time scale.

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/log/ZepLog.h"
#include "platform/core/Routine.h"

namespace ZephyrGM {

class ZepGmFpsSampler {
public:
    ZepGmFpsSampler() : _snapshots(std::make_shared<std::vector<float>>()) {}

    /// Clears the readings and starts a sampling of `sampleCount` readings, `sampleRate` per
    /// second (about sampleCount / sampleRate seconds). One sampling at a time: a second call
    /// while one runs restarts the readings and is itself refused (its callback never runs).
    /// A count of 0 or less calls back at once with 0.
    void TakeSample(int sampleCount, int sampleRate, std::function<void(float averageFps)> callback);

    /// The sampling routine itself.
    static Platform::Routine FpsSampler(std::shared_ptr<std::vector<float>> snapshots, int targetSampleCount,
                                        int sampleRate, std::function<void(float)> onComplete);

    /// Population standard deviation of selector(x); 0 for an empty sequence.
    template <class T, class Selector>
    static double StandardDeviation(const std::vector<T>& sequence, Selector selector) {
        if (sequence.empty()) return 0.0;
        double sum = 0.0;
        for (const T& x : sequence) sum += selector(x);
        const double mean = sum / static_cast<double>(sequence.size());
        double squares = 0.0;
        for (const T& x : sequence) squares += (selector(x) - mean) * (selector(x) - mean);
        return std::sqrt(squares / static_cast<double>(sequence.size()));
    }

    /// The elements, in order, that lie at most k standard deviations from the mean.
    template <class T, class Selector>
    static std::vector<T> SkipOutliers(const std::vector<T>& sequence, double k, Selector selector) {
        std::vector<T> kept;
        if (sequence.empty()) return kept;
        double sum = 0.0;
        for (const T& x : sequence) sum += selector(x);
        const double mean = sum / static_cast<double>(sequence.size());
        const double delta = StandardDeviation(sequence, selector) * k;
        for (const T& x : sequence)
            if (std::fabs(selector(x) - mean) <= delta) kept.push_back(x);
        return kept;
    }

    /// Mean of the readings that survive SkipOutliers with k = 1; 0 for no readings.
    static float FilteredMean(const std::vector<float>& readings);

    static const ZephyrLog::ZepLog Log;

private:
    std::shared_ptr<std::vector<float>> _snapshots;
};

}  // namespace ZephyrGM
