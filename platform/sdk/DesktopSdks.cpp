// The desktop stand-ins of the outside SDKs: every call is recorded (see Sdk.h); the
// attribution SDK reads the install's conversion data from a file a tester writes, and the
// social SDK initializes on the next frame.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "platform/config/Config.h"
#include "platform/core/Console.h"
#include "platform/core/Engine.h"
#include "platform/core/ProcessState.h"
#include "platform/core/Time.h"
#include "platform/core/detail/JsonDocument.h"
#include "platform/device/Application.h"
#include "platform/sdk/Sdk.h"
#include "platform/sdk/SdkCallLog.h"

namespace Platform::Sdk {

namespace {

using Json = nlohmann::ordered_json;

// The tester's attribution script and the install record are small; a larger file is refused.
constexpr size_t kMaxScriptBytes = 1u << 20;

// Bumped by Sdks::Reset(): callbacks queued before it belong to a process that is gone.
uint64_t& Generation() {
    // A function-local static, made on the first call, so code that runs during static
    // initialization can use it too. A callback is current while the number stored with it equals
    // this one.
    static uint64_t generation = 1;
    return generation;
}

// Runs SDK callbacks at the start of the next frame, in the order they were queued.
class SdkCallbackService final : public EngineService {
public:
    int Order() const override { return -80; }  // after input, before the game's own events
    void OnPlatformEvents() override {
        std::vector<std::pair<uint64_t, std::function<void()>>> ready;
        // The queue is taken out before anything runs. A callback that queues another one then
        // adds to the emptied `_pending`, which runs next frame, instead of growing the vector
        // being looped over. The generation is compared before each callback, so when one of them
        // calls Sdks::Reset() the rest of the batch is skipped.
        ready.swap(_pending);
        for (auto& [generation, callback] : ready)
            if (generation == Generation()) callback();
    }
    void Add(std::function<void()> callback) { _pending.emplace_back(Generation(), std::move(callback)); }

private:
    std::vector<std::pair<uint64_t, std::function<void()>>> _pending;
};

// Queues `callback` with the callback service and returns true. Without a running engine there is
// no frame to run it on, so it is dropped with a warning and the result is false; `sdk` only names
// the sender in that warning.
bool Later(std::string_view sdk, std::function<void()> callback) {
    Engine* engine = Engine::TryGet();
    if (!engine) {
        Console::Warning(std::string(sdk) +
                         ": a callback was dropped: SDK callbacks need the running engine.");
        return false;
    }
    engine->GetService<SdkCallbackService>().Add(std::move(callback));
    return true;
}

// Keeps the JSON type of the value: true stays a boolean, 5 a number, "5" a text, and monostate
// becomes null. The branch is chosen at compile time because monostate has no conversion to JSON.
Json ToJson(const Value& value) {
    return std::visit(
        [](const auto& v) -> Json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return nullptr;
            else
                return v;
        },
        value);
}

// The current UTC time with milliseconds, from the engine's clock when there is an engine and from
// the system clock otherwise. The text from ToIso8601() has whole seconds, so its final Z is cut
// and put back after the fraction: 09:30:00Z with 5 ms becomes 09:30:00.005Z.
std::string NowIso8601Milliseconds() {
    int64_t micros = 0;
    if (Engine* engine = Engine::TryGet())
        micros = engine->GetClock().UtcMicroseconds();
    else
        micros = std::chrono::duration_cast<std::chrono::microseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
    const DateTime now = DateTime::FromUnixMicroseconds(micros);
    std::string iso = now.ToIso8601();  // "...T09:30:00Z"
    char ms[8];
    std::snprintf(ms, sizeof ms, ".%03dZ", now.Millisecond());
    if (!iso.empty() && iso.back() == 'Z') iso.pop_back();
    return iso + ms;
}

// --- GameAnalytics ---------------------------------------------------------------------------

class DesktopGameAnalytics final : public GameAnalyticsSdk {
public:
    void SetCustomId(const std::string& id) override {
        SdkCallLog::Record("GameAnalytics", "SetCustomId", {{"id", id}});
    }
    void Initialize() override {
        const bool keys = !Config::GetString("sdk.gameAnalytics.gameKey").empty() &&
                          !Config::GetString("sdk.gameAnalytics.secretKey").empty();
        if (!keys)
            Console::Warning(
                "GameAnalytics: sdk.gameAnalytics.gameKey or secretKey is missing from the configuration; a "
                "phone build would not start the SDK.");
        SdkCallLog::Record("GameAnalytics", "Initialize", {{"keysConfigured", keys}});
        _initialized = true;
    }
    void NewDesignEvent(const std::string& eventId) override {
        // Events before Initialize() are held by the SDK and sent when it starts.
        Fields args{{"eventId", eventId}};
        if (!_initialized) args.emplace_back("heldUntilInitialize", true);
        SdkCallLog::Record("GameAnalytics", "NewDesignEvent", args);
    }

private:
    bool _initialized = false;
};

// --- Engine analytics --------------------------------------------------------------------------

class DesktopEngineAnalytics final : public EngineAnalyticsService {
public:
    std::string DisplayName() const override { return "Zephyr Engine Analytics"; }
    void CustomEvent(const std::string& name, const std::optional<Fields>& parameters) override {
        Fields args{{"name", name}};
        // The parameters go in as one JSON text, since a Value cannot hold an object. None gives
        // null and an empty list gives "{}", which keeps the two apart in the record. A repeated
        // name keeps its last value.
        if (parameters) {
            Json object = Json::object();
            for (const auto& [key, value] : *parameters) object[key] = ToJson(value);
            args.emplace_back("parameters", object.dump());
        } else {
            args.emplace_back("parameters", std::monostate{});
        }
        SdkCallLog::Record("EngineAnalytics", "CustomEvent", args);
    }
};

// --- Attribution -------------------------------------------------------------------------------

// What the desktop attribution SDK keeps per installation, in the data folder: its install
// id and whether the install's conversion data was delivered (later launches are not the
// first launch any more).
struct AttributionInstall {
    std::string appsFlyerId;
    bool conversionDelivered = false;
};

std::filesystem::path InstallFile() { return Application::DataDirectory() / "appsflyer-install.json"; }

std::string NewAppsFlyerId() {
    // The SDK's own form: install time in Unix milliseconds, "-", 19 random digits.
    std::random_device device;
    std::uniform_int_distribution<int> digit(0, 9);
    std::string id = std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count()) +
                     "-";
    // The first digit is never 0: the draw of 0 to 9 is folded to 0 to 8 and added to '1', so 0
    // and 9 both give '1' and 8 gives '9'. The loop adds the other 18 digits.
    id += static_cast<char>('1' + digit(device) % 9);
    for (int i = 0; i < 18; ++i) id += static_cast<char>('0' + digit(device));
    return id;
}

// Reads the saved install record. An empty id in the result means there is no usable record,
// whether the file is missing, unreadable or of another shape; Install() then makes a new id. A
// missing file is the normal first launch and gives no warning.
AttributionInstall ReadInstall() {
    AttributionInstall install;
    std::error_code ec;
    if (!std::filesystem::exists(InstallFile(), ec)) return install;
    const Json json =
        Platform::detail::ReadJsonFile<Json>(InstallFile(), {.maxBytes = kMaxScriptBytes}).ValueOr(Json());
    // The order of these tests matters: `json` is const, and its operator[] may only be used with
    // a key that is present.
    if (json.is_object() && json.contains("appsFlyerId") && json["appsFlyerId"].is_string()) {
        install.appsFlyerId = json["appsFlyerId"].get<std::string>();
        const auto delivered = json.find("conversionDataDelivered");
        install.conversionDelivered =
            delivered != json.end() && delivered->is_boolean() && delivered->get<bool>();
    } else {
        Console::Warning("AppsFlyer (desktop): " + InstallFile().string() +
                         " is not an install record; a new install id is made.");
    }
    return install;
}

// Replaces the install record in one step: the text goes to a temporary file beside it, is flushed
// to disk and is then renamed over the old one. A reader finds the old record or the new one, not
// half of one. Failure only logs a warning, and the caller goes on with the record it has in
// memory.
void WriteInstall(const AttributionInstall& install) {
    const std::filesystem::path file = InstallFile();
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    const std::filesystem::path temp = file.string() + ".tmp";
    Json json = {{"appsFlyerId", install.appsFlyerId},
                 {"conversionDataDelivered", install.conversionDelivered}};
    const std::string text = json.dump(2) + "\n";
    bool written = false;
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
        // A short write counts as a failure. fsync comes before the rename so that the final name
        // does not point at text that has not reached the disk.
        written =
            ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
        ::close(fd);
    }
    // Skipped after a failed write, so the previous record stays. The rename also sets `ec` anew,
    // replacing any error left by create_directories().
    if (written) std::filesystem::rename(temp, file, ec);
    if (!written || ec)
        Console::Warning("AppsFlyer (desktop): cannot write " + file.string() +
                         "; the next launch counts as a first launch again.");
}

// The file a tester drives attribution with. Every member is optional:
//   "conversionData":      the install's conversion data (an object); without it, an organic install
//   "conversionDataError": a failure text instead of conversion data
//   "deepLink":            app-open attribution data (an object)
//   "deepLinkError":       an app-open attribution failure text
// "is_first_launch" is filled in from the install record unless the file sets it.
struct AttributionScript {
    Json conversionData;
    std::optional<std::string> conversionError;
    std::optional<Json> deepLink;
    std::optional<std::string> deepLinkError;
};

std::filesystem::path ScriptFile() {
    return Config::ResolvePath(Config::GetString("sdk.appsFlyer.desktopAttributionFile", "attribution.json"),
                               Application::DataDirectory());
}

// Works in two stages: the known members are all checked first, and only then are values copied.
// One bad member thus turns the whole file into a conversion-data failure, and no deep link is
// taken from the rest. For example, {"conversionData": {}, "deepLink": "x"} reports only the
// failure.
AttributionScript ReadScript() {
    AttributionScript script;
    script.conversionData = Json::object({{"af_status", "Organic"}, {"af_message", "organic install"}});
    const std::filesystem::path file = ScriptFile();
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return script;  // no file: an organic install
    auto parsed = Platform::detail::ReadJsonFile<Json>(file, {.maxBytes = kMaxScriptBytes});
    std::string error = parsed ? "" : parsed.ErrorMessage();
    Json json = parsed ? std::move(*parsed) : Json();
    if (error.empty() && !json.is_object()) error = file.string() + ": the file must hold one JSON object";
    // Tells whether `key` is present with the right type: an object, or a text when `object` is
    // false. An absent key is no error and gives false. The first error is kept, and once it is
    // set later calls return false without looking.
    auto member = [&](const char* key, bool object) {
        if (!error.empty() || !json.contains(key)) return false;
        if (object ? json[key].is_object() : json[key].is_string()) return true;
        error = file.string() + ": \"" + key + "\" must be " + (object ? "an object" : "a text");
        return false;
    };
    const bool hasConversion = member("conversionData", true);
    const bool hasConversionError = member("conversionDataError", false);
    const bool hasDeepLink = member("deepLink", true);
    const bool hasDeepLinkError = member("deepLinkError", false);
    if (!error.empty()) {
        Console::Error("AppsFlyer (desktop): " + error +
                       ". The SDK reports a conversion-data failure instead.");
        script.conversionError = "desktop attribution file unreadable";
        return script;
    }
    for (const auto& [key, value] : json.items())
        if (key != "conversionData" && key != "conversionDataError" && key != "deepLink" &&
            key != "deepLinkError")
            Console::Warning("AppsFlyer (desktop): " + file.string() + ": unknown member \"" + key +
                             "\" ignored.");
    if (hasConversion) script.conversionData = json["conversionData"];
    if (hasConversionError) script.conversionError = json["conversionDataError"].get<std::string>();
    if (hasDeepLink) script.deepLink = json["deepLink"];
    if (hasDeepLinkError) script.deepLinkError = json["deepLinkError"].get<std::string>();
    return script;
}

class DesktopAttribution final : public AttributionSdk {
public:
    void SetIsDebug(bool on) override { SdkCallLog::Record("AppsFlyer", "setIsDebug", {{"on", on}}); }
    void SetCustomerUserId(const std::string& id) override {
        SdkCallLog::Record("AppsFlyer", "setCustomerUserId", {{"id", id}});
    }
    void SetCollectAndroidId(bool collect) override {
        SdkCallLog::Record("AppsFlyer", "setCollectAndroidID", {{"collect", collect}});
    }
    // The listener is held in a shared_ptr so that queued callbacks can keep a weak_ptr to it. A
    // second call replaces it, and callbacks still queued for the first one then find nothing to
    // call.
    void InitSdk(const std::string& devKey, const std::string& appId, AttributionListener listener) override {
        SdkCallLog::Record("AppsFlyer", "initSDK",
                           {{"devKey", SdkCallLog::Hidden(devKey)}, {"appId", appId}});
        _listener = std::make_shared<AttributionListener>(std::move(listener));
    }
    // Reads the tester's script and queues its outcome; the listener does not run inside this
    // call. With a running engine one conversion callback is queued, then at most one for the deep
    // link, and they run in that order on the same frame.
    void StartSdk() override {
        SdkCallLog::Record("AppsFlyer", "startSDK", {});
        if (!_listener) {
            Console::Warning("AppsFlyer (desktop): startSDK before initSDK; no attribution data will come.");
            return;
        }
        AttributionScript script = ReadScript();
        AttributionInstall install = Install();
        std::weak_ptr<AttributionListener> listener = _listener;
        if (script.conversionError) {
            Later("AppsFlyer", [listener, error = *script.conversionError] {
                if (auto l = listener.lock(); l && l->onConversionDataFail) l->onConversionDataFail(error);
            });
        } else {
            Json data = script.conversionData;
            // A record without a delivery yet means a first launch, so `conversionDelivered` false
            // gives true here. A value set by the tester's file wins.
            if (!data.contains("is_first_launch")) data["is_first_launch"] = !install.conversionDelivered;
            Later("AppsFlyer", [listener, text = data.dump()] {
                // Delivered once: from now on this installation is past its first launch.
                AttributionInstall delivered = ReadInstall();
                // The record is read again at delivery time. An empty id means it is not usable,
                // and writing then would store a record without an id; one already marked needs no
                // second write.
                if (!delivered.appsFlyerId.empty() && !delivered.conversionDelivered) {
                    delivered.conversionDelivered = true;
                    WriteInstall(delivered);
                }
                if (auto l = listener.lock(); l && l->onConversionDataSuccess)
                    l->onConversionDataSuccess(text);
            });
        }
        // When the script gives both, the failure wins and the deep link is not delivered.
        if (script.deepLinkError) {
            Later("AppsFlyer", [listener, error = *script.deepLinkError] {
                if (auto l = listener.lock(); l && l->onAppOpenAttributionFailure)
                    l->onAppOpenAttributionFailure(error);
            });
        } else if (script.deepLink) {
            Later("AppsFlyer", [listener, text = script.deepLink->dump()] {
                if (auto l = listener.lock(); l && l->onAppOpenAttribution) l->onAppOpenAttribution(text);
            });
        }
    }
    std::string GetAppsFlyerId() override {
        // Works before InitSdk() as well: the id comes from the install record, which is made here
        // if there is none yet.
        const std::string id = Install().appsFlyerId;
        SdkCallLog::Record("AppsFlyer", "getAppsFlyerId", {{"returned", id}});
        return id;
    }
    void SendEvent(const std::string& name, const std::optional<TextFields>& values) override {
        Fields args{{"eventName", name}};
        if (values) {
            Json object = Json::object();
            for (const auto& [key, value] : *values) object[key] = value;
            args.emplace_back("eventValues", object.dump());
        } else {
            args.emplace_back("eventValues", std::monostate{});
        }
        SdkCallLog::Record("AppsFlyer", "sendEvent", args);
    }

private:
    // The install record, made on first need.
    AttributionInstall Install() {
        // The file is read once per object. A new id is saved at once so that the next launch
        // finds it; if saving fails, this object still returns the same id from `_install`.
        if (!_install) {
            AttributionInstall install = ReadInstall();
            if (install.appsFlyerId.empty()) {
                install.appsFlyerId = NewAppsFlyerId();
                WriteInstall(install);
            }
            _install = install;
        }
        return *_install;
    }

    std::shared_ptr<AttributionListener> _listener;
    std::optional<AttributionInstall> _install;
};

// --- Social ------------------------------------------------------------------------------------

class DesktopSocial final : public SocialSdk {
public:
    bool IsInitialized() const override {
        SdkCallLog::Record("Facebook", "IsInitialized", {{"returned", *_initialized}});
        return *_initialized;
    }
    void Init(std::function<void()> onInitComplete, std::function<void(bool)> onHideGame) override {
        SdkCallLog::Record("Facebook", "Init",
                           {{"appIdConfigured", !Config::GetString("sdk.facebook.appId").empty()}});
        // The desktop has no SDK screens to cover the game, so onHideGame never runs here.
        (void)onHideGame;
        // Weak, because the callback may run after this object has been replaced through
        // Sdks::Install().
        std::weak_ptr<bool> initialized = _initialized;
        Later("Facebook", [initialized, done = std::move(onInitComplete)] {
            // Set before `done` runs, so that code in `done` sees IsInitialized() return true.
            if (auto flag = initialized.lock()) *flag = true;
            if (done) done();
        });
    }
    void ActivateApp() override { SdkCallLog::Record("Facebook", "ActivateApp", {}); }
    void SetAdvertiserTrackingEnabled(bool enabled) override {
        SdkCallLog::Record("Facebook", "SetAdvertiserTrackingEnabled", {{"enabled", enabled}});
    }

private:
    std::shared_ptr<bool> _initialized = std::make_shared<bool>(false);
};

// --- Registry ----------------------------------------------------------------------------------

struct Registry {
    std::unique_ptr<GameAnalyticsSdk> gameAnalytics;
    std::unique_ptr<EngineAnalyticsService> engineAnalytics;
    std::unique_ptr<AttributionSdk> attribution;
    std::unique_ptr<SocialSdk> social;
};
Registry& R() {
    static Registry registry;
    return registry;
}

// Fills an empty slot with the desktop version and returns what the slot holds. The caller names
// `Desktop`, and T follows from the slot: OrDesktop<DesktopSocial>(R().social) has T = SocialSdk.
template <class Desktop, class T>
T& OrDesktop(std::unique_ptr<T>& slot) {
    if (!slot) slot = std::make_unique<Desktop>();
    return *slot;
}

}  // namespace

// --- Call log ----------------------------------------------------------------------------------

std::filesystem::path SdkCallLog::File() { return Application::DataDirectory() / "sdk-calls.jsonl"; }

std::string SdkCallLog::Hidden(std::string_view secret) {
    if (secret.empty()) return "(none)";
    return "(hidden, " + std::to_string(secret.size()) + " characters)";
}

// The console line comes before the file is touched, so a folder that cannot be written still
// leaves a trace of the call. The ordered JSON type keeps the members as they are added: time,
// sdk, call, args.
void SdkCallLog::Record(std::string_view sdk, std::string_view call, const Fields& args) {
    Json line = Json::object();
    line["time"] = NowIso8601Milliseconds();
    line["sdk"] = sdk;
    line["call"] = call;
    Json object = Json::object();
    for (const auto& [key, value] : args) object[key] = ToJson(value);
    line["args"] = object;
    // Indent -1 keeps the record on one line, which ReadLines() relies on. The `replace` handler
    // substitutes invalid UTF-8, where the default handler would throw.
    const std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace);
    Console::Log("SDK " + std::string(sdk) + "." + std::string(call) + " " +
                 object.dump(-1, ' ', false, Json::error_handler_t::replace));

    const std::filesystem::path file = File();
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    std::ofstream out(file, std::ios::app | std::ios::binary);
    out << text << '\n';
    out.flush();
    // Shared by all calls and not cleared by Sdks::Reset(), so a lasting failure does not repeat
    // the warning with each call.
    static bool warned = false;
    if (!out && !warned) {
        warned = true;
        Console::Warning("SDK calls cannot be recorded in " + file.string() +
                         " (the folder is not writable).");
    }
}

std::vector<std::string> SdkCallLog::ReadLines(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file.empty() ? File() : file);
    // A file that cannot be opened makes the first getline fail, which gives the empty list. Blank
    // lines are left out.
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// --- Registry ----------------------------------------------------------------------------------

GameAnalyticsSdk& Sdks::GameAnalytics() { return OrDesktop<DesktopGameAnalytics>(R().gameAnalytics); }
EngineAnalyticsService& Sdks::EngineAnalytics() {
    return OrDesktop<DesktopEngineAnalytics>(R().engineAnalytics);
}
AttributionSdk& Sdks::Attribution() { return OrDesktop<DesktopAttribution>(R().attribution); }
SocialSdk& Sdks::Social() { return OrDesktop<DesktopSocial>(R().social); }

// The SDK held before is destroyed here, so references handed out for it are no longer valid. Null
// leaves the slot empty, and the next getter call makes a fresh desktop version.
void Sdks::Install(std::unique_ptr<GameAnalyticsSdk> sdk) { R().gameAnalytics = std::move(sdk); }
void Sdks::Install(std::unique_ptr<EngineAnalyticsService> sdk) { R().engineAnalytics = std::move(sdk); }
void Sdks::Install(std::unique_ptr<AttributionSdk> sdk) { R().attribution = std::move(sdk); }
void Sdks::Install(std::unique_ptr<SocialSdk> sdk) { R().social = std::move(sdk); }

// Both steps are needed. The new generation stops queued callbacks, including the completion
// callback of DesktopSocial::Init(), which runs whether or not its SDK still exists. The empty
// registry destroys the SDK objects, so the next getter call starts with fresh state.
void Sdks::Reset() {
    ++Generation();
    R() = Registry{};
}

namespace {
const ProcessReset kSdksReset{"Sdks", ResetStage::Engine, &Sdks::Reset};
}  // namespace

}  // namespace Platform::Sdk
