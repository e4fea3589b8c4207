/*
 * Gathers the device's identity when constructed and keeps the lasting part of it in the
 * preference store, so later sessions read the same values back. The constructor settles the
 * device id and the first-launch mark, then requests the advertising id, whose answer comes back
 * through a callback, is stored and is announced by an event. The persisted accessors hold no
 * copy: each goes through a few small helpers straight to the store, so two config objects see the
 * same values. The advertising-id event is shared by the whole class, while the device description
 * and A/B-test assignment belong to one object.
 */
#include "gm/ZepGmConfig.h"

#include <cmath>

#include "foundation/utils/DeviceUtility.h"
#include "foundation/utils/InvariantText.h"
#include "gm/ZepGm.h"
#include "platform/core/Format.h"
#include "platform/core/Time.h"
#include "platform/device/Application.h"
#include "platform/prefs/PreferenceStore.h"

namespace ZephyrGM {

using Platform::DateTime;
using Platform::Prefs;

namespace {
constexpr const char* kDeviceId = ZepGmConfig::DeviceIdKey;
constexpr const char* kIsFirstTime = "gmIsFirstTime";
constexpr const char* kInitialLaunchTime = "gmInitialLaunchTime";
constexpr const char* kLastActiveAt = "gmLastActiveAt";
constexpr const char* kAdvertisingId = "gmAdvertisingId";
constexpr const char* kAdvertisingIdUpdated = "gmAdvertisingIdUpdated";
constexpr const char* kConversionData = "gmConversionData";
constexpr const char* kRefSource = "gmRefSource";
constexpr const char* kRefCampaign = "gmRefCampaign";
constexpr const char* kRefAdGroup = "gmRefAdGroup";
constexpr const char* kRefCreative = "gmRefCreative";
constexpr const char* kPushToken = "gmPushToken";
constexpr const char* kIsAttributionUpdated = "gmIsAttributionUpdated";
constexpr const char* kIsPushTokenSent = "gmIsPushTokenSent";

struct Statics {
    Platform::Event<> advertisingIdReceived;
};
// Built on first use, so the event exists whichever translation unit asks for it first.
Statics& S() {
    static Statics s;
    return s;
}

std::string Text(const char* key) { return Prefs::Get().GetString(key); }
void SetText(const char* key, const std::string& value) { Prefs::Get().SetString(key, value); }
// Flags are stored as the integers 1 and 0, and only exactly 1 reads as true.
bool Flag(const char* key) { return Prefs::Get().GetInt(key) == 1; }
void SetFlag(const char* key, bool value) { Prefs::Get().SetInt(key, value ? 1 : 0); }

// Always yields a usable date: a missing key gives the current time silently, an unreadable text
// gives it with a warning. Neither case writes anything back, so the next read falls back again,
// to a later time.
DateTime ReadDate(const char* key) {
    if (!Prefs::Get().HasKey(key)) return Platform::Time::UtcNow();
    const std::string text = Prefs::Get().GetString(key);
    if (const auto date = DateTime::Parse(text)) return *date;
    ZepGmConfig::Log.Warning("Stored date under " + std::string(key) + " cannot be read; using now.");
    return Platform::Time::UtcNow();
}
}  // namespace

const ZephyrLog::ZepLog ZepGmConfig::Log{"ZepGmConfig", ZephyrLog::DebugLevels::Debug};

ZepGmConfig::ZepGmConfig(int gameId, std::string secretKey)
    : _gameId(gameId), _secretKey(std::move(secretKey)) {
    using ZephyrUtils::DeviceUtility;
    // The saved id wins over the one the device reports, so an installation keeps its identity
    // even if the reported id changes later. The device is asked only when nothing is saved, and
    // its answer is saved at once.
    _deviceId = SavedDeviceId();
    if (_deviceId.empty()) {
        _deviceId = DeviceUtility::GetDeviceUniqueId();
        SetSavedDeviceId(_deviceId);
    }
    _language = Platform::Application::SystemLanguage();
    _deviceModel = DeviceUtility::GetDeviceModel();
    _deviceOs = DeviceUtility::GetDeviceOs();
    // The presence of the key is what counts; the stored 0 is never read. Because the key is
    // written here, a second config built in the same process already reports that it is not the
    // first session, and the launch date is not overwritten.
    if (Prefs::Get().HasKey(kIsFirstTime)) {
        _isFirstSession = false;
    } else {
        _isFirstSession = true;
        Prefs::Get().SetInt(kIsFirstTime, 0);
        SetInitialLaunchTime(Platform::Time::UtcNow());
    }
    // The callback shares this cell instead of capturing the object itself. It must be filled
    // before the request below, which copies the pointer into its closure.
    _answerTarget = std::make_shared<ZepGmConfig*>(this);
    Platform::Application::RequestAdvertisingIdentifierAsync(
        [target = _answerTarget](const std::string& id, bool tracking, const std::string&) {
            if (*target) (*target)->OnAdvertisingId(id, tracking);
        });
}

// Empties the shared cell; the callback may outlive this object and then finds null and does
// nothing.
ZepGmConfig::~ZepGmConfig() { *_answerTarget = nullptr; }

void ZepGmConfig::OnAdvertisingId(const std::string& id, bool trackingEnabled) {
    Log.Debug(
        Platform::Format("Advertising Id Received. Id: {0}, TrackingEnabled: {1}", id, trackingEnabled));
    // Set for every answer, including one without a usable id, so this flag means that the device
    // has answered, not that an id exists.
    _isAdvertisingIdReceived = true;
    // The all-zero id is stored as empty text, which replaces any id kept from an earlier session,
    // and the event is not raised.
    if (id == ZeroAdvertisingId) {
        SetAdvertisingId("");
        return;
    }
    // Stored before the event is raised, so a handler can already read the new value through
    // AdvertisingId().
    SetAdvertisingId(id);
    S().advertisingIdReceived.Raise();
}

int ZepGmConfig::PlatformId() const {
    switch (Platform::Application::CurrentPlatform()) {
        case Platform::RuntimePlatform::IPhonePlayer:
            return 1;
        case Platform::RuntimePlatform::Android:
            return 2;
        default:
            return ZepGm::SimulatePlatform();
    }
}

float ZepGmConfig::ClientVersion() const {
    const std::string version = Platform::Application::Version();
    const auto number = ZephyrUtils::InvariantText::ParseFloat(version);
    // Parsing alone is not enough: a text such as "1e2" or "-1" can be a valid number, so the loop
    // below also refuses every character that is not a digit or a dot.
    bool plain = number.has_value() && std::isfinite(*number);
    for (const char c : version)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.')) plain = false;
    if (!plain) {
        Log.Error("Application version '" + version + "' is not a plain major.minor number; reporting 0.",
                  "ClientVersion");
        return 0.0f;
    }
    return *number;
}

// The stored launch date has no time of day, so days count from midnight UTC. A first launch at
// 23:00 followed by a check at 01:00 the next day is 25 hours after that midnight and gives 1.
// With no readable launch date the result is 0, since ReadDate() then returns the current time.
int ZepGmConfig::UserAge() const {
    const int64_t ticks = (Platform::Time::UtcNow().Ticks() - InitialLaunchTime().Ticks());
    return static_cast<int>(ticks / DateTime::TicksPerDay);  // truncated toward zero
}

// The fallback is only returned, not stored, so RefSource() stays empty and still tells that no
// source is known.
std::string ZepGmConfig::GetNonEmptyRefSource() const {
    std::string source = RefSource();
    return source.empty() ? "Organic" : source;
}

std::string ZepGmConfig::SavedDeviceId() const { return Text(kDeviceId); }
void ZepGmConfig::SetSavedDeviceId(const std::string& id) { SetText(kDeviceId, id); }
DateTime ZepGmConfig::InitialLaunchTime() const { return ReadDate(kInitialLaunchTime); }
// The long date format keeps day, month and year only; the time of day is lost on writing.
void ZepGmConfig::SetInitialLaunchTime(DateTime time) { SetText(kInitialLaunchTime, time.ToLongDateEnGb()); }
DateTime ZepGmConfig::LastActiveAt() const { return ReadDate(kLastActiveAt); }
// Uses the same date-only format, so two moments of one day are stored alike.
void ZepGmConfig::SetLastActiveAt(DateTime time) { SetText(kLastActiveAt, time.ToLongDateEnGb()); }
std::string ZepGmConfig::AdvertisingId() const { return Text(kAdvertisingId); }
void ZepGmConfig::SetAdvertisingId(const std::string& id) { SetText(kAdvertisingId, id); }
bool ZepGmConfig::IsAdvertisingIdUpdated() const { return Flag(kAdvertisingIdUpdated); }
void ZepGmConfig::SetIsAdvertisingIdUpdated(bool value) { SetFlag(kAdvertisingIdUpdated, value); }
std::string ZepGmConfig::ConversionData() const { return Text(kConversionData); }
void ZepGmConfig::SetConversionData(const std::string& data) { SetText(kConversionData, data); }
std::string ZepGmConfig::RefSource() const { return Text(kRefSource); }
void ZepGmConfig::SetRefSource(const std::string& value) { SetText(kRefSource, value); }
std::string ZepGmConfig::RefCampaign() const { return Text(kRefCampaign); }
void ZepGmConfig::SetRefCampaign(const std::string& value) { SetText(kRefCampaign, value); }
std::string ZepGmConfig::RefAdGroup() const { return Text(kRefAdGroup); }
void ZepGmConfig::SetRefAdGroup(const std::string& value) { SetText(kRefAdGroup, value); }
std::string ZepGmConfig::RefCreative() const { return Text(kRefCreative); }
void ZepGmConfig::SetRefCreative(const std::string& value) { SetText(kRefCreative, value); }
std::string ZepGmConfig::PushToken() const { return Text(kPushToken); }
void ZepGmConfig::SetPushToken(const std::string& token) { SetText(kPushToken, token); }
bool ZepGmConfig::IsAttributionUpdated() const { return Flag(kIsAttributionUpdated); }
void ZepGmConfig::SetIsAttributionUpdated(bool value) { SetFlag(kIsAttributionUpdated, value); }
bool ZepGmConfig::IsPushTokenSent() const { return Flag(kIsPushTokenSent); }
void ZepGmConfig::SetIsPushTokenSent(bool value) { SetFlag(kIsPushTokenSent, value); }

Platform::Event<>& ZepGmConfig::AdvertisingIdReceived() { return S().advertisingIdReceived; }
// Drops the subscribers only; the persisted values stay in the preference store.
void ZepGmConfig::ResetStatics() { S().advertisingIdReceived.Clear(); }

}  // namespace ZephyrGM
