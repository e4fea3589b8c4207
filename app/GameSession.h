#pragma once
// One run of the game as the launcher starts it: the engine with its clock and window, the
// saved game, the configuration, the scene, and (when asked) the bot. Tests boot the real
// game through it too.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Options.h"

namespace Platform {
class Engine;
class SessionReplayer;
struct Recording;
}  // namespace Platform

namespace Brawnfield::App {

/// What one played level came to, as the headless run prints it.
struct LevelReport {
    int level = 0;     // the player level it was played at
    std::string name;  // its template name
    bool success = false;
    int coinsEarned = 0;     // currency credited while the level and its game-over panel ran
    int currency = 0;        // currency after the level
    double playSeconds = 0;  // game time from the level's start to the end of its game-over panel
    double runSeconds = 0;   // game time from the level's start to its end (before the game-over panel)
    int stackReached = 0;    // the most items the player's stack held at once
    int head = 0, arms = 0, legs = 0, butt = 0;  // body-part levels when the level ended
    std::string ending;  // where the run ended: "finish", the last gate reached ("X4"), or ""
    uint64_t seed = 0;   // the run's random seed: --seed with it replays the run
};

/// The balance run's closing table: how many levels were won, then a row per level (result, where
/// it ended, time to its end, stack peak, body levels at the end, coins).
std::string SummaryTable(const std::vector<LevelReport>& reports, float botSkill);

/// The line the headless run prints for a level (no newline).
std::string LevelLine(const LevelReport& report);

/// Whether a window can be opened here (a display server, or an explicit SDL video driver).
bool DisplayAvailable();

class GameSession {
public:
    explicit GameSession(Options options);
    ~GameSession();
    GameSession(const GameSession&) = delete;
    GameSession& operator=(const GameSession&) = delete;

    /// Builds everything and loads the scene; false, with the reason on stderr, when the game
    /// cannot start.
    bool Boot();
    /// Plays until the player quits, the level count (--levels) is reached or the frame count
    /// (--frames) runs out; writes the screenshot when asked. A replay plays its recorded frames
    /// and prints the state hash (and, with --verify, where the run diverged). Returns the exit
    /// code: 1 when a run without a window found no level it could load (a window shows the
    /// reason instead), or the recording could not be completed; 3 when a verified replay diverged.
    int Run();
    /// Plays frames until `levels` more levels have ended or `maxSeconds` of game time pass.
    bool PlayLevels(int levels, double maxSeconds);

    Platform::Engine& Engine();
    const Options& GetOptions() const { return _options; }
    const std::vector<LevelReport>& Reports() const { return _reports; }
    /// The random seed of this run (--seed, else drawn from the system's entropy at Boot).
    uint64_t Seed() const { return _seed; }
    /// Called for every finished level (prints a line unless replaced).
    std::function<void(const LevelReport&)> OnLevelReport;

    /// With --record: writes the end of the recording (the session's end does it too). False,
    /// with the reason on stderr, when the file could not be completed.
    bool FinishRecording();
    /// With --replay, once booted: the replay; null otherwise.
    Platform::SessionReplayer* Replay() const { return _replayer; }
    /// The saved game's folder, once booted (a replay's own folder is removed with the session
    /// unless --data-dir named it).
    const std::filesystem::path& DataDirectory() const { return _dataDir; }

private:
    void WatchLevels();
    bool ReadReplay();
    bool MakeReplayFolder();
    bool RestoreStartState();
    bool StartRecording();
    int RunReplay();
    /// The sound: a recorder (--record-audio), a device, or silence on a virtual clock.
    bool InstallAudio(bool virtualClock);

    Options _options;
    std::unique_ptr<Platform::Engine> _engine;
    std::vector<LevelReport> _reports;
    LevelReport _current;
    double _levelStartedAt = 0.0;
    int _currencyAtStart = 0;
    uint64_t _seed = 0;
    bool _booted = false;
    int _exitCode = 0;
    std::optional<std::filesystem::path> _previousResources;  // restored when the session ends
    std::filesystem::path _dataDir;
    bool _ownsDataDir = false;  // a temporary replay folder, removed at the end
    std::shared_ptr<const Platform::Recording> _recording;
    Platform::SessionReplayer* _replayer = nullptr;
    bool _recordingFinished = false;
    bool _configAccepted = false;  // the user's configuration file is in force
};

}  // namespace Brawnfield::App
