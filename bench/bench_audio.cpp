// Sound costs: mixing one device buffer (512 stereo frames at 48 kHz, about 10.7 ms of sound)
// with 0, 8 and 32 effect voices over the music, as SDL's audio thread does it; and starting an
// effect from the game (a cue of the sound table, through the real device service on SDL's
// dummy driver, its lock taken), with the heap allocations each makes.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "gameplay/feedback/GameSounds.h"
#include "platform/audio/Audio.h"
#include "platform/audio/detail/Mixer.h"
#include "platform/core/Engine.h"

// --- Allocation counting: every operator new of this program goes through here. ---------------
namespace {
size_t g_allocations = 0;
}  // namespace

#pragma GCC diagnostic push
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
    ++g_allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

constexpr int kRate = 48000;
constexpr int kBuffer = 512;

Platform::detail::MixerClip Tone(float seconds, int rate) {
    Platform::detail::MixerClip clip;
    clip.sampleRate = rate;
    clip.samples.resize(static_cast<size_t>(seconds * static_cast<float>(rate)));
    for (size_t i = 0; i < clip.samples.size(); ++i)
        clip.samples[i] = 0.3f * std::sin(static_cast<float>(i) * 0.05f);
    return clip;
}

void BM_MixOneDeviceBuffer(benchmark::State& state) {
    const int voices = static_cast<int>(state.range(0));
    Platform::detail::Mixer mixer(kRate, 32);
    const int effect = mixer.AddClip(Tone(30.0f, 44100));  // long enough never to end
    mixer.PlayMusic(mixer.AddClip(Tone(16.0f, 22050)), 0.0f);
    for (int v = 0; v < voices; ++v) mixer.Play(effect, 0.5f, 1.0f + 0.01f * static_cast<float>(v), 0.0f);
    std::vector<float> out(2 * kBuffer);
    const size_t allocations = g_allocations;
    for (auto _ : state) {
        mixer.Mix(out.data(), kBuffer);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["voices"] = mixer.ActiveVoices();
    state.counters["allocs_per_buffer"] =
        static_cast<double>(g_allocations - allocations) / static_cast<double>(state.iterations());
    // The share of the audio thread's time budget a buffer takes, in per cent (100: it cannot keep up).
    state.counters["budget_percent"] =
        benchmark::Counter(static_cast<double>(kBuffer) / kRate / 100.0,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// 2000 buffers are 21 s of sound: every voice of the 30 s clip sounds to the end of the run.
BENCHMARK(BM_MixOneDeviceBuffer)
    ->Arg(0)
    ->Arg(8)
    ->Arg(32)
    ->Iterations(2000)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

void BM_PlayACueThroughTheDevice(benchmark::State& state) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Platform::Engine engine;
    auto& audio = engine.InstallService(Platform::AudioService::OpenDevice({}));
    if (audio.State().output == "silent") {
        state.SkipWithError("no SDL audio device, not even the dummy driver");
        return;
    }
    Brawnfield::GameSounds::Current();  // loads the sound table
    Brawnfield::GameSounds::Play(Brawnfield::Cue::DoorSpend);
    const size_t allocations = g_allocations;
    for (auto _ : state) Brawnfield::GameSounds::Play(Brawnfield::Cue::DoorSpend);
    state.counters["allocs_per_play"] =
        static_cast<double>(g_allocations - allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PlayACueThroughTheDevice);

}  // namespace

BENCHMARK_MAIN();
