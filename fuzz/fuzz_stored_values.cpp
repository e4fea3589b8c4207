// Values a player (or a cleaner app) may have edited in the store, read back by everything
// that reads the store at start: the stat store's tamper-resistant layer (plain numbers,
// dates, and lists, dictionaries and models kept as JSON), and the GM client started offline
// (its dates, device id, queued session data and impressions, pending player progress, the
// cached copy of the remote settings, the stored quality setting).
//
// Input: one value per line, "<type><how> <key>\t<value>", where type is i (int), f (float),
// l (64-bit int), b (bool) or s (string) and how is "+" (written through the tamper layer, as
// the game writes stats) or "-" (written into the store directly, as an editor would).
// Numbers are decimal; other lines are skipped.
#include <unistd.h>

#include <charconv>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/utils/InternetConnectionController.h"
#include "fuzz/FuzzSupport.h"
#include "gameplay/stats/PlayerStats.h"
#include "gm/ZepGm.h"
#include "gm/ZepRemoteSettings.h"
#include "platform/config/Config.h"
#include "platform/core/Clock.h"
#include "platform/core/Engine.h"
#include "platform/core/ProcessState.h"
#include "platform/device/Application.h"
#include "platform/prefs/PreferenceStore.h"
#include "platform/prefs/ProtectedPreferences.h"
#include "tests/support/GmTestWorld.h"
#include "tests/support/WebTestLoop.h"

using namespace HalStats;

namespace {

struct Model : IObservableModel {
    int level = 0;
    std::string name;
    std::vector<float> times;
    void Fields(Platform::FieldVisitor& f) {
        f.Field("level", level);
        f.Field("name", name);
        f.Field("times", times);
    }
    bool operator==(const Model& o) const { return level == o.level && name == o.name && times == o.times; }
    Model() = default;
    Model(const Model& o) : IObservableModel(), level(o.level), name(o.name), times(o.times) {}
    Model& operator=(const Model& o) {
        level = o.level;
        name = o.name;
        times = o.times;
        return *this;
    }
};

StatMap MakeStats() {
    StatMap stats;
    stats.Add("int", std::make_shared<IntStat>(-5, 1000));
    stats.Add("float", std::make_shared<FloatStat>(0.0f, 1.0f));
    stats.Add("long", std::make_shared<LongStat>(0, INT64_MAX));
    stats.Add("date", std::make_shared<DateStat>());
    stats.Add("bool", std::make_shared<BoolStat>(false));
    stats.Add("string", std::make_shared<StringStat>("none"));
    stats.Add("list", std::make_shared<ListStat<int>>("[1,2]"));
    stats.Add("dict", std::make_shared<DictStat<std::string, int>>());
    stats.Add("model", std::make_shared<ObjectStat<Model>>());
    return stats;
}

template <class T>
T Number(std::string_view text) {
    T value{};
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// The secret the stat store finds beside the store file, so values written here verify.
const std::string kSecret(32, 's');
std::filesystem::path g_file;

void Store(Platform::ProtectedPreferences& tagged, char type, bool protectedValue, const std::string& key,
           std::string_view value) {
    Platform::PreferenceStore& raw = Platform::Prefs::Get();
    switch (type) {
        case 'i':
            protectedValue ? tagged.SetInt(key, Number<int>(value)) : raw.SetInt(key, Number<int>(value));
            break;
        case 'f':
            protectedValue ? tagged.SetFloat(key, Number<float>(value))
                           : raw.SetFloat(key, Number<float>(value));
            break;
        case 'l':
            protectedValue ? tagged.SetLong(key, Number<int64_t>(value))
                           : raw.SetLong(key, Number<int64_t>(value));
            break;
        case 'b':
            protectedValue ? tagged.SetBool(key, value == "1") : raw.SetBool(key, value == "1");
            break;
        case 's':
            protectedValue ? tagged.SetString(key, value) : raw.SetString(key, value);
            break;
        default:
            break;
    }
}

void Fill(std::string_view text) {
    Platform::ProtectedPreferences tagged(Platform::Prefs::Get(), kSecret);
    Platform::PreferenceStore::Batch batch(Platform::Prefs::Get());
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.size() < 4 || line[2] != ' ' || (line[1] != '+' && line[1] != '-')) continue;
        const size_t tab = line.find('\t', 3);
        if (tab == std::string_view::npos) continue;
        Store(tagged, line[0], line[1] == '+', std::string(line.substr(3, tab - 3)), line.substr(tab + 1));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::QuietLogs();
    const std::filesystem::path shm = "/dev/shm";
    const std::filesystem::path dir =
        (std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path()) /
        ("fuzz-stored-values-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    g_file = dir / "prefs.sqlite";
    std::ofstream(g_file.string() + ".key", std::ios::binary) << kSecret;
    Platform::Application::SetDataDirectory(dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Platform::ResetProcessState();
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(g_file.string() + suffix);
    Platform::Prefs::Install(Platform::PreferenceStore::Open(g_file));
    Platform::Application::SetReachabilityOverride(Platform::NetworkReachability::NotReachable);
    (void)Platform::Config::LoadFromText(
        R"({"application": {"version": "1.4"}, "gm": {"trackerUrl": "http://127.0.0.1:9", "gameId": 77}})");
    Fill(std::string_view(reinterpret_cast<const char*>(data), size));
    {
        Platform::EngineOptions options;
        options.clock = std::make_shared<Platform::VirtualClock>();
        Platform::Engine engine(options);
        StatMap stats = MakeStats();
        PlayerStats::Initialize(stats);
        (void)PlayerStats::Get<int>("int");
        (void)PlayerStats::Get<float>("float");
        (void)PlayerStats::Get<Platform::DateTime>("date");
        PlayerStats::Set<int>("int", 7);
        PlayerStats::SaveDirtyStats();

        TestSupport::BootGmClient();  // offline: the stored state only
        TestSupport::RunFor(engine, 1.0);
        ZephyrGM::ZepRemoteSettingsProvider& remote = ZephyrGM::ZepGm::RemoteSettings();
        (void)remote.GetInt("idfaAuthorizationInterval");
        (void)remote.GetFloat("ratio");
        (void)remote.GetString("welcome");
        (void)remote.GetBool("idfaAuthenticationOnInitialize");
        (void)remote.GetObject("levels");
        ZephyrUtils::InternetConnectionController::Reset();
    }
    Platform::ResetProcessState();
    return 0;
}
