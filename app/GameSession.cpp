/*
 * Runs the game from launch options to an exit code. Boot assembles clock, engine, saved game,
 * settings, services and scene in that order; Run then ticks the engine until it quits or the
 * frame limit is reached. Event handlers set up by WatchLevels fill one current report and append
 * it to a list, which feeds the level limit, PlayLevels and the closing table. In a replay the
 * recorded start state takes the place of the seed, scene, level and bot options, and Run hands
 * over to RunReplay. Run and PlayLevels dereference pointers that Boot sets, so Boot must have
 * succeeded first.
 */
#include "app/GameSession.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "analytics/ZepFacebookController.h"
#include "foundation/log/ZepLog.h"
#include "gameplay/bot/AutoPlayer.h"
#include "gameplay/data/PlayerData.h"
#include "gameplay/debug/DebugOptions.h"
#include "gameplay/debug/GameStateHash.h"
#include "gameplay/debug/JenkinsBuffer.h"
#include "gameplay/feedback/GameSounds.h"
#include "gameplay/finish/FinisherBehaviour.h"
#include "gameplay/flow/GameBoot.h"
#include "gameplay/flow/InGameController.h"
#include "gameplay/level/LevelBehaviour.h"
#include "gameplay/pickups/StackController.h"
#include "gameplay/player/PlayerBehaviour.h"
#include "gameplay/player/PlayerUpgradeBehaviour.h"
#include "gameplay/sector/SectorEndBehaviour.h"
#include "gameplay/stats/PlayerStats.h"
#include "gm/ZepGmControllerBase.h"
#include "platform/audio/Audio.h"
#include "platform/config/Config.h"
#include "platform/core/Console.h"
#include "platform/core/Engine.h"
#include "platform/core/Format.h"
#include "platform/core/ProcessState.h"
#include "platform/core/Template.h"
#include "platform/core/Time.h"
#include "platform/debug/DebugPanel.h"
#include "platform/device/Application.h"
#include "platform/prefs/PreferenceStore.h"
#include "platform/prefs/ProtectedPreferences.h"
#include "platform/render/RenderService.h"
#include "platform/replay/SessionRecorder.h"
#include "platform/replay/SessionReplayer.h"
#include "platform/replay/StartState.h"

namespace Brawnfield::App {

namespace {
bool EnvSet(const char* name) {
    const char* v = std::getenv(name);
    // A variable that is set but empty counts as not set.
    return v && *v;
}

uint64_t EntropySeed() {
    std::random_device entropy;
    // Two draws fill the 64 bits: the first is shifted into the upper half, the second is XORed
    // into the lower half, which the shift left at zero.
    return (static_cast<uint64_t>(entropy()) << 32) ^ entropy();
}
}  // namespace

std::string SummaryTable(const std::vector<LevelReport>& reports, float botSkill) {
    int won = 0;
    // Four is the length of the heading "name", so the column is never narrower than its title,
    // even with no reports.
    size_t nameWidth = 4;
    for (const LevelReport& r : reports) {
        won += r.success ? 1 : 0;
        nameWidth = std::max(nameWidth, r.name.size());
    }
    const int width = static_cast<int>(nameWidth);
    char line[256];
    std::snprintf(line, sizeof line, "Balance run, bot skill %.2f: %d of %zu levels won\n",
                  static_cast<double>(botSkill), won, reports.size());
    std::string out = line;
    // "%-*s" takes its width from the arguments, so heading and rows share the width of the
    // longest name. The other widths must match the row format below: "time" gets 7 because a row
    // prints five characters of number and two of " s".
    std::snprintf(line, sizeof line, "%5s  %-*s  %-6s  %-6s  %7s  %5s  %4s %4s %4s %4s  %6s\n", "level",
                  width, "name", "result", "ended", "time", "stack", "head", "arms", "legs", "butt", "coins");
    out += line;
    for (const LevelReport& r : reports) {
        // Where the run ended: the finish line, the finale's last gate, or on the way.
        const std::string ended = r.ending.empty() ? "-" : r.ending;
        std::snprintf(line, sizeof line, "%5d  %-*s  %-6s  %-6s  %5.1f s  %5d  %4d %4d %4d %4d  %+6d\n",
                      r.level, width, r.name.c_str(), r.success ? "won" : "lost", ended.c_str(), r.runSeconds,
                      r.stackReached, r.head, r.arms, r.legs, r.butt, r.coinsEarned);
        out += line;
    }
    return out;
}

std::string LevelLine(const LevelReport& r) {
    // An empty ending reads "on the way", "finish" reads "at the finish line", and a gate such as
    // "X4" reads "at X4".
    const std::string ended = r.ending.empty()       ? "on the way"
                              : r.ending == "finish" ? "at the finish line"
                                                     : "at " + r.ending;
    const char* pattern =
        "Level %d (%s): %s, +%d coins, currency %d, played %.1f s, stack %d, head %d arms %d legs %d "
        "butt %d, ended %s, seed %" PRIu64;
    // Called twice with the same arguments: first with a null buffer of size 0, where snprintf
    // writes nothing and returns the length needed, then with a string of just that length.
    auto print = [&](char* out, size_t size) {
        return std::snprintf(out, size, pattern, r.level, r.name.c_str(), r.success ? "won" : "lost",
                             r.coinsEarned, r.currency, r.playSeconds, r.stackReached, r.head, r.arms, r.legs,
                             r.butt, ended.c_str(), r.seed);
    };
    // snprintf returns a negative number on failure; clamping it to 0 gives an empty line instead
    // of a huge size.
    std::string line(static_cast<size_t>(std::max(0, print(nullptr, 0))), '\0');
    // The extra one is for snprintf's terminator, which lands on the string's own terminating
    // null. Without it the last character of the line would be cut off.
    print(line.data(), line.size() + 1);
    return line;
}

// Looks at the environment alone and opens no connection, so a variable that names a dead display
// still gives true.
bool DisplayAvailable() {
    return EnvSet("DISPLAY") || EnvSet("WAYLAND_DISPLAY") || EnvSet("SDL_VIDEODRIVER");
}

GameSession::GameSession(Options options) : _options(std::move(options)) {
    OnLevelReport = [](const LevelReport& r) {
        std::printf("%s\n", LevelLine(r).c_str());
        // Output to a pipe or a file is buffered in blocks; the flush lets each level's line
        // appear as soon as the level ends.
        std::fflush(stdout);
    };
}

GameSession::~GameSession() {
    // Must come before the engine is destroyed, because the recorder is one of the engine's
    // services. A destructor cannot return the result, but a failure has already been printed on
    // stderr.
    if (_booted) (void)FinishRecording();
    _engine.reset();
    if (_booted) {
        Platform::ResetProcessState();
    }
    // A later session in this process finds its resources where it would have without this one.
    if (_previousResources) Platform::Resources::SetRoot(*_previousResources);
    // Set only for a temporary folder made by MakeReplayFolder, so a folder named by --data-dir or
    // the player's own is never deleted. The error code overload keeps a failed removal from
    // throwing out of the destructor.
    if (_ownsDataDir) {
        std::error_code ec;
        std::filesystem::remove_all(_dataDir, ec);
    }
}

Platform::Engine& GameSession::Engine() { return *_engine; }

bool GameSession::ReadReplay() {
    auto read = Platform::ReadRecording(_options.replay, _options.partial);
    if (!read) {
        std::string hint;
        if (!_options.partial) {
            // This second, tolerant read serves the error message alone: it tells how many frames
            // --partial could play. Its recording is dropped and the method still fails.
            if (auto partial = Platform::ReadRecording(_options.replay, true))
                hint = "; --partial replays the " + std::to_string(partial->frameCount) + " frames it holds";
        }
        std::fprintf(stderr, "brawnfield: %s%s\n", read.ErrorMessage().c_str(), hint.c_str());
        return false;
    }
    // Shared and const because the replayer service gets the same recording, while this session
    // goes on reading the start state and frame count from it.
    _recording = std::make_shared<const Platform::Recording>(std::move(*read));
    if (!_recording->finished)
        std::fprintf(stderr,
                     "brawnfield: %s stops after frame %" PRIu64
                     " without its end; replaying the frames it holds\n",
                     _options.replay.c_str(), _recording->frameCount);
    const std::string& revision = _recording->start.revision;
    // A different build is only a warning; the replay goes ahead.
    if (revision != JenkinsBuffer::Revision)
        std::fprintf(
            stderr,
            "brawnfield: %s was recorded by build %s, this is build %s: the replay may go another way\n",
            _options.replay.c_str(), revision.c_str(), JenkinsBuffer::Revision);
    return true;
}

// A replay's saved game starts as the recorded one did, in a folder of its own: never the
// player's, never one that holds anything.
bool GameSession::MakeReplayFolder() {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (_options.dataDir.empty()) {
        std::string pattern = (fs::temp_directory_path(ec) / "brawnfield-replay-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so the pattern afterwards holds the name
        // of the folder it made.
        if (!mkdtemp(pattern.data())) {
            std::fprintf(stderr, "brawnfield: cannot make a folder for the replay's saved game: %s\n",
                         std::strerror(errno));
            return false;
        }
        _dataDir = pattern;
        _ownsDataDir = true;
        return true;
    }
    _dataDir = fs::absolute(_options.dataDir, ec);
    // Both paths are made canonical before they are compared, so a symbolic link or a ".." cannot
    // make the player's folder look like another one. The weak form also accepts a path whose last
    // parts do not exist yet.
    const fs::path players =
        fs::weakly_canonical(Platform::Application::DefaultDataDirectory(BRAWN_PRODUCT_NAME, false), ec);
    const fs::path chosen = fs::weakly_canonical(_dataDir, ec);
    // Neither the player's folder nor one inside it.
    if (std::mismatch(players.begin(), players.end(), chosen.begin(), chosen.end()).first == players.end()) {
        std::fprintf(stderr,
                     "brawnfield: a replay never uses the player's own data folder (%s) nor one in it; give "
                     "--data-dir an "
                     "empty folder, or leave it out for a temporary one\n",
                     players.c_str());
        return false;
    }
    if (fs::exists(_dataDir, ec) && !fs::is_empty(_dataDir, ec)) {
        std::fprintf(
            stderr,
            "brawnfield: the replay's data folder %s is not empty; a replay starts from the recorded "
            "saved game alone (give an empty or new folder)\n",
            _dataDir.c_str());
        return false;
    }
    // Created only after both checks, so a refused choice leaves no new folder behind.
    fs::create_directories(_dataDir, ec);
    if (ec) {
        std::fprintf(stderr, "brawnfield: cannot use the data folder %s: %s\n", _dataDir.c_str(),
                     ec.message().c_str());
        return false;
    }
    return true;
}

// Fills the fresh data folder from the recording: preferences first, then the device id, the data
// files and the settings. Boot calls it after the folder is chosen and the configuration is
// loaded, since it writes into the one and merges over the other.
bool GameSession::RestoreStartState() {
    const Platform::StartState& start = _recording->start;
    auto store = Platform::PreferenceStore::Open(_dataDir / "prefs.sqlite");
    {
        Platform::ProtectedPreferences checks(*store, HalStats::PlayerStats::SecretFile(store->File()));
        Platform::RestorePreferences(start.preferences, *store, checks);
    }
    Platform::Prefs::Install(std::move(store));
    // A recording without a device id skips this step. An id that cannot be stored ends the boot,
    // unlike refused settings further down.
    if (!start.deviceId.empty() && !Platform::SystemInfo::SetDeviceUniqueIdentifier(start.deviceId)) {
        std::fprintf(stderr, "brawnfield: cannot restore the recorded device id in %s\n", _dataDir.c_str());
        return false;
    }
    for (const Platform::DataFile& file : start.files) {
        std::ofstream out(_dataDir / file.name, std::ios::binary | std::ios::trunc);
        if (!out.write(file.bytes.data(), static_cast<std::streamsize>(file.bytes.size()))) {
            std::fprintf(stderr, "brawnfield: cannot restore %s in %s\n", file.name.c_str(),
                         _dataDir.c_str());
            return false;
        }
    }
    // Refused settings are reported but do not stop the replay, so the method still returns true.
    if (auto merged = Platform::Config::Merge(start.configOverrides, ZephyrGM::ZepGmSettings::ConfigProblem);
        !merged)
        std::fprintf(stderr, "brawnfield: the recorded settings: %s (playing with the shipped ones)\n",
                     merged.ErrorMessage().c_str());
    return true;
}

// Takes the snapshot a replay starts from, so it has to run when the saved game and the settings
// are in place but before the scene loads and play can change them. It reads the clock and
// installs the recorder, and therefore needs the engine as well.
bool GameSession::StartRecording() {
    Platform::StartState start;
    start.revision = JenkinsBuffer::Revision;
    start.seed = _seed;
    start.utcStartMicros = _engine->GetClock().UtcMicroseconds();
    start.autoplay = _options.autoplay;
    start.botSkill = _options.botSkill;
    start.offline = _options.offline;
    start.deviceId = Platform::SystemInfo::DeviceUniqueIdentifier();
    start.scene = _options.scene;
    start.level = _options.level;
    if (!_options.configFile.empty() && _configAccepted) {  // a refused file changed nothing
        std::ifstream in(_options.configFile, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        start.configOverrides = Platform::ConfigWithoutSecrets(text.str());
    }
    // The attribution the desktop SDK reads, when it lives in the data folder.
    const std::filesystem::path attribution =
        Platform::Config::GetString("sdk.appsFlyer.desktopAttributionFile");
    // True for a bare file name such as "a.json", false for "sub/a.json". Only the name is stored
    // with the bytes, and RestoreStartState writes the file directly into the replay's folder.
    if (!attribution.empty() && attribution.relative_path() == attribution.filename()) {
        std::ifstream in(_dataDir / attribution, std::ios::binary);
        // A file that cannot be opened is no error; the recording simply goes without it.
        if (in) {
            std::stringstream bytes;
            bytes << in.rdbuf();
            start.files.push_back({attribution.filename().string(), bytes.str()});
        }
    }
    Platform::PreferenceStore& prefs = Platform::Prefs::Get();
    const Platform::ProtectedPreferences checks(prefs, HalStats::PlayerStats::SecretFile(prefs.File()));
    start.preferences = Platform::CapturePreferences(prefs, &checks);

    // Uses the same GameStateHash that Boot hands to the replayer. The two must stay the same
    // function, or the hashes of a replay could not be compared with the recorded ones.
    auto recorder = Platform::SessionRecorder::Create(_options.record, start, GameStateHash);
    if (!recorder) {
        std::fprintf(stderr, "brawnfield: %s\n", recorder.ErrorMessage().c_str());
        return false;
    }
    // The engine owns the recorder from here on; FinishRecording looks it up there.
    _engine->InstallService(std::move(*recorder));
    return true;
}

bool GameSession::FinishRecording() {
    // With nothing to finish the answer is true: no --record, already finished, or no engine yet.
    // That lets Run, a caller and the destructor each call this, with the first call doing the
    // work.
    if (_options.record.empty() || _recordingFinished || !_engine) return true;
    auto* recorder = _engine->TryGetService<Platform::SessionRecorder>();
    if (!recorder) return true;
    // Set before the attempt, so a failure is reported once: the destructor's later call returns
    // at once and does not try to finish the file again.
    _recordingFinished = true;
    const auto finished = recorder->Finish();
    if (!finished) {
        std::fprintf(stderr, "brawnfield: %s\n", finished.ErrorMessage().c_str());
        return false;
    }
    Platform::Console::Log("Recorded " + std::to_string(recorder->FramesRecorded()) + " frames to " +
                           _options.record);
    return true;
}

// A step that fails returns false and leaves what was built so far in place; the destructor undoes
// it.
bool GameSession::Boot() {
    const bool replaying = !_options.replay.empty();
    const bool recording = !_options.record.empty();
    // A replay reads its whole file first: a damaged one is refused before anything is written.
    if (replaying && !ReadReplay()) return false;
    // Asking for a screenshot implies an offscreen run, even without --offscreen.
    const bool offscreen = !_options.screenshot.empty() || _options.offscreen;
    // Stands for a run without a window, not for the clock's type: a recorded or replayed window
    // gets a VirtualClock below although this is false.
    const bool virtualClock = _options.headless || offscreen;
    const bool windowed = !_options.headless && !offscreen;

    // The framework logger writes only in debug mode; below warning its lines are wanted.
    ZephyrLog::ZepLog::SetIsDebugModeOn(_options.logLevel <= Platform::LogLevel::Info);
    Platform::Console::SetLevel(_options.logLevel);
    if (!_options.resources.empty()) {
        _previousResources = Platform::Resources::Root();
        Platform::Resources::SetRoot(_options.resources);
    }
    Platform::Console::Log("Resources: " + Platform::Resources::Root().string());

    // A headless or offscreen run that replays nothing matches none of the branches below and
    // keeps the default clock of EngineOptions.
    Platform::EngineOptions engineOptions;
    // Recorded and replayed runs are on a virtual clock, in a window driven by the wall clock:
    // every frame's length is then one number that the recording keeps.
    if (replaying)
        engineOptions.clock = std::make_shared<Platform::VirtualClock>(_recording->start.utcStartMicros);
    else if (recording && windowed)
        engineOptions.clock =
            std::make_shared<Platform::VirtualClock>(Platform::RealClock().UtcMicroseconds());
    else if (!virtualClock)
        engineOptions.clock = std::make_shared<Platform::RealClock>();
    // The recorded seed wins over --seed, and --seed over a random one. The separate hasSeed flag
    // lets 0 be asked for as a seed. The same value goes to the engine, the bot, the level reports
    // and the recording.
    _seed = replaying ? _recording->start.seed : _options.hasSeed ? _options.seed : EntropySeed();
    engineOptions.randomSeed = _seed;
    _engine = std::make_unique<Platform::Engine>(engineOptions);
    // Set as soon as the engine exists rather than at the end of Boot, so the destructor also
    // resets the process state when a later step fails.
    _booted = true;
    Platform::ResetProcessState();

    // The saved game.
    Platform::Application::SetProductName(BRAWN_PRODUCT_NAME);
    if (replaying) {
        if (!MakeReplayFolder()) return false;
    } else {
        // Without --data-dir an ordinary run uses the player's own folder, which MakeReplayFolder
        // refuses for a replay.
        _dataDir = _options.dataDir.empty() ? Platform::Application::DefaultDataDirectory(BRAWN_PRODUCT_NAME)
                                            : std::filesystem::path(_options.dataDir);
        std::error_code ec;
        std::filesystem::create_directories(_dataDir, ec);
        if (ec) {
            std::fprintf(stderr, "brawnfield: cannot use the data folder %s: %s\n", _dataDir.c_str(),
                         ec.message().c_str());
            return false;
        }
    }
    Platform::Application::SetDataDirectory(_dataDir);
    // In a replay RestoreStartState opens and installs the store itself, after putting the
    // recorded preferences into it.
    if (!replaying) Platform::Prefs::Install(Platform::PreferenceStore::Open(_dataDir / "prefs.sqlite"));

    // Settings: the shipped file, then the user's own keys over it. A refused user file has
    // said so in one line and left the shipped settings in force.
    Platform::Config::Reset();
    // The outcome is kept because StartRecording copies the user's file into the recording only if
    // it was accepted.
    _configAccepted =
        Platform::Config::Load(_options.configFile, ZephyrGM::ZepGmSettings::ConfigProblem).Ok();
    // Has to follow Load: the recorded overrides are merged over the settings that are in force by
    // then.
    if (replaying && !RestoreStartState()) return false;
    if (_options.offline)
        Platform::Application::SetReachabilityOverride(Platform::NetworkReachability::NotReachable);

    Platform::RenderOptions render;
    // Headless wins when it is combined with a screenshot or --offscreen.
    render.mode = _options.headless ? Platform::WindowMode::Headless
                  : offscreen       ? Platform::WindowMode::Offscreen
                                    : Platform::WindowMode::Windowed;
    render.title = BRAWN_PRODUCT_NAME;
    // The recorded size comes before --window options, and only the first recorded screen is used
    // to open the window. A recording that holds no screen falls through to the options.
    if (replaying && !_recording->screens.empty()) {
        // The recorded screen, pixel for pixel.
        const Platform::ScreenState& screen = _recording->screens.front().value;
        render.width = screen.width;
        render.height = screen.height;
        render.defaultDpi = screen.dpi;
        render.highDpi = false;
        render.resizable = false;
    } else if (_options.windowWidth > 0) {
        render.width = _options.windowWidth;
        render.height = _options.windowHeight;
    } else {
        render.fitToDisplay = true;  // the default size only gives the phone's shape
    }
    _engine->InstallService(Platform::RenderService::Create(render));
    // Only a window is held to 60 frames a second; runs without one get no target here.
    if (!virtualClock) _engine->SetTargetFrameRate(60);
    if (!InstallAudio(virtualClock)) return false;
    if (replaying) {
        // The engine owns the replayer; the pointer kept here is valid only as long as the engine
        // lives. Run takes it being set as the sign to play a replay.
        _replayer =
            &_engine->InstallService(std::make_unique<Platform::SessionReplayer>(_recording, GameStateHash));
        if (windowed)
            _engine->InstallService(
                std::make_unique<Platform::RealTimeFrames>(Platform::RealTimeFrames::Mode::Follow));
    } else if (recording) {
        // The last point at which the state is still untouched by the game: the scene loads
        // further down.
        if (!StartRecording()) return false;
        if (windowed)
            _engine->InstallService(
                std::make_unique<Platform::RealTimeFrames>(Platform::RealTimeFrames::Mode::Measure));
    }

    RegisterGameComponents();
    // Subscribed before the scene loads, so an event raised while it loads already finds its
    // handler.
    WatchLevels();
    const std::string& chosen = replaying ? _recording->start.scene : _options.scene;
    const std::string scene = chosen.empty() ? "Scenes/Main" : chosen;
    if (!Platform::Resources::LoadScene(scene)) {
        std::fprintf(stderr, "brawnfield: the scene %s could not be loaded (see the error above)\n",
                     scene.c_str());
        return false;
    }
    const std::string& level = replaying ? _recording->start.level : _options.level;
    // A level "3" is looked up as the template Levels/Level_3. The template is checked before the
    // controller, so a wrong --level names its path even in a scene that has no controller.
    if (!level.empty()) {
        InGameController* inGame = InGameController::Instance();
        const std::string path = "Levels/Level_" + level;
        if (!Platform::Resources::TemplateExists(path)) {
            std::fprintf(stderr, "brawnfield: --level %s: there is no %s.json under %s\n", level.c_str(),
                         path.c_str(), Platform::Resources::Root().c_str());
            return false;
        }
        if (!inGame) {
            std::fprintf(stderr, "brawnfield: --level: the scene %s has no InGameController\n",
                         scene.c_str());
            return false;
        }
        inGame->SetLevels({level});
    }
    // The application has loaded: the social SDK starts now, once per run.
    ZephyrAnalytics::ZepFacebookController::Initialize();
    // The debug panel over the game, its options tab filled (the audio state after the game's own).
    DebugOptions::OnStartup();
    GameSounds::StartMusic();
    Platform::DebugPanel::Get().SetVisible(_options.debugPanel);
    // A replayed bot plays as it did; what it touches is replaced by what it touched then.
    if (replaying ? _recording->start.autoplay : _options.autoplay) {
        Platform::GameObject* bot = Platform::GameObject::Create("AutoPlayer");
        // Keeps the bot alive when another scene is loaded.
        bot->DontDestroyOnLoad();
        auto* player = bot->AddComponent<AutoPlayer>();
        player->Skill = replaying ? _recording->start.botSkill : _options.botSkill;
        // The bot shares the run's seed, so a run started again with that seed gives it the same
        // one.
        player->Seed = _seed;
    }
    return true;
}

bool GameSession::InstallAudio(bool virtualClock) {
    Platform::AudioSettings audio = Platform::AudioSettings::FromConfig();
    if (_options.mute) audio.muted = true;
    // Comes before the clock check, so a headless or offscreen run can record its sound too. Mute
    // is already in the settings and reaches all three services.
    if (!_options.recordAudio.empty()) {
        auto recorder = Platform::AudioService::OpenRecorder(_options.recordAudio, audio);
        if (!recorder) {
            std::fprintf(stderr, "brawnfield: --record-audio: %s\n", recorder.ErrorMessage().c_str());
            return false;
        }
        _engine->InstallService(std::move(*recorder));
    } else if (virtualClock) {
        // A virtual clock runs far ahead of any sound card: headless and offscreen runs are silent.
        _engine->InstallService(std::make_unique<Platform::AudioService>(audio));
    } else {
        _engine->InstallService(Platform::AudioService::OpenDevice(audio));
    }
    return true;
}

// One report is filled across several events: GameStarted clears it, the finish line or a gate
// sets the ending, CompleteCalled adds the run time and the body, and GameEnded closes and stores
// it. The handlers capture this, so the session must stay alive for as long as these events can be
// raised.
void GameSession::WatchLevels() {
    InGameController::GameStarted().Subscribe([this] {
        // A fresh report, so an ending or a run time from the level before cannot show up in this
        // one.
        _current = LevelReport{};
        _current.level = PlayerData::PlayerLevel();
        _current.seed = _seed;
        if (InGameController* inGame = InGameController::Instance())
            _current.name = "Level_" + inGame->CurrentLevelName();
        _levelStartedAt = Platform::Time::TimeSinceStart();
        _currencyAtStart = PlayerData::CurrencyAmount();
    });
    // Where the run ended: the finish line or the last gate of the finale.
    FinisherBehaviour::Reached().Subscribe([this] { _current.ending = "finish"; });
    // Each gate overwrites the one before, so passing gates 1 to 4 leaves "X4".
    SectorEndBehaviour::GateReached().Subscribe(
        [this](int gate, bool) { _current.ending = "X" + std::to_string(gate); });
    // The body and the stack as the level ends (the level is gone by the end of its panel).
    LevelBehaviour::CompleteCalled().Subscribe([this] {
        const BrawnfieldLevelBehaviour* level = BrawnfieldLevelBehaviour::Instance();
        // Zero means that no time has been taken yet. If the event comes twice in a level, the
        // first time stays, while the stack and body values are read again.
        if (_current.runSeconds == 0.0)
            _current.runSeconds = Platform::Time::TimeSinceStart() - _levelStartedAt;
        const PlayerBehaviour* player = level ? level->Player.Get() : nullptr;
        // Without a level or a player the run time is already stored and the stack and body fields
        // keep their zeros.
        if (!player) return;
        if (const StackController* stack = player->StackController.Get())
            _current.stackReached = stack->MaxCount();
        if (const PlayerUpgradeBehaviour* body = player->Upgrade.Get()) {
            _current.head = body->HeadLevel();
            _current.arms = body->ArmLevel();
            _current.legs = body->LegLevel();
            _current.butt = body->ButtLevel();
        }
    });
    InGameController::GameEnded().Subscribe([this](bool success) {
        _current.success = success;
        _current.currency = PlayerData::CurrencyAmount();
        // The net change over the level: 500 at the start and 620 now gives 120. Currency spent in
        // between counts against it.
        _current.coinsEarned = _current.currency - _currencyAtStart;
        _current.playSeconds = Platform::Time::TimeSinceStart() - _levelStartedAt;
        // Stored before the callback runs, so a callback that reads Reports() finds this level in
        // it.
        _reports.push_back(_current);
        if (OnLevelReport) OnLevelReport(_current);
        // No --levels and --levels 0 both mean no limit. The count covers all reports of the
        // session, including those of earlier PlayLevels calls.
        const int limit = _options.levels.value_or(0);
        if (limit > 0 && static_cast<int>(_reports.size()) >= limit) _engine->Quit();
    });
    // Headless and offscreen runs have nobody to read the loading panel's message: they end
    // (a screenshot is still taken, showing it) with a failing exit code.
    const bool windowed = !_options.headless && !_options.offscreen && _options.screenshot.empty();
    if (!windowed) {
        InGameController::LoadingFailedEvent().Subscribe([this](const std::string& reason) {
            std::fprintf(stderr, "brawnfield: %s; %s\n", reason.c_str(),
                         _options.screenshot.empty() ? "stopping" : "the screenshot shows the loading panel");
            _exitCode = 1;
            // With a screenshot the run goes on to the frame that is captured; the exit code set
            // above makes it count as failed all the same.
            if (_options.screenshot.empty()) _engine->Quit();
        });
    }
}

bool GameSession::PlayLevels(int levels, double maxSeconds) {
    // Counted from the reports that exist already, so calls can follow one another: with 2 reports
    // and 3 levels asked for, it plays until there are 5.
    const size_t target = _reports.size() + static_cast<size_t>(levels);
    return _engine->RunUntil([&] { return _reports.size() >= target; }, maxSeconds);
}

namespace {
std::string Hex(uint64_t value) {
    char text[24];
    // Sixteen digits with leading zeros give every hash the same length. With "0x" and the
    // terminator that is 19 characters, which the buffer holds.
    std::snprintf(text, sizeof(text), "0x%016" PRIx64, value);
    return text;
}
}  // namespace

int GameSession::RunReplay() {
    Platform::Engine& engine = *_engine;
    Platform::SessionReplayer& replay = *_replayer;
    const Platform::Recording& recording = *_recording;
    // --frames can shorten a replay but not lengthen it: of 600 recorded frames, 200 asked for
    // plays 200 and 1000 plays 600. Zero plays them all.
    const uint64_t last = _options.frames > 0 ? std::min<uint64_t>(_options.frames, recording.frameCount)
                                              : recording.frameCount;
    Platform::RenderService& render = Platform::RenderService::Get();
    const bool screenshot = !_options.screenshot.empty();
    // Checked before the first tick, so a screenshot that cannot be made fails at once and not
    // after the whole replay.
    if (screenshot && !render.HasGpu()) {
        std::fprintf(stderr, "brawnfield: no screenshot: nothing can be drawn here (see the line above)\n");
        return 1;
    }
    while (engine.FrameCount() < last && !engine.HasQuit()) {
        // Capturing is turned on just before the last tick. With 100 frames to play, that is when
        // the counter reads 99.
        if (screenshot && engine.FrameCount() + 1 == last) render.SetCaptureFrames(true);
        engine.Tick();
    }
    if (screenshot) {
        const auto written = render.SaveLastCapture(_options.screenshot);
        if (!written) {
            std::fprintf(stderr, "brawnfield: no screenshot: %s\n", written.ErrorMessage().c_str());
            return 1;
        }
        Platform::Console::Log("Screenshot written: " + _options.screenshot);
    }

    const uint64_t played = replay.FramesPlayed();
    std::printf("Replayed %" PRIu64 " of %" PRIu64 " frames of %s (build %s, seed %" PRIu64 ")\n", played,
                recording.frameCount, _options.replay.c_str(), recording.start.revision.c_str(),
                recording.start.seed);
    std::printf("State hash at frame %" PRIu64 ": %s\n", played, Hex(replay.LastHash()).c_str());
    // The loop stops short only when the game has quit, so fewer frames than planned means that it
    // ended by itself.
    if (played < last)
        std::printf("The game quit at frame %" PRIu64 ", before the recording's end\n", played);
    if (!_options.verify) {
        // The recorded final hash belongs to the last recorded frame, so it is compared only after
        // a full replay of a recording that has its end. Without --verify a difference is printed
        // but the exit code stays 0.
        if (played == recording.frameCount && recording.finished)
            std::printf(
                "The recording's: %s (%s)\n", Hex(recording.finalHash).c_str(),
                recording.finalHash == replay.LastHash() ? "the same" : "not the same: --verify finds where");
        std::fflush(stdout);
        return 0;
    }
    const auto& divergence = replay.Divergence();
    if (!divergence) {
        std::printf("Verified: the state matched the recording at every frame and at %" PRIu64
                    " checkpoints\n",
                    replay.CheckpointsMatched());
        std::fflush(stdout);
        return _exitCode;
    }
    std::string where = "Diverged at frame " + std::to_string(divergence->frame) + ": " + divergence->what;
    // The checkpoint details are added only when a differing checkpoint is known; frame 0 stands
    // for none, here and for the last one that matched.
    if (divergence->checkpointFrame > 0) {
        where += "; the first checkpoint that differs is at frame " +
                 std::to_string(divergence->checkpointFrame) + " (recorded " + Hex(divergence->recordedHash) +
                 ", replayed " + Hex(divergence->replayedHash) + ")";
        where += divergence->lastMatchedCheckpoint > 0
                     ? ", the one at frame " + std::to_string(divergence->lastMatchedCheckpoint) + " matched"
                     : ", no checkpoint before it matched";
    }
    std::printf("%s\n", where.c_str());
    std::fflush(stdout);
    // A code of its own, so a script can tell a diverged replay from the failures that return 1.
    return 3;
}

int GameSession::Run() {
    if (_replayer) return RunReplay();
    Platform::Engine& engine = *_engine;
    if (!_options.screenshot.empty()) {
        Platform::RenderService& render = Platform::RenderService::Get();
        if (!render.HasGpu()) {
            std::fprintf(stderr,
                         "brawnfield: no screenshot: nothing can be drawn here (see the line above)\n");
            return 1;
        }
        // With --frames 30 this plays 29 frames, turns capturing on and plays the 30th. If the
        // game quits earlier, capturing is never turned on here.
        for (int frame = 1; frame <= _options.frames && !engine.HasQuit(); ++frame) {
            if (frame == _options.frames) render.SetCaptureFrames(true);
            engine.Tick();
        }
        const auto written = render.SaveLastCapture(_options.screenshot);
        if (!written) {
            std::fprintf(stderr, "brawnfield: no screenshot: %s\n", written.ErrorMessage().c_str());
            return 1;
        }
        Platform::Console::Log("Screenshot written: " + _options.screenshot);
        // The code can be 1 although the image was written, when loading a level failed and the
        // screenshot shows the reason.
        return FinishRecording() ? _exitCode : 1;
    }
    int frames = 0;
    while (!engine.HasQuit()) {
        engine.Tick();
        // Checked after the tick, so --frames 3 plays exactly three frames. Without a limit the
        // counter stays at 0 and only a quit ends the loop.
        if (_options.frames > 0 && ++frames >= _options.frames) break;
    }
    // A bot's run without a window closes with the balance table of the levels it played; a
    // replay's levels were played by whoever recorded it.
    if (_options.headless && _options.autoplay && _options.replay.empty() && !_reports.empty()) {
        std::fputs(SummaryTable(_reports, _options.botSkill).c_str(), stdout);
        std::fflush(stdout);
    }
    // Finished here and not left to the destructor, so a recording that cannot be completed turns
    // into exit code 1.
    return FinishRecording() ? _exitCode : 1;
}

}  // namespace Brawnfield::App
