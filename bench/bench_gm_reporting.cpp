// The reporting half of the GM client: what one report costs the device.
//  - preference-store writes and commits (transactions) per report: a session stretch from
//    pause to confirmation, a progress step from stop to delivery;
//  - the frame cost of the 30-second interval step (the frame it fires in and the frame the
//    report routine builds its request in), next to an ordinary frame;
//  - a report of 500 queued session records: the size of the request and the time to build
//    it (read the queue, add the new record, write the JSON, encode the form), and the frame
//    that does it in the real routine.
// The client runs on the headless engine on the virtual clock against the development server
// on 127.0.0.1, plain HTTP (loopback round trips are in the real times, not in the frame costs).
//
//     build/default/bin/bench_gm_reporting [--benchmark_filter=...]

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "gm/ZepGm.h"
#include "gm/ZepGmControllerBase.h"
#include "gm/ZepGmPlayerProgress.h"
#include "gm/ZepGmReporting.h"
#include "platform/core/Console.h"
#include "platform/core/JsonRecord.h"
#include "platform/prefs/PreferenceStore.h"
#include "platform/web/WebRequest.h"
#include "tests/support/GmTestWorld.h"
#include "tools/gm-devserver/Server.h"

using namespace ZephyrGM;
using Platform::PreferenceStore;
using Platform::Prefs;
using TestSupport::GmTestWorld;

namespace {

/// The real store underneath, counting what the client asks of it for keys that begin with
/// `prefix` (all keys when empty): writes (sets and deletes) and commits (such a write outside
/// a batch, or an outermost batch that made one).
class CountingStore final : public PreferenceStore {
public:
    explicit CountingStore(std::unique_ptr<PreferenceStore> inner) : _inner(std::move(inner)) {}
    long long writes = 0, commits = 0;
    std::vector<std::string> counted;  // key names counted; empty: all

    bool HasKey(std::string_view key) const override { return _inner->HasKey(key); }
    std::optional<Platform::PrefType> TypeOf(std::string_view key) const override {
        return _inner->TypeOf(key);
    }
    int GetInt(std::string_view key, int fallback) const override { return _inner->GetInt(key, fallback); }
    float GetFloat(std::string_view key, float fallback) const override {
        return _inner->GetFloat(key, fallback);
    }
    int64_t GetLong(std::string_view key, int64_t fallback) const override {
        return _inner->GetLong(key, fallback);
    }
    bool GetBool(std::string_view key, bool fallback) const override {
        return _inner->GetBool(key, fallback);
    }
    std::string GetString(std::string_view key, std::string_view fallback) const override {
        return _inner->GetString(key, fallback);
    }
    void SetInt(std::string_view key, int value) override {
        Count(key);
        _inner->SetInt(key, value);
    }
    void SetFloat(std::string_view key, float value) override {
        Count(key);
        _inner->SetFloat(key, value);
    }
    void SetLong(std::string_view key, int64_t value) override {
        Count(key);
        _inner->SetLong(key, value);
    }
    void SetBool(std::string_view key, bool value) override {
        Count(key);
        _inner->SetBool(key, value);
    }
    void SetString(std::string_view key, std::string_view value) override {
        Count(key);
        _inner->SetString(key, value);
    }
    void DeleteKey(std::string_view key) override {
        Count(key);
        _inner->DeleteKey(key);
    }
    void DeleteAll() override {
        Count({});
        _inner->DeleteAll();
    }
    std::vector<std::string> Keys() const override { return _inner->Keys(); }
    const std::filesystem::path& File() const override { return _inner->File(); }

protected:
    void BeginBatch() override {
        if (_depth++ == 0) _wroteInBatch = false;
        _batches.push_back(std::make_unique<Batch>(*_inner));
    }
    void EndBatch() override {
        _batches.pop_back();
        if (--_depth == 0 && _wroteInBatch) ++commits;
    }
    // The GM client uses no tagged values (that is the stat store's layer).
    std::string TagOf(std::string_view) const override {
        Platform::Console::Warning("CountingStore: tagged values are not supported here.");
        return {};
    }
    void SetTag(std::string_view, std::string_view) override {
        Platform::Console::Warning("CountingStore: tagged values are not supported here.");
    }

private:
    void Count(std::string_view key) {
        if (!counted.empty() && std::find(counted.begin(), counted.end(), key) == counted.end()) return;
        ++writes;
        if (_depth == 0)
            ++commits;
        else
            _wroteInBatch = true;
    }
    std::unique_ptr<PreferenceStore> _inner;
    std::vector<std::unique_ptr<Batch>> _batches;
    int _depth = 0;
    bool _wroteInBatch = false;
};

/// The development server over a temporary folder.
struct DevServer {
    TestSupport::TempDir dir{"brawn-bench-gm"};
    std::unique_ptr<GmDevServer::Server> server;
    DevServer() {
        TestSupport::WriteFileBytes(dir / "settings.json",
                                    R"({"gameSettings": {"trackProgress": true},
                                        "settings": {"idfaAuthenticationOnInitialize": false}})");
        GmDevServer::ServerOptions options;
        options.port = 0;
        options.https = false;
        options.dataDir = dir / "data";
        options.settingsFile = dir / "settings.json";
        options.gameId = 77;
        options.secretKey = "s3cr3t-k3y";
        options.log = [](std::string_view) {};
        auto started = GmDevServer::Server::Start(options);
        if (!started) {
            std::fprintf(stderr, "the development server did not start: %s\n",
                         started.ErrorMessage().c_str());
            std::abort();
        }
        server = std::move(*started);
    }
};

/// A world with the GM controller started against the development server, the store counting.
struct Client {
    DevServer dev;
    GmTestWorld world{{.gmConfig = R"("trackerUrl": ")" + dev.server->BaseUrl() + "\""}};
    CountingStore* store = nullptr;

    Client() {
        auto counting = std::make_unique<CountingStore>(Prefs::Install(nullptr));
        store = counting.get();
        Prefs::Install(std::move(counting));
        Platform::GameObject::Create("GM")->AddComponent<ZepGmController>();
        world.RunUntil([] { return ZepGm::IsInitialized() && ZepGmControllerBase::IsInitialized(); }, 30.0);
        world.RunFor(0.1);
        Prefs::Get().SetInt(ZepGmPlayerProgress::GameStartKey, 1);
    }
    ZepGmSessionReporting& Sessions() { return ZepGm::Reporting()->SessionReporting(); }
    bool Delivered() {
        return Prefs::Get().GetString(ZepGmSessionReporting::SentImpressionDataKey) == "{}" &&
               Prefs::Get().GetString(ZepGmSessionReporting::UpdatedSessionDataKeysKey).empty() &&
               !Prefs::Get().HasKey(ZepGmPlayerProgress::PlayerProgressKey) &&
               !Sessions().IsSessionDataUpdateInProgress();
    }
    /// Wall time of one frame, in seconds.
    double TimedTick() {
        const auto start = std::chrono::steady_clock::now();
        world.Engine().Tick();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

// --- Writes per report -------------------------------------------------------------------

void BM_StoreWritesPerSessionReport(benchmark::State& state) {
    Client client;
    client.store->counted = {
        ZepGmSessionReporting::SessionDurationKey, ZepGmSessionReporting::SentImpressionDataKey,
        ZepGmSessionReporting::RawImpressionDataKey, ZepGmSessionReporting::UpdatedSessionDataKeysKey,
        ZepGmSessionReporting::LastSessionKeyTimeKey};
    int confirmations = 0;
    client.world.Engine().GetService<Platform::WebService>().RequestStarted.Subscribe(
        [&](const Platform::WebRequest& r) {
            confirmations += r.Url().ends_with("/updateSessionDataSuccess");
        });
    long long writes = 0, commits = 0, reports = 0;
    for (auto _ : state) {
        // A stretch of play ended by a pause: stored, queued, sent, accepted, confirmed.
        client.world.Engine().PostApplicationPause(false);
        client.world.RunFor(5.0);
        const long long w = client.store->writes, c = client.store->commits;
        const int before = confirmations;
        client.world.Engine().PostApplicationPause(true);
        client.world.RunUntil([&] { return confirmations > before && client.Delivered(); }, 30.0);
        writes += client.store->writes - w;
        commits += client.store->commits - c;
        ++reports;
    }
    state.counters["writes/report"] = static_cast<double>(writes) / reports;
    state.counters["commits/report"] = static_cast<double>(commits) / reports;
}
BENCHMARK(BM_StoreWritesPerSessionReport)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_StoreWritesPerProgressStep(benchmark::State& state) {
    Client client;
    client.store->counted = {ZepGmPlayerProgress::PlayerProgressKey, ZepGmPlayerProgress::NonFinalizedKey,
                             ZepGmPlayerProgress::LevelKey, ZepGmPlayerProgress::GameStartKey};
    long long writes = 0, commits = 0, steps = 0;
    for (auto _ : state) {
        // A level from its stop to the delivered batch.
        ZepGm::PlayerProgress()->StartProgress();
        client.world.RunFor(3.0);
        const long long w = client.store->writes, c = client.store->commits;
        ZepGm::PlayerProgress()->StopProgress(1);
        client.world.RunUntil([&] { return client.Delivered(); }, 30.0);
        writes += client.store->writes - w;
        commits += client.store->commits - c;
        ++steps;
    }
    state.counters["writes/step"] = static_cast<double>(writes) / steps;
    state.counters["commits/step"] = static_cast<double>(commits) / steps;
}
BENCHMARK(BM_StoreWritesPerProgressStep)->Iterations(20)->Unit(benchmark::kMillisecond);

// --- The interval step's frames ----------------------------------------------------------

void BM_IntervalStepFrames(benchmark::State& state) {
    Client client;
    bool requestLeft = false;
    client.world.Engine().GetService<Platform::WebService>().RequestStarted.Subscribe(
        [&](const Platform::WebRequest& r) {
            requestLeft = requestLeft || r.Url().ends_with("/updateSessionData");
        });
    double ordinary = 0, firing = 0, building = 0;
    long long ordinaryFrames = 0, cycles = 0;
    for (auto _ : state) {
        // Ordinary frames up to the interval, the frame it fires in (the stopwatch is read and
        // the time stored), then the frames up to the request leaving (the routine makes the
        // record, writes the queue and builds the form): the costliest of those is reported.
        const long long before = client.store->writes;
        for (int frames = 0; client.store->writes == before && frames < 60 * 40; ++frames) {
            const double t = client.TimedTick();
            if (client.store->writes == before) {
                ordinary += t;
                ++ordinaryFrames;
            } else {
                firing += t;
            }
        }
        requestLeft = false;
        double longest = 0;
        for (int frames = 0; !requestLeft && frames < 10; ++frames)
            longest = std::max(longest, client.TimedTick());
        building += longest;
        client.world.RunUntil([&] { return client.Delivered(); }, 30.0);
        ++cycles;
    }
    state.counters["ordinary frame us"] = ordinary / ordinaryFrames * 1e6;
    state.counters["interval frame us"] = firing / cycles * 1e6;
    state.counters["report frame us"] = building / cycles * 1e6;
}
BENCHMARK(BM_IntervalStepFrames)->Iterations(10)->Unit(benchmark::kMillisecond);

// --- 500 queued records ------------------------------------------------------------------

SentSessionDataContainer Queue(int records, int64_t player) {
    SentSessionDataContainer queue;
    ImpressionDataContainer ads;
    ads.impressionDataList = {{"", "NaN", "", 3, 0.0}, {"rewarded", "applovin", "REWARDED", 1, 0.0123}};
    const std::string impressions = Platform::ToJson(ads);
    for (int i = 0; i < records; ++i)
        queue.SentImpressionDataList.push_back(
            {std::to_string(player) + "_" + std::to_string(1767000000 + i * 30), 30, impressions});
    return queue;
}

void BM_BuildReportOf500QueuedRecords(benchmark::State& state) {
    GmTestWorld world;  // a store for the queue to live in
    SentSessionDataContainer queue = Queue(500, 123456789);
    Prefs::Get().SetString(ZepGmSessionReporting::SentImpressionDataKey, Platform::ToJson(queue));
    size_t sessionDataBytes = 0, bodyBytes = 0;
    for (auto _ : state) {
        SentSessionDataContainer read{ZepGmSessionReporting::ReadQueue()};
        read.SentImpressionDataList.push_back({"123456789_1797600000", 30, "{}"});
        const std::string sessionData = Platform::ToJson(read);
        Platform::WebForm form;
        form.AddField("clientApiVersion", "1.2");
        form.AddField("secretKey", "brawnfield-dev-secret");
        form.AddField("gameId", "77");
        form.AddField("playerId", "123456789");
        form.AddField("sessionData", sessionData);
        const std::string body = form.Encode();
        sessionDataBytes = sessionData.size();
        bodyBytes = body.size();
        benchmark::DoNotOptimize(body);
    }
    state.counters["sessionData bytes"] = static_cast<double>(sessionDataBytes);
    state.counters["request body bytes"] = static_cast<double>(bodyBytes);
}
BENCHMARK(BM_BuildReportOf500QueuedRecords)->Unit(benchmark::kMillisecond);

/// The same in the real routine: the frame in which it reads 500 queued records, queues the
/// new one and sends the request.
void BM_ReportFrameWith500QueuedRecords(benchmark::State& state) {
    Client client;
    double frame = 0;
    long long reports = 0;
    size_t bytes = 0;
    bool requestLeft = false;
    client.world.Engine().GetService<Platform::WebService>().RequestStarted.Subscribe(
        [&](const Platform::WebRequest& r) {
            if (!r.Url().ends_with("/updateSessionData")) return;
            bytes = r.Form().Encode().size();
            requestLeft = true;
        });
    SentSessionDataContainer queue = Queue(500, ZepGm::PlayerId());
    const std::string queued = Platform::ToJson(queue);
    for (auto _ : state) {
        Prefs::Get().SetString(ZepGmSessionReporting::SentImpressionDataKey, queued);
        Prefs::Get().SetInt(ZepGmSessionReporting::SessionDurationKey, 30);
        requestLeft = false;
        client.Sessions().ReportSession(0, false);
        double longest = 0;
        for (int frames = 0; !requestLeft && frames < 10; ++frames)
            longest = std::max(longest, client.TimedTick());
        frame += longest;
        client.world.RunUntil([&] { return client.Delivered(); }, 30.0);
        ++reports;
    }
    state.counters["report frame ms"] = frame / reports * 1e3;
    state.counters["request body bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ReportFrameWith500QueuedRecords)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
