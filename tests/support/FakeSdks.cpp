/*
 * Replaces four SDKs with fakes that write the calls they receive as text lines into one shared
 * journal, so a test can check the order of calls even across SDKs. InstallFakeSdks creates them,
 * hands their ownership to Sdks and returns plain pointers to the attribution and social fakes.
 * Those two also keep the callbacks passed at initialisation, and a test fires them by hand
 * through DeliverConversionData, CompleteInit and HideGame. Nothing is called back before that.
 */
#include "tests/support/FakeSdks.h"

#include <algorithm>

namespace TestSupport {

namespace {

// Strings are quoted, so the text "3" and the number 3 give different journal lines.
std::string Print(const Platform::Sdk::Value& value) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            // The bool branch has to come before the numeric fallback, where std::to_string would
            // turn true into 1.
            if constexpr (std::is_same_v<T, std::monostate>)
                return "none";
            else if constexpr (std::is_same_v<T, bool>)
                return v ? "true" : "false";
            else if constexpr (std::is_same_v<T, std::string>)
                return "\"" + v + "\"";
            else
                return std::to_string(v);
        },
        value);
}

// Absent fields print as none and an empty set as {}, so a test can tell them apart. A separator
// is added once out holds more than the opening brace, as in {a=1, b=true}.
std::string Print(const std::optional<Platform::Sdk::Fields>& fields) {
    if (!fields) return "none";
    std::string out = "{";
    for (const auto& [key, value] : *fields) out += (out.size() > 1 ? ", " : "") + key + "=" + Print(value);
    return out + "}";
}

std::string Print(const std::optional<Platform::Sdk::TextFields>& fields) {
    if (!fields) return "none";
    std::string out = "{";
    for (const auto& [key, value] : *fields) out += (out.size() > 1 ? ", " : "") + key + "=\"" + value + "\"";
    return out + "}";
}

class FakeGameAnalyticsImpl final : public Platform::Sdk::GameAnalyticsSdk {
public:
    explicit FakeGameAnalyticsImpl(std::shared_ptr<SdkJournal> journal) : _journal(std::move(journal)) {}
    void SetCustomId(const std::string& id) override {
        _journal->calls.push_back("GameAnalytics.SetCustomId(" + id + ")");
    }
    void Initialize() override { _journal->calls.push_back("GameAnalytics.Initialize()"); }
    void NewDesignEvent(const std::string& eventId) override {
        _journal->calls.push_back("GameAnalytics.NewDesignEvent(" + eventId + ")");
    }

private:
    // Shared ownership keeps the journal alive for as long as the fake is, even if the test lets
    // go of it first.
    std::shared_ptr<SdkJournal> _journal;
};

class FakeEngineAnalyticsImpl final : public Platform::Sdk::EngineAnalyticsService {
public:
    explicit FakeEngineAnalyticsImpl(std::shared_ptr<SdkJournal> journal) : _journal(std::move(journal)) {}
    std::string DisplayName() const override { return "Engine Analytics"; }
    void CustomEvent(const std::string& name,
                     const std::optional<Platform::Sdk::Fields>& parameters) override {
        _journal->calls.push_back("EngineAnalytics.CustomEvent(" + name + ", " + Print(parameters) + ")");
    }

private:
    std::shared_ptr<SdkJournal> _journal;
};

}  // namespace

// Keeps the order of the calls and strips the prefix, so "Facebook.Init()" comes back as "Init()".
// The dot in the prefix stops "Engine" from matching "EngineAnalytics" lines.
Lines SdkJournal::Of(std::string_view sdk) const {
    Lines out;
    const std::string prefix = std::string(sdk) + ".";
    for (const std::string& call : calls)
        if (call.rfind(prefix, 0) == 0) out.push_back(call.substr(prefix.size()));
    return out;
}

// Compares whole lines, SDK name and arguments included: "Facebook.Init" does not count
// "Facebook.Init()".
size_t SdkJournal::Count(std::string_view line) const {
    return static_cast<size_t>(std::count(calls.begin(), calls.end(), line));
}

// --- Attribution ----------------------------------------------------------------------------

void FakeAttribution::SetIsDebug(bool on) {
    _journal->calls.push_back(std::string("AppsFlyer.setIsDebug(") + (on ? "true" : "false") + ")");
}
void FakeAttribution::SetCustomerUserId(const std::string& id) {
    _journal->calls.push_back("AppsFlyer.setCustomerUserId(" + id + ")");
}
void FakeAttribution::SetCollectAndroidId(bool collect) {
    _journal->calls.push_back(std::string("AppsFlyer.setCollectAndroidID(") + (collect ? "true" : "false") +
                              ")");
}
void FakeAttribution::InitSdk(const std::string& devKey, const std::string& appId,
                              Platform::Sdk::AttributionListener listener) {
    // The key is kept in the field but left out of the journal line, which shows the app id alone.
    _devKey = devKey;
    _listener = std::move(listener);
    _journal->calls.push_back("AppsFlyer.initSDK(" + appId + ")");
}
void FakeAttribution::StartSdk() { _journal->calls.push_back("AppsFlyer.startSDK()"); }
void FakeAttribution::SendEvent(const std::string& name,
                                const std::optional<Platform::Sdk::TextFields>& values) {
    _journal->calls.push_back("AppsFlyer.sendEvent(" + name + ", " + Print(values) + ")");
}
void FakeAttribution::DeliverConversionData(const std::string& json) {
    // Does nothing before InitSdk has supplied a listener, or when that listener has no success
    // callback.
    if (_listener.onConversionDataSuccess) _listener.onConversionDataSuccess(json);
}

// --- Social ---------------------------------------------------------------------------------

void FakeSocial::Init(std::function<void()> onInitComplete, std::function<void(bool)> onHideGame) {
    // Initialisation stays pending after this call; it ends when the test calls CompleteInit.
    _onInitComplete = std::move(onInitComplete);
    _onHideGame = std::move(onHideGame);
    _journal->calls.push_back("Facebook.Init()");
}
void FakeSocial::ActivateApp() { _journal->calls.push_back("Facebook.ActivateApp()"); }
void FakeSocial::SetAdvertiserTrackingEnabled(bool enabled) {
    _journal->calls.push_back(std::string("Facebook.SetAdvertiserTrackingEnabled(") +
                              (enabled ? "true" : "false") + ")");
}
void FakeSocial::CompleteInit(bool success) {
    // Set before the callback, which takes no argument, so code run from it can already see the
    // outcome. The callback runs after a failure too.
    _initialized = success;
    if (_onInitComplete) _onInitComplete();
}
void FakeSocial::HideGame(bool isGameShown) {
    if (_onHideGame) _onHideGame(isGameShown);
}

// The returned pointers do not own the fakes and are valid only while Sdks holds them.
FakeSdks InstallFakeSdks(std::shared_ptr<SdkJournal> journal) {
    using Platform::Sdk::Sdks;
    Sdks::Install(
        std::unique_ptr<Platform::Sdk::GameAnalyticsSdk>(std::make_unique<FakeGameAnalyticsImpl>(journal)));
    Sdks::Install(std::unique_ptr<Platform::Sdk::EngineAnalyticsService>(
        std::make_unique<FakeEngineAnalyticsImpl>(journal)));
    FakeSdks out;
    auto attribution = std::make_unique<FakeAttribution>(journal);
    // Taken before the move below, which leaves the local pointer null.
    out.attribution = attribution.get();
    Sdks::Install(std::unique_ptr<Platform::Sdk::AttributionSdk>(std::move(attribution)));
    auto social = std::make_unique<FakeSocial>(journal);
    out.social = social.get();
    Sdks::Install(std::unique_ptr<Platform::Sdk::SocialSdk>(std::move(social)));
    return out;
}

}  // namespace TestSupport
