// The GM client against a real server on 127.0.0.1 whose replies are the input: the handshake
// reply (envelope, player id, A/B test, game settings, server time, remote settings, the live
// tuning's quality setting) and, after a separator line "----", the reply every report
// endpoint gives (attribution, push token, A/B test, payment, player progress, session data
// and its confirmation). The client runs as in the game, on the headless engine and its
// virtual clock; any reply must end in "initialized" or a retry, never in a crash or a hang.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "foundation/utils/InternetConnectionController.h"
#include "fuzz/FuzzSupport.h"
#include "gm/ZepGm.h"
#include "gm/ZepGmPlayerProgress.h"
#include "gm/ZepGmReporting.h"
#include "platform/config/Config.h"
#include "platform/core/Clock.h"
#include "platform/core/Engine.h"
#include "platform/core/ProcessState.h"
#include "platform/device/Application.h"
#include "platform/prefs/PreferenceStore.h"
#include "platform/web/WebRequest.h"
#include "tests/support/GmTestWorld.h"
#include "tests/support/TestWebServer.h"
#include "tests/support/WebTestLoop.h"

using namespace ZephyrGM;

namespace {

const char* const kReportPaths[] = {"/updatePlayerAppsFlyerAttributes",
                                    "/updatePlayerPushAttributes",
                                    "/updatePlayerAbTestAttributes",
                                    "/updatePlayerAdvertiserId",
                                    "/payment",
                                    "/updatePlayerProgress",
                                    "/updateSessionData",
                                    "/updateSessionDataSuccess",
                                    "/performance"};

TestSupport::TestWebServer* g_server = nullptr;
std::filesystem::path g_data;

bool Settled() {
    const auto status = ZepGm::Status();
    return ZepGm::IsInitialized() || status == InitializationStatus::Failed;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::QuietLogs();
    g_server = new TestSupport::TestWebServer();  // lives as long as the process
    g_data = Fuzz::ScratchFolder("gm-client");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto [handshake, report] =
        Fuzz::SplitAt(std::string_view(reinterpret_cast<const char*>(data), size), "\n----\n");
    g_server->ClearRequests();  // kept by the server for tests; here they would only pile up
    g_server->Reply("/initialize", {.status = 200, .body = std::string(handshake)});
    for (const char* path : kReportPaths) g_server->Reply(path, {.status = 200, .body = std::string(report)});

    Platform::Application::SetDataDirectory(g_data);
    Platform::Application::SetReachabilityOverride(
        Platform::NetworkReachability::ReachableViaLocalAreaNetwork);
    Platform::Application::SetUrlOpener([](const std::string&) { return true; });
    (void)Platform::Config::LoadFromText(R"({"application": {"version": "1.4"}, "gm": {"trackerUrl": ")" +
                                         g_server->BaseUrl() + R"(", "gameId": 77, "secretKey": "k"}})");
    Platform::Prefs::Install(Platform::PreferenceStore::OpenInMemory());
    // Conversion data from the attribution SDK, waiting to be reported once, and play time of
    // an earlier run not yet reported: both go out once the handshake is done.
    Platform::Prefs::Get().SetString("gmConversionData",
                                     R"({"media_source":"facebook","campaign":"spring"})");
    Platform::Prefs::Get().SetInt("gmSessionDuration", 30);
    {
        Platform::EngineOptions options;
        options.clock = std::make_shared<Platform::VirtualClock>();
        Platform::Engine engine(options);
        TestSupport::BootGmClient();
        TestSupport::RunUntil(engine, Settled, 30.0);
        if (ZepGm::IsInitialized()) {
            if (ZepGmReporting* reporting = ZepGm::Reporting()) {
                reporting->SaveAdWatched(ZephyrUtils::AdFormat::RewardedVideo);
                reporting->UpdatePlayerAttribution();
                reporting->UpdatePushToken("token", "one-signal");
                reporting->UpdateAbTestAttributes(3, 1);
                reporting->Payment(false, "receipt", true, 0.99, std::string("EUR"),
                                   [](bool, const ZephyrUtils::ValueMap* reply) {
                                       if (reply) (void)reply->Size();
                                   });
            }
            if (ZepGmPlayerProgress* progress = ZepGm::PlayerProgress()) {
                progress->StartProgress(1);
                progress->StopProgress(1, 1);
            }
            // Until every report has had its reply (a refused one is retried 10 s later).
            auto& web = engine.GetService<Platform::WebService>();
            int frames = 0;
            TestSupport::RunUntil(
                engine, [&] { return ++frames > 3 && web.InFlightCount() == 0; }, 5.0);
        }
        ZephyrUtils::InternetConnectionController::Reset();
    }
    Platform::ResetProcessState();
    return 0;
}
