// The GM handshake's cost on the client side: building the form, the whole round trip to a
// server on 127.0.0.1 (CPU time is the main thread's: the client; real time includes the
// server), and parsing a typical reply and the largest one a transfer accepts.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "foundation/utils/InternetConnectionController.h"
#include "foundation/utils/Value.h"
#include "gm/ZepGm.h"
#include "platform/config/Config.h"
#include "platform/core/Engine.h"
#include "platform/device/Application.h"
#include "platform/prefs/PreferenceStore.h"
#include "platform/web/WebRequest.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestWebServer.h"

using namespace Platform;
using namespace ZephyrGM;

namespace {

// The values of gameSettings and settings are themselves JSON text held in strings, hence the
// escaped quotes, so a reader parses the envelope first and then each string. The reply parse
// below dereferences both without a check, so both keys must stay here and stay strings.
const char* kReply =
    R"({"ServerReturnCode":0,"playerId":123456789,"abTestId":12,"abTestGroup":2,"serverTime":1797582600000,)"
    R"("qualitySetting":8,"gameSettings":"{\"adjustFirstOpenEvent\":\"abc123\",\"minClientVersion\":1.2,)"
    R"(\"appStoreId\":\"com.zephyrstudio.brawnfield\",\"trackProgress\":true,\"pushEnabled\":true,)"
    R"(\"liveTuneEnabled\":true,\"legacyMarketingEnabled\":false}",)"
    R"("settings":"{\"idfaAuthenticationOnInitialize\":true,\"idfaAuthorizationInterval\":3,)"
    R"(\"levels\":[1,2,3,4,5],\"welcome\":\"Hello there\",\"ratio\":0.75}"})";

void BM_HandshakeFormBuildAndEncode(benchmark::State& state) {
    for (auto _ : state) {
        // A new form in each iteration, so the time covers adding the eleven fields as well as
        // encoding them.
        WebForm form;
        form.AddField("clientApiVersion", "1.2");
        form.AddField("secretKey", "brawnfield-dev-secret");
        form.AddField("gameId", std::to_string(77));
        form.AddField("platform", std::to_string(2));
        form.AddField("environment", "3");
        form.AddField("deviceId", "5f0c1d2e3a4b5c6d7e8f90a1b2c3d4e5");
        form.AddField("userAge", std::to_string(12));
        form.AddField("lang", "English");
        form.AddField("deviceModel", "LENOVO 20XW004JGE");
        form.AddField("deviceOs", "Linux 6.1.0-18-amd64 Debian GNU/Linux 12 (bookworm) 64bit");
        form.AddField("clientVersion", "1.4");
        benchmark::DoNotOptimize(form.Encode());
    }
}
BENCHMARK(BM_HandshakeFormBuildAndEncode);

void BM_HandshakeReplyParse(benchmark::State& state) {
    for (auto _ : state) {
        ZephyrUtils::ValueMap reply;
        const bool ok = ZepGmHelper::GetServerResult(kReply, reply);
        // The second level of parsing: each nested string goes through a parser of its own, so an
        // iteration covers three parses, the envelope and these two.
        auto settings = ZepGmGameSettings::FromJson(*reply.Find("gameSettings")->AsString());
        auto remote = ZephyrUtils::Json::Parse(*reply.Find("settings")->AsString());
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(settings);
        benchmark::DoNotOptimize(remote);
    }
}
BENCHMARK(BM_HandshakeReplyParse);

// A hostile reply at the transfer's size cap: as many small keys as fit in 4 MiB (about 300,000).
const std::string& ReplyAtTheCap() {
    // Built once, on the first call, and then shared, so both parsers below work on identical
    // bytes.
    static const std::string text = [] {
        std::string t = R"({"ServerReturnCode":0)";
        // An entry takes 5 bytes plus the digits of i twice: 17 bytes for a six-digit i such as
        // 123456. The 32 bytes kept free hold one such entry and the closing brace (18 bytes), so
        // the text stays under the cap.
        for (int i = 0; t.size() + 32 < WebRequest::MaxReplyBytes; ++i)
            t += ",\"k" + std::to_string(i) + "\":" + std::to_string(i);
        return t + "}";
    }();
    return text;
}

void BM_ReplyAtTheCapParse(benchmark::State& state) {
    // Fetched before the loop, so that building the text on the first call is not timed.
    const std::string& text = ReplyAtTheCap();
    for (auto _ : state) {
        // Declared inside the loop, so freeing the filled map counts in the time too, as it does
        // for the peer's document below.
        ZephyrUtils::ValueMap reply;
        benchmark::DoNotOptimize(ZepGmHelper::GetServerResult(text, reply));
        benchmark::DoNotOptimize(reply.Size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReplyAtTheCapParse)->Unit(benchmark::kMillisecond);

// The peer: nlohmann-json's own DOM (a sorted map per object), parsed straight from the text.
void BM_ReplyAtTheCapParseNlohmann(benchmark::State& state) {
    const std::string& text = ReplyAtTheCap();
    for (auto _ : state) {
        nlohmann::json doc = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(doc.size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReplyAtTheCapParseNlohmann)->Unit(benchmark::kMillisecond);

// The whole handshake as the game runs it: routine, form, transfer, envelope, reply applied.
void BM_HandshakeRoundTrip(benchmark::State& state) {
    // The library may call this function several times while it settles the iteration count. Each
    // call sets up its own folder, server and engine, outside the timed loop.
    TestSupport::TempDir dir;
    TestSupport::TestWebServer server;
    // The server comes before the configuration, which needs its base URL.
    server.Reply("/initialize", {.status = 200, .body = kReply});
    (void)Config::LoadFromText(R"({"application":{"version":"1.4"},"gm":{"trackerUrl":")" + server.BaseUrl() +
                               R"(","gameId":77,"secretKey":"k"}})");
    // A store in memory keeps preference writes to disk out of the round trip.
    Prefs::Install(PreferenceStore::OpenInMemory());
    Application::SetDataDirectory(dir.Path());
    // Fixes the reachability, so the run does not depend on the machine's own network state.
    Application::SetReachabilityOverride(NetworkReachability::ReachableViaLocalAreaNetwork);
    {
        // The inner scope ends the engine before the store, application and configuration it ran
        // with are reset below.
        Engine engine;
        ZephyrUtils::InternetConnectionController::Initialize();
        // The same game id and key as in the configuration text above.
        auto config = std::make_shared<ZepGmConfig>(77, "k");
        WebService& web = engine.GetService<WebService>();
        for (auto _ : state) {
            // The previous iteration ended with IsInitialized() true, and the wait below runs only
            // while it is false, so each round has to start from a reset client.
            ZepGm::Reset();
            ZepGm::Create(ZepGmGameSettings());
            ZepGm::Initialize(config);
            while (!ZepGm::IsInitialized()) {
                // Blocks for web activity before each tick, so that idle frames do not fill the
                // main thread's CPU time while the server works.
                web.WaitForActivity(1);
                engine.Tick();
            }
        }
        ZepGm::Reset();
        ZephyrUtils::InternetConnectionController::Reset();
    }
    // The store, application and configuration settings are process-wide, so they are undone here
    // for whatever runs next.
    Prefs::Install(nullptr);
    Application::Reset();
    Config::Reset();
}
BENCHMARK(BM_HandshakeRoundTrip)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
