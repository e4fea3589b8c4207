// The whole game's speed: how much faster than real time it plays headless, the CPU time of a
// drawn frame (offscreen) while a level runs, and the start-up time to the first frame of the
// loading panel, in process and as a whole launcher process (dynamic linking included).
// A plain program: it prints its figures.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/GameSession.h"
#include "bench/BenchFolder.h"
#include "platform/core/Engine.h"
#include "platform/core/Time.h"
#include "platform/render/RenderService.h"

using namespace Brawnfield::App;

namespace {

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}
double WallSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

Options BaseOptions(const std::filesystem::path& dir) {
    Options o;
    o.autoplay = true;
    o.offline = true;
    o.dataDir = dir.string();
    o.hasSeed = true;
    o.seed = 3;
    return o;
}

struct Startup {
    double wallMs = 0, fastestMs = 0, cpuMs = 0;  // median wall, least wall, median CPU
};

// Starts the launcher `runs` times until its first frame is done (--frames 1): wall time
// (median and least, which a busy machine disturbs least) and the CPU time of all its threads.
Startup ProcessStartup(const std::vector<std::string>& extra, const std::filesystem::path& dataDir,
                       int runs) {
    std::vector<std::string> args{BRAWN_LAUNCHER_PATH, "--autoplay", "--offline",  "--seed",        "3",
                                  "--frames",          "1",          "--data-dir", dataDir.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    std::vector<double> wall, cpu;
    for (int i = 0; i < runs; ++i) {
        const double start = WallSeconds();
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), ::environ) != 0) break;
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        wall.push_back((WallSeconds() - start) * 1e3);
        cpu.push_back((usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                      (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-3);
    }
    posix_spawn_file_actions_destroy(&quiet);
    auto median = [](std::vector<double> v) {
        if (v.empty()) return 0.0;
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    return {median(wall), wall.empty() ? 0.0 : *std::min_element(wall.begin(), wall.end()), median(cpu)};
}

}  // namespace

int main() {
    namespace fs = std::filesystem;
    // A fresh folder of its own, so that two runs at once never share a store.
    const fs::path base = Bench::Folder("game");

    {  // Headless: game seconds per wall second over three levels, five sessions from a fresh start.
        std::vector<double> wallSpeed, cpuSpeed;
        double game = 0.0;
        bool done = true;
        for (int run = 0; run < 5; ++run) {
            fs::remove_all(base);
            Options o = BaseOptions(base);
            o.headless = true;
            GameSession session(o);
            session.OnLevelReport = nullptr;
            if (!session.Boot()) return 1;
            const double wall0 = WallSeconds(), cpu0 = ThreadCpuSeconds();
            const double game0 = Platform::Time::UnscaledTime();
            done = session.PlayLevels(3, 600.0) && done;
            const double wall = WallSeconds() - wall0, cpu = ThreadCpuSeconds() - cpu0;
            game = Platform::Time::UnscaledTime() - game0;
            wallSpeed.push_back(game / wall);
            cpuSpeed.push_back(game / cpu);
        }
        std::sort(wallSpeed.begin(), wallSpeed.end());
        std::sort(cpuSpeed.begin(), cpuSpeed.end());
        std::printf(
            "headless: %s 3 levels, %.1f s of game time: %.0fx real time (median of 5 runs; best %.0fx; "
            "%.0fx by main-thread CPU time)\n",
            done ? "played" : "did NOT finish", game, wallSpeed[2], wallSpeed[4], cpuSpeed[2]);
    }
    {  // Offscreen: start-up to the first drawn frame, then CPU time per frame while level 1 runs.
        fs::remove_all(base);
        Options o = BaseOptions(base);
        o.offscreen = true;
        const double start = WallSeconds();
        GameSession session(o);
        session.OnLevelReport = nullptr;
        if (!session.Boot()) return 1;
        Platform::Engine& engine = session.Engine();
        engine.Tick();  // the loading panel's first frame
        std::printf("start-up to the first frame of the loading panel: %.1f ms\n",
                    (WallSeconds() - start) * 1e3);
        // Play into level 1, then measure while it runs.
        engine.RunFor(6.0);
        const int frames = 300;
        double worst = 0.0, build = 0.0, submit = 0.0;
        const double cpu0 = ThreadCpuSeconds(), wall0 = WallSeconds();
        for (int i = 0; i < frames; ++i) {
            const double f0 = ThreadCpuSeconds();
            engine.Tick();
            worst = std::max(worst, ThreadCpuSeconds() - f0);
            const auto& stats = Platform::RenderService::Get().Stats();
            build += stats.buildMicroseconds;
            submit += stats.submitMicroseconds;
        }
        const double cpu = ThreadCpuSeconds() - cpu0, wall = WallSeconds() - wall0;
        std::printf(
            "offscreen frame of a running level with UI (%d frames): main-thread CPU %.2f ms/frame "
            "(worst %.2f ms), wall %.2f ms/frame; of which scene+UI build %.3f ms, GL submission %.3f ms "
            "(llvmpipe draws on the CPU)\n",
            frames, cpu / frames * 1e3, worst * 1e3, wall / frames * 1e3, build / frames * 1e-3,
            submit / frames * 1e-3);
    }
    {  // Whole processes, as a player starts the game: the first run of each fills the disk caches.
        fs::remove_all(base);
        fs::create_directories(base);
        std::printf("start-up of the launcher to its first frame, --offline:");
        for (const auto& [mode, runs] : {std::pair{"--headless", 21}, std::pair{"--offscreen", 11}}) {
            ProcessStartup({mode}, base, 1);
            const Startup s = ProcessStartup({mode}, base, runs);
            std::printf(" %s %.1f ms wall (median of %d, least %.1f ms), %.1f ms CPU;", mode + 2, s.wallMs,
                        runs, s.fastestMs, s.cpuMs);
        }
        std::printf(" CPU of every thread, llvmpipe's too\n");
    }
    fs::remove_all(base);
    return 0;
}
