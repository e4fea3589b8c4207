// The reporting half of the GM client killed (SIGKILL) at random moments while it plays and
// reports to a development server that fails a third of its requests and answers slowly,
// then started again over the same preference file, many times; a last run with a healthy
// server delivers everything.
//
// What the design allows across a kill, and what is checked after each one:
//  - play time the session stopwatch holds since its last store (a pause, a focus loss, the
//    30 s interval) is lost; every second stored before is delivered exactly once (the
//    server keeps a session key once, so a record sent again after a lost reply counts once);
//  - a finished progress step is never lost; a batch that was out when the process died is
//    sent again, so its records may reach the server twice;
//  - a level running at the kill is timed on from its last store on pause (persistence on).
//
// Processes: this test (no threads of its own at fork time) forks the server and each game
// run; a game run is this program's code on its own engine over the shared folder, reporting
// what it did through shared memory, which survives its kill.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "foundation/log/ZepLog.h"
#include "platform/config/Config.h"
#include "platform/core/JsonRecord.h"
#include "platform/device/Application.h"
#include "tests/gm/DevServerHelpers.h"
#include "tests/gm/ReportingHelpers.h"

using namespace ZephyrGM;
namespace fs = std::filesystem;

namespace {

constexpr int kKilledRuns = 16;
constexpr int kMaxLevels = 512;

/// What one game run did, as it last wrote it (one frame behind its kill at most).
/// Where a run kills itself, right after one step of the game (the frame goes no further);
/// runs without one are killed from outside at a random moment.
enum KillPoint : int {
    kFromOutside,
    kAfterStop,
    kAfterPause,
    kAfterFocusLoss,
    kAfterStart,
    kAfterAd,
    kKillPoints
};

struct RunReport {
    int killPoint;  // set before the run starts
    int killRound;
    std::atomic<int> initialized;
    double foreground;             // seconds of play: in the foreground, focused, measuring
    double foregroundAtLastStore;  // `foreground` when the stored play time last grew
    int stores;                    // times the stored play time grew
    int stops[2][kMaxLevels];      // StopProgress calls done, by status sent (0/1) and level
    int gameStartStops;
    int advancingStops;  // stops with status 1 or 2
};

struct Shared {
    RunReport runs[kKilledRuns + 1];
};

// --- The game run (in a child process) ------------------------------------------------------

/// Seconds of play stored on the device or delivered, as the run sees them: the stored
/// duration, the queued records and what left the queue (accepted by the server).
class StoredPlayWatch {
public:
    double Total() const {
        return _delivered + _queued +
               Platform::Prefs::Get().GetInt(ZepGmSessionReporting::SessionDurationKey);
    }
    void Update() {
        const std::string text =
            Platform::Prefs::Get().GetString(ZepGmSessionReporting::SentImpressionDataKey, "{}");
        if (text == _text) return;
        _text = text;
        std::map<std::string, int> now;
        for (const auto& r : ZepGmSessionReporting::ReadQueue()) now[r.Key] = r.Duration;
        for (const auto& [key, d] : _queue)
            if (!now.count(key)) _delivered += d;
        _queue = std::move(now);
        _queued = 0;
        for (const auto& [key, d] : _queue) _queued += d;
    }

private:
    std::string _text = "{}";
    std::map<std::string, int> _queue;
    double _delivered = 0, _queued = 0;
};

class GameRun {
public:
    GameRun(const fs::path& dir, int port, RunReport& report, uint32_t seed)
        : _report(report), _random(seed) {
        Platform::Application::SetDataDirectory(dir / "data");
        Platform::Application::SetReachabilityOverride(
            Platform::NetworkReachability::ReachableViaLocalAreaNetwork);
        Platform::Application::SetUrlOpener([](const std::string&) { return true; });
        ZephyrLog::ZepLog::SetIsDebugModeOn(true);
        (void)Platform::Config::LoadFromText(
            R"({"application": {"bundleIdentifier": "com.test.brawn", "version": "1.4"},
                "gm": {"trackerUrl": "http://127.0.0.1:)" +
            std::to_string(port) +
            R"(", "gameId": 77, "secretKey": "s3cr3t-k3y",
                       "gameSettings": {"persistentProgressEnabled": true}}})");
        Platform::Prefs::Install(Platform::PreferenceStore::Open(dir / "prefs.db"));
        _watch.Update();
        _lastStored = _watch.Total();
        _clock = std::make_shared<Platform::VirtualClock>();
        Platform::EngineOptions options;
        options.clock = _clock;
        _engine = std::make_unique<Platform::Engine>(options);
        Platform::GameObject::Create("GM")->AddComponent<ZepGmController>();
    }

    void Tick() {
        const bool measuring = _foreground && ZepGmControllerBase::IsInitialized();
        if (auto* web = _engine->TryGetService<Platform::WebService>(); web && web->InFlightCount() > 0)
            web->WaitForActivity(2);
        _engine->Tick();
        if (measuring) _report.foreground += 1.0 / 60;
        _watch.Update();
        const double stored = _watch.Total();
        if (stored > _lastStored + 0.5) {
            ++_report.stores;
            _report.foregroundAtLastStore = _report.foreground;
        }
        _lastStored = stored;
    }
    void Play(double seconds) {
        const double end = _engine->UnscaledTime() + seconds - 1e-9;
        while (_engine->UnscaledTime() < end) Tick();
    }
    /// Pause or focus changes: the stopwatch follows on the next frame.
    void SetForeground(bool paused, bool focused) {
        if (_paused != paused) _engine->PostApplicationPause(paused);
        if (_focused != focused) _engine->PostApplicationFocus(focused);
        _paused = paused;
        _focused = focused;
        Tick();  // delivered: that frame was still measured
        _foreground = !_paused && _focused;
    }

    bool WaitUntilReady() {
        for (int i = 0; i < 60 * 120 && !(ZepGm::IsInitialized() && ZepGmControllerBase::IsInitialized());
             ++i)
            Tick();
        Play(0.1);
        return ZepGm::IsInitialized();
    }

    /// One level with some of what a player does around it.
    void Round() {
        std::uniform_int_distribution<int> seconds(3, 45), coin(0, 3), outcome(0, 2);
        const bool gameStartPending = Platform::Prefs::Get().GetInt(ZepGmPlayerProgress::GameStartKey) != 1;
        const int level = ZepGmPlayerProgress::ProgressLevel();
        ZepGm::PlayerProgress()->StartProgress();
        if (gameStartPending) ++_report.gameStartStops;
        Step(kAfterStart);
        Play(seconds(_random));
        if (coin(_random) == 0 || Forced(kAfterPause)) {
            SetForeground(true, _focused);
            Step(kAfterPause);
            Play(seconds(_random));
            SetForeground(false, _focused);
        }
        Play(seconds(_random));
        const int status = outcome(_random);
        ZepGm::PlayerProgress()->StopProgress(status);
        if (level > 0 && level < kMaxLevels) ++_report.stops[status == 1 ? 1 : 0][level];
        if (status != 0) ++_report.advancingStops;
        Step(kAfterStop);
        ZepGm::Reporting()->SaveAdWatched(coin(_random) ? ZephyrUtils::AdFormat::RewardedVideo
                                                        : ZephyrUtils::AdFormat::Banner);
        Step(kAfterAd);
        if (coin(_random) == 1 || Forced(kAfterFocusLoss)) {
            SetForeground(_paused, false);
            Step(kAfterFocusLoss);
            Play(seconds(_random));
            SetForeground(_paused, true);
        }
        ++_round;
    }

    bool Delivered() {
        return Platform::Prefs::Get().GetString(ZepGmSessionReporting::SentImpressionDataKey, "{}") == "{}" &&
               Platform::Prefs::Get().GetString(ZepGmSessionReporting::UpdatedSessionDataKeysKey).empty() &&
               !Platform::Prefs::Get().HasKey(ZepGmPlayerProgress::PlayerProgressKey) &&
               Platform::Prefs::Get().GetInt(ZepGmSessionReporting::SessionDurationKey) == 0;
    }

private:
    bool Forced(KillPoint point) const { return _report.killPoint == point && _round == _report.killRound; }
    void Step(KillPoint point) {
        if (Forced(point)) kill(getpid(), SIGKILL);
    }

    RunReport& _report;
    int _round = 0;
    std::mt19937 _random;
    std::shared_ptr<Platform::VirtualClock> _clock;
    std::unique_ptr<Platform::Engine> _engine;
    StoredPlayWatch _watch;
    double _lastStored = 0;
    bool _paused = false, _focused = true, _foreground = true;
};

[[noreturn]] void RunGame(const fs::path& dir, int port, RunReport& report, uint32_t seed, bool last) {
    const std::string logFile = (dir / ("run-" + std::to_string(seed) + ".log")).string();
    if (FILE* out = std::freopen(logFile.c_str(), "w", stdout)) (void)out;
    if (FILE* err = std::freopen(logFile.c_str(), "a", stderr)) (void)err;
    GameRun run(dir, port, report, seed);
    if (!run.WaitUntilReady()) _exit(2);
    report.initialized.store(1);
    if (!last) {
        for (;;) run.Round();  // until killed
    }
    for (int i = 0; i < 3; ++i) run.Round();
    run.SetForeground(true, true);  // stores the last stretch
    for (int i = 0; i < 60 * 600 && !run.Delivered(); ++i) run.Tick();
    std::fflush(stdout);
    _exit(run.Delivered() ? 0 : 3);
}

// --- The server (in a child process) --------------------------------------------------------

struct ServerProcess {
    pid_t pid = 0;
    int port = 0;
    int stopPipe = -1;

    void Start(const fs::path& dir, bool faults, int wantedPort) {
        std::fflush(nullptr);
        int portPipe[2], stop[2];
        ASSERT_EQ(pipe(portPipe), 0);
        ASSERT_EQ(pipe(stop), 0);
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(portPipe[0]);
            close(stop[1]);
            GmDevServer::ServerOptions options = DevServer::Options(dir, /*https=*/false, wantedPort);
            if (faults) {
                options.faults.failStatus = 500;
                options.faults.failRate = 0.3;
                options.faults.delayMs = 20;
                options.faults.endpoints = {"updateSessionData", "updateSessionDataSuccess",
                                            "updatePlayerProgress"};
            }
            auto server = GmDevServer::Server::Start(options);
            const int got = server ? (*server)->Port() : -1;
            if (write(portPipe[1], &got, sizeof got) != sizeof got) _exit(1);
            char byte;
            while (read(stop[0], &byte, 1) < 0 && errno == EINTR) {
            }
            if (server) (*server)->Stop();
            _exit(0);
        }
        close(portPipe[1]);
        close(stop[0]);
        stopPipe = stop[1];
        ASSERT_EQ(read(portPipe[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
        close(portPipe[0]);
        ASSERT_GT(port, 0) << "the development server did not start";
    }
    void Stop() {
        if (pid <= 0) return;
        close(stopPipe);  // end of file: the child stops its server and exits
        int status = 0;
        waitpid(pid, &status, 0);
        pid = 0;
    }
};

int ThreadCount() {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// --- What the files say after a kill --------------------------------------------------------

struct Snapshot {
    std::map<std::string, long long> serverSessions;  // key -> seconds
    std::map<std::string, long long> queued;          // key -> seconds, on the device
    long long storedDuration = 0;
    std::map<std::string, long long> pendingProgress;  // name + status -> count, on the device
    int progressLevel = 1;

    long long Committed() const {
        long long sum = storedDuration;
        for (const auto& [key, d] : serverSessions) sum += d;
        for (const auto& [key, d] : queued)
            if (!serverSessions.count(key)) sum += d;
        return sum;
    }
};

Snapshot Read(const fs::path& dir, const fs::path& serverDb) {
    Snapshot s;
    if (fs::exists(serverDb))
        for (const auto& row : DevServer::Query(serverDb, "SELECT session_key, duration FROM sessions"))
            s.serverSessions[row[0]] = std::stoll(row[1]);
    auto previous = Platform::Prefs::Install(Platform::PreferenceStore::Open(dir / "prefs.db"));
    for (const auto& record : ZepGmSessionReporting::ReadQueue()) s.queued[record.Key] = record.Duration;
    s.storedDuration = Platform::Prefs::Get().GetInt(ZepGmSessionReporting::SessionDurationKey);
    s.progressLevel = ZepGmPlayerProgress::ProgressLevel();
    if (Platform::Prefs::Get().HasKey(ZepGmPlayerProgress::PlayerProgressKey)) {
        PlayerProgressMap pending;
        (void)Platform::FromJsonOverwrite(
            Platform::Prefs::Get().GetString(ZepGmPlayerProgress::PlayerProgressKey), pending);
        for (const auto& [key, record] : pending) s.pendingProgress[key] += record.stepCount;
    }
    Platform::Prefs::Install(std::move(previous));
    return s;
}

std::string StepKey(int status, int level) {
    return ZepGmPlayerProgress::LevelStepName(level) + std::to_string(status);
}

TEST(ReportingKill, KilledAtRandomMomentsItLosesOnlyWhatTheDesignAllows) {
    ASSERT_EQ(ThreadCount(), 1) << "fork needs a process without other threads";
    TestSupport::TempDir dir("brawn-kill");
    auto* shared = static_cast<Shared*>(
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(shared, MAP_FAILED);
    new (shared) Shared{};
    const uint32_t seed = 20260101;
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> killAfterMs(10, 500);

    ServerProcess server;
    server.Start(dir.Path(), /*faults=*/true, 0);
    const fs::path serverDb = dir.Path() / "data" / "reports.sqlite";

    Snapshot before;
    std::set<std::string> keysSeen;
    std::map<std::string, long long> pendingAtKills;
    double lostSeconds = 0;
    for (int run = 0; run <= kKilledRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run) + " (seed " + std::to_string(seed) + ")");
        const bool last = run == kKilledRuns;
        if (last) {
            server.Stop();
            server.Start(dir.Path(), /*faults=*/false, server.port);
        }
        RunReport& report = shared->runs[run];
        // Every other run dies right after a chosen step, each kind of step in turn.
        report.killPoint = last || run % 2 == 0 ? kFromOutside : 1 + (run / 2) % (kKillPoints - 1);
        report.killRound = std::uniform_int_distribution<int>(0, 2)(random);
        std::fflush(nullptr);  // a child must not write this process's buffered output again
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) RunGame(dir.Path(), server.port, report, seed + run, last);

        int status = 0;
        if (!last) {
            for (int i = 0; i < 20000 && !report.initialized.load(); ++i) {
                if (waitpid(child, &status, WNOHANG) == child) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ASSERT_TRUE(report.initialized.load()) << "the run did not start";
            if (report.killPoint == kFromOutside) {
                std::this_thread::sleep_for(std::chrono::milliseconds(killAfterMs(random)));
            } else {
                for (int i = 0; i < 10000 && waitpid(child, &status, WNOHANG) == 0; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            kill(child, SIGKILL);  // a run that is already gone is only reaped
            waitpid(child, &status, 0);
            ASSERT_TRUE(WIFSIGNALED(status));
        } else {
            waitpid(child, &status, 0);
            ASSERT_TRUE(WIFEXITED(status)) << "the last run died";
            ASSERT_EQ(WEXITSTATUS(status), 0) << "the last run did not deliver everything";
        }

        const Snapshot after = Read(dir.Path(), serverDb);
        const long long delta = after.Committed() - before.Committed();
        const double slack = 0.55 * (report.stores + 1) + 0.1;
        EXPECT_LE(delta, report.foreground + slack) << "play time counted twice";
        EXPECT_GE(delta, report.foregroundAtLastStore - slack) << "stored play time lost";
        lostSeconds += report.foreground - static_cast<double>(delta);
        for (const auto& [key, d] : after.queued) keysSeen.insert(key);
        for (const auto& [key, d] : after.serverSessions) keysSeen.insert(key);
        for (const auto& [key, count] : after.pendingProgress) pendingAtKills[key] += count;
        static const char* const kPoints[] = {"at a random moment", "after a stop",  "after a pause",
                                              "after a focus loss", "after a start", "after an ad"};
        std::printf(
            "run %2d killed %-18s: played %6.1f s, stored %5lld s, last store at %6.1f s, %3d stores; "
            "queued %zu, pending progress %zu\n",
            run, last ? "(last run)" : kPoints[report.killPoint], report.foreground, delta,
            report.foregroundAtLastStore, report.stores, after.queued.size(), after.pendingProgress.size());
        before = after;
    }
    server.Stop();

    // Everything delivered once: every key ever queued is on the server, each confirmed.
    const Snapshot final = Read(dir.Path(), serverDb);
    EXPECT_TRUE(final.queued.empty());
    EXPECT_EQ(final.storedDuration, 0);
    for (const auto& key : keysSeen)
        EXPECT_TRUE(final.serverSessions.count(key)) << key << " never reached the server";
    EXPECT_EQ(DevServer::Number(serverDb, "SELECT COUNT(*) FROM sessions WHERE confirmed_at IS NULL"), 0);
    EXPECT_EQ(DevServer::Number(serverDb, "SELECT COUNT(DISTINCT player_id) FROM sessions"), 1);

    // Progress: nothing finished is lost; repeats only of what was out at a kill.
    std::map<std::string, long long> done, stored;
    int gameStarts = 0, advancing = 0;
    for (const RunReport& r : shared->runs) {
        gameStarts += r.gameStartStops;
        advancing += r.advancingStops;
        for (int status = 0; status < 2; ++status)
            for (int level = 1; level < kMaxLevels; ++level)
                if (r.stops[status][level]) done[StepKey(status, level)] += r.stops[status][level];
    }
    if (gameStarts) done["GameStart1"] = gameStarts;
    for (const auto& row : DevServer::Query(
             serverDb,
             "SELECT step_name || status, SUM(step_count) FROM progress GROUP BY step_name, status"))
        stored[row[0]] = std::stoll(row[1]);
    long long repeated = 0;
    for (const auto& [key, count] : done) {
        EXPECT_GE(stored[key], count) << key << ": a finished step was lost";
        // A step finished in the frame of a kill is on the device (pending) but not yet in
        // the run's report, so it is covered by the pending count too.
        EXPECT_LE(stored[key], count + pendingAtKills[key]) << key << ": repeated beyond what was out";
    }
    for (const auto& [key, count] : stored) {
        if (!done.count(key)) {
            EXPECT_LE(count, pendingAtKills[key]) << key << ": never finished, yet stored";
        }
        repeated += count - (done.count(key) ? done[key] : 0);
    }
    EXPECT_GE(final.progressLevel - 1, advancing);
    EXPECT_LE(final.progressLevel - 1, advancing + kKilledRuns);
    std::printf(
        "sessions: %zu records, %lld s on the server, %.1f s of play lost at kills; "
        "progress: %zu kinds, %lld records repeated (allowed: those out at a kill)\n",
        final.serverSessions.size(), final.Committed(), lostSeconds, stored.size(), repeated);
    munmap(shared, sizeof(Shared));
}

}  // namespace
