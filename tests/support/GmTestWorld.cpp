/*
 * Builds the surroundings a client needs in a test: configuration text, preference store, network
 * overrides and an engine on a virtual clock, all pointed at a local test web server. The server
 * and the temporary directory live as long as the world, while Start() and Stop() build and tear
 * down the rest, so a relaunch meets the same address and files. Constructing a world does not
 * boot the client; BootGmClient() does that once the configuration is loaded.
 */
#include "tests/support/GmTestWorld.h"

#include "analytics/ZepAnalyticsController.h"
#include "analytics/ZepFacebookController.h"
#include "analytics/ZepGMAppsFlyerController.h"
#include "foundation/coroutine/CoroutineController.h"
#include "foundation/log/ZepLog.h"
#include "foundation/utils/InternetConnectionController.h"
#include "gm/ZepGm.h"
#include "gm/ZepGmControllerBase.h"
#include "gm/ZepGmIDFAController.h"
#include "platform/config/Config.h"
#include "platform/core/ProcessState.h"
#include "platform/device/Application.h"
#include "platform/device/Quality.h"
#include "platform/prefs/PreferenceStore.h"
#include "platform/sdk/Sdk.h"
#include "platform/web/WebRequest.h"
#include "tests/support/WebTestLoop.h"

namespace TestSupport {

void BootGmClient() {
    ZephyrUtils::InternetConnectionController::Initialize();
    ZephyrGM::ZepGm::Create(ZephyrGM::ZepGmGameSettings("local.store.id", true, true, true));
    ZephyrGM::ZepGm::Initialize(std::make_shared<ZephyrGM::ZepGmConfig>(77, "s3cr3t-k3y"));
}

// The settings travel as JSON text inside a JSON string, so quotes and backslashes are escaped:
// {"a":1} goes out as "{\"a\":1}". Other characters pass unchanged, so the settings must hold no
// raw line breaks.
std::string HandshakeReply(std::string_view extraMembers, std::string_view gameSettings) {
    std::string escaped;
    for (char c : gameSettings) {
        if (c == '"' || c == '\\') escaped += '\\';
        escaped += c;
    }
    std::string reply = R"({"ServerReturnCode":0,"playerId":4242,"gameSettings":")" + escaped + "\"";
    if (!extraMembers.empty()) reply += "," + std::string(extraMembers);
    return reply + "}";
}

// The server must exist before Start(), which writes its base URL into the configuration.
GmTestWorld::GmTestWorld(Options options) : _options(std::move(options)) {
    _server = std::make_unique<TestWebServer>(TestWebServer::Options{.https = _options.https});
    Start();
}

GmTestWorld::~GmTestWorld() {
    Stop();
    _server->Stop();
}

void GmTestWorld::Start() {
    ZephyrLog::ZepLog::SetIsDebugModeOn(true);
    Platform::Application::SetDataDirectory(_dir / "data");
    Platform::Application::SetReachabilityOverride(
        Platform::NetworkReachability::ReachableViaLocalAreaNetwork);
    Platform::Application::SetUrlOpener([](const std::string&) { return true; });
    std::string gm =
        R"("trackerUrl": ")" + _server->BaseUrl() + R"(", "gameId": 77, "secretKey": "s3cr3t-k3y")";
    if (_options.https && _options.trustServer)
        gm += R"(, "trustedCaFile": ")" + _server->CaFile().string() + "\"";
    if (!_options.gmConfig.empty()) gm += ", " + _options.gmConfig;
    const std::string config = R"({"application": {"bundleIdentifier": "com.test.brawn", "version": "1.4"},
                                   "gm": {)" +
                               gm + "}" + (_options.config.empty() ? "" : ", " + _options.config) + "}";
    (void)Platform::Config::LoadFromText(config);
    Platform::Prefs::Install(Platform::PreferenceStore::Open(_dir / "prefs.db"));
    // A fresh clock for each start, so Now() counts from zero again after Relaunch().
    _clock = std::make_shared<Platform::VirtualClock>();
    Platform::EngineOptions engineOptions;
    engineOptions.clock = _clock;
    engineOptions.virtualFrameSeconds = _options.frameSeconds;
    _engine = std::make_unique<Platform::Engine>(engineOptions);
}

void GmTestWorld::Stop() {
    // The engine is destroyed first, while the process-wide state set up before it still exists.
    _engine.reset();
    Platform::ResetProcessState();
    ZephyrLog::ZepLog::SetIsDebugModeOn(false);
}

void GmTestWorld::Relaunch() {
    Stop();
    Start();
}

bool GmTestWorld::RunUntil(const std::function<bool()>& done, double maxSeconds) {
    // The qualified name is needed: inside the class, plain RunUntil would find this member
    // instead of the free function.
    return TestSupport::RunUntil(*_engine, done, maxSeconds);
}

void GmTestWorld::RunFor(double seconds) { TestSupport::RunFor(*_engine, seconds); }

double GmTestWorld::Now() const { return _engine->UnscaledTime(); }

}  // namespace TestSupport
