#include "app/GameSession.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "analytics/ZepFacebookController.h"
#include "foundation/log/ZepLog.h"
#include "gameplay/bot/AutoPlayer.h"
#include "gameplay/data/PlayerData.h"
#include "gameplay/debug/DebugOptions.h"
#include "gameplay/feedback/GameSounds.h"
#include "gameplay/finish/FinisherBehaviour.h"
#include "gameplay/flow/GameBoot.h"
#include "gameplay/flow/InGameController.h"
#include "gameplay/level/LevelBehaviour.h"
#include "gameplay/pickups/StackController.h"
#include "gameplay/player/PlayerBehaviour.h"
#include "gameplay/player/PlayerUpgradeBehaviour.h"
#include "gameplay/sector/SectorEndBehaviour.h"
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
#include "platform/render/RenderService.h"

namespace Brawnfield::App {

namespace {
bool EnvSet(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

uint64_t EntropySeed() {
    std::random_device entropy;
    return (static_cast<uint64_t>(entropy()) << 32) ^ entropy();
}
}  // namespace

std::string SummaryTable(const std::vector<LevelReport>& reports, float botSkill) {
    int won = 0;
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
    const std::string ended = r.ending.empty()       ? "on the way"
                              : r.ending == "finish" ? "at the finish line"
                                                     : "at " + r.ending;
    const char* pattern =
        "Level %d (%s): %s, +%d coins, currency %d, played %.1f s, stack %d, head %d arms %d legs %d "
        "butt %d, ended %s, seed %" PRIu64;
    auto print = [&](char* out, size_t size) {
        return std::snprintf(out, size, pattern, r.level, r.name.c_str(), r.success ? "won" : "lost",
                             r.coinsEarned, r.currency, r.playSeconds, r.stackReached, r.head, r.arms, r.legs,
                             r.butt, ended.c_str(), r.seed);
    };
    std::string line(static_cast<size_t>(std::max(0, print(nullptr, 0))), '\0');
    print(line.data(), line.size() + 1);
    return line;
}

bool DisplayAvailable() {
    return EnvSet("DISPLAY") || EnvSet("WAYLAND_DISPLAY") || EnvSet("SDL_VIDEODRIVER");
}

GameSession::GameSession(Options options) : _options(std::move(options)) {
    OnLevelReport = [](const LevelReport& r) {
        std::printf("%s\n", LevelLine(r).c_str());
        std::fflush(stdout);
    };
}

GameSession::~GameSession() {
    _engine.reset();
    if (_booted) {
        Platform::ResetProcessState();
    }
    // A later session in this process finds its resources where it would have without this one.
    if (_previousResources) Platform::Resources::SetRoot(*_previousResources);
}

Platform::Engine& GameSession::Engine() { return *_engine; }

bool GameSession::Boot() {
    const bool offscreen = !_options.screenshot.empty() || _options.offscreen;
    const bool virtualClock = _options.headless || offscreen;

    // The framework logger writes only in debug mode; below warning its lines are wanted.
    ZephyrLog::ZepLog::SetIsDebugModeOn(_options.logLevel <= Platform::LogLevel::Info);
    Platform::Console::SetLevel(_options.logLevel);
    if (!_options.resources.empty()) {
        _previousResources = Platform::Resources::Root();
        Platform::Resources::SetRoot(_options.resources);
    }
    Platform::Console::Log("Resources: " + Platform::Resources::Root().string());

    Platform::EngineOptions engineOptions;
    if (!virtualClock) engineOptions.clock = std::make_shared<Platform::RealClock>();
    _seed = _options.hasSeed ? _options.seed : EntropySeed();
    engineOptions.randomSeed = _seed;
    _engine = std::make_unique<Platform::Engine>(engineOptions);
    _booted = true;
    Platform::ResetProcessState();

    // The saved game.
    Platform::Application::SetProductName(BRAWN_PRODUCT_NAME);
    std::filesystem::path dataDir = _options.dataDir.empty()
                                        ? Platform::Application::DefaultDataDirectory(BRAWN_PRODUCT_NAME)
                                        : std::filesystem::path(_options.dataDir);
    std::error_code ec;
    std::filesystem::create_directories(dataDir, ec);
    if (ec) {
        std::fprintf(stderr, "brawnfield: cannot use the data folder %s: %s\n", dataDir.c_str(),
                     ec.message().c_str());
        return false;
    }
    Platform::Application::SetDataDirectory(dataDir);
    Platform::Prefs::Install(Platform::PreferenceStore::Open(dataDir / "prefs.sqlite"));

    // Settings: the shipped file, then the user's own keys over it. A refused user file has
    // said so in one line and left the shipped settings in force.
    Platform::Config::Reset();
    (void)Platform::Config::Load(_options.configFile, ZephyrGM::ZepGmSettings::ConfigProblem);
    if (_options.offline)
        Platform::Application::SetReachabilityOverride(Platform::NetworkReachability::NotReachable);

    Platform::RenderOptions render;
    render.mode = _options.headless ? Platform::WindowMode::Headless
                  : offscreen       ? Platform::WindowMode::Offscreen
                                    : Platform::WindowMode::Windowed;
    render.title = BRAWN_PRODUCT_NAME;
    if (_options.windowWidth > 0) {
        render.width = _options.windowWidth;
        render.height = _options.windowHeight;
    } else {
        render.fitToDisplay = true;  // the default size only gives the phone's shape
    }
    _engine->InstallService(Platform::RenderService::Create(render));
    if (!virtualClock) _engine->SetTargetFrameRate(60);
    if (!InstallAudio(virtualClock)) return false;

    RegisterGameComponents();
    WatchLevels();
    const std::string scene = _options.scene.empty() ? "Scenes/Main" : _options.scene;
    if (!Platform::Resources::LoadScene(scene)) {
        std::fprintf(stderr, "brawnfield: the scene %s could not be loaded (see the error above)\n",
                     scene.c_str());
        return false;
    }
    if (!_options.level.empty()) {
        InGameController* inGame = InGameController::Instance();
        const std::string path = "Levels/Level_" + _options.level;
        if (!Platform::Resources::TemplateExists(path)) {
            std::fprintf(stderr, "brawnfield: --level %s: there is no %s.json under %s\n",
                         _options.level.c_str(), path.c_str(), Platform::Resources::Root().c_str());
            return false;
        }
        if (!inGame) {
            std::fprintf(stderr, "brawnfield: --level: the scene %s has no InGameController\n",
                         scene.c_str());
            return false;
        }
        inGame->SetLevels({_options.level});
    }
    // The application has loaded: the social SDK starts now, once per run.
    ZephyrAnalytics::ZepFacebookController::Initialize();
    // The debug panel over the game, its options tab filled (the audio state after the game's own).
    DebugOptions::OnStartup();
    GameSounds::StartMusic();
    Platform::DebugPanel::Get().SetVisible(_options.debugPanel);
    if (_options.autoplay) {
        Platform::GameObject* bot = Platform::GameObject::Create("AutoPlayer");
        bot->DontDestroyOnLoad();
        auto* player = bot->AddComponent<AutoPlayer>();
        player->Skill = _options.botSkill;
        player->Seed = _seed;
    }
    return true;
}

bool GameSession::InstallAudio(bool virtualClock) {
    Platform::AudioSettings audio = Platform::AudioSettings::FromConfig();
    if (_options.mute) audio.muted = true;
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

void GameSession::WatchLevels() {
    InGameController::GameStarted().Subscribe([this] {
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
    SectorEndBehaviour::GateReached().Subscribe(
        [this](int gate, bool) { _current.ending = "X" + std::to_string(gate); });
    // The body and the stack as the level ends (the level is gone by the end of its panel).
    LevelBehaviour::CompleteCalled().Subscribe([this] {
        const BrawnfieldLevelBehaviour* level = BrawnfieldLevelBehaviour::Instance();
        if (_current.runSeconds == 0.0)
            _current.runSeconds = Platform::Time::TimeSinceStart() - _levelStartedAt;
        const PlayerBehaviour* player = level ? level->Player.Get() : nullptr;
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
        _current.coinsEarned = _current.currency - _currencyAtStart;
        _current.playSeconds = Platform::Time::TimeSinceStart() - _levelStartedAt;
        _reports.push_back(_current);
        if (OnLevelReport) OnLevelReport(_current);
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
            if (_options.screenshot.empty()) _engine->Quit();
        });
    }
}

bool GameSession::PlayLevels(int levels, double maxSeconds) {
    const size_t target = _reports.size() + static_cast<size_t>(levels);
    return _engine->RunUntil([&] { return _reports.size() >= target; }, maxSeconds);
}

int GameSession::Run() {
    Platform::Engine& engine = *_engine;
    if (!_options.screenshot.empty()) {
        Platform::RenderService& render = Platform::RenderService::Get();
        if (!render.HasGpu()) {
            std::fprintf(stderr,
                         "brawnfield: no screenshot: nothing can be drawn here (see the line above)\n");
            return 1;
        }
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
        return _exitCode;
    }
    int frames = 0;
    while (!engine.HasQuit()) {
        engine.Tick();
        if (_options.frames > 0 && ++frames >= _options.frames) break;
    }
    // A run without a window closes with the balance table of the levels it played.
    if (_options.headless && !_reports.empty()) {
        std::fputs(SummaryTable(_reports, _options.botSkill).c_str(), stdout);
        std::fflush(stdout);
    }
    return _exitCode;
}

}  // namespace Brawnfield::App
