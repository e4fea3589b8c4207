/*
 * Fills a settings map from the GM handshake reply, or from the copy cached in preferences, and
 * answers typed reads from it. Both routes end in SetRemoteSettingsReceived, which raises
 * RemoteSettingsReceived at once and Initialized one fixed step later. Remote variables listen to
 * the first event and pull their value back through the typed getters. The parsed map is shared by
 * the whole process, while the received and initialized flags belong to each provider.
 */
#include "gm/ZepRemoteSettings.h"

#include "foundation/coroutine/CoroutineController.h"
#include "foundation/utils/InvariantText.h"
#include "gm/ZepGm.h"
#include "platform/prefs/PreferenceStore.h"

namespace ZephyrGM {

using ZephyrUtils::Value;
using ZephyrUtils::ValueList;
using ZephyrUtils::ValueMap;
namespace Text = ZephyrUtils::InvariantText;

const ZephyrLog::ZepLog ZepRemoteSettingsProvider::Log{"ZepRemoteSettingsProvider",
                                                       ZephyrLog::DebugLevels::Info};
const ZephyrLog::ZepLog RemoteVariable::Log{"RemoteVariable", ZephyrLog::DebugLevels::Info};

// --- Provider ------------------------------------------------------------------------------

void ZepRemoteSettingsProvider::DoAfterInitialized(std::function<void()> action) {
    if (!action) return;
    if (_isInitialized) {
        action();
        return;
    }
    // The id is known only after Subscribe returns, so the handler reads it through a shared cell.
    // Unsubscribing keeps the action to one run although Initialized can be raised again, for
    // example by an offline start followed by a successful handshake.
    auto id = std::make_shared<Platform::SubscriptionId>(0);
    *id = Initialized.Subscribe([this, id, action = std::move(action)](bool) {
        Initialized.Unsubscribe(*id);
        action();
    });
}

void ZepRemoteSettingsProvider::SetRemoteSettingsReceived(bool isSuccess) {
    // Must be set before the event is raised: RemoteVariable::TryUpdate and Lookup both test this
    // flag while handlers run.
    _isRemoteSettingsReceived = isSuccess;
    RemoteSettingsReceived.Raise(isSuccess);
    // The delayed step may outlive the provider, in which case the lock fails and nothing is
    // raised.
    std::weak_ptr<ZepRemoteSettingsProvider> weak = weak_from_this();
    ZephyrCoroutine::CoroutineController::DoAfterFixedStep(
        [weak, isSuccess] {
            if (auto self = weak.lock()) {
                // Set even when isSuccess is false, so code waiting for initialization still runs
                // and learns the outcome from the event argument.
                self->_isInitialized = true;
                self->Initialized.Raise(isSuccess);
            }
        },
        std::string("gmRemoteSettingsInitialization"), false);
}

// --- ZepGmRemoteSettings -------------------------------------------------------------------

namespace {
ValueMap& Settings() {
    static ValueMap settings;
    return settings;
}

void TakeSettingsText(const std::string& text) {
    auto parsed = ZephyrUtils::Json::Parse(text);
    if (parsed && parsed->IsMap()) {
        // Replaces the map instead of merging: if it holds a and b and the new text has only a, b
        // is gone afterwards.
        Settings() = *parsed->AsMap();
    } else {
        Settings().Clear();
        ZepRemoteSettingsProvider::Log.Warning(
            "RemoteSettings text is not a JSON object; no settings are used.");
    }
}
}  // namespace

void ZepGmRemoteSettings::ResetSettings() { Settings().Clear(); }

ZepGmRemoteSettings::~ZepGmRemoteSettings() {
    ZepGm::Initialized().Unsubscribe(_initializedId);
    ZepGm::StatusChanged().Unsubscribe(_statusId);
}

void ZepGmRemoteSettings::Attach() {
    // weak_from_this is still empty inside a constructor, so subscribing needs this separate step
    // once a shared_ptr owns the object.
    std::weak_ptr<ZepRemoteSettingsProvider> weak = weak_from_this();
    _initializedId =
        ZepGm::Initialized().Subscribe([weak](const ValueMap& parameters, const ZepGmGameSettings&) {
            if (auto self = weak.lock())
                static_cast<ZepGmRemoteSettings&>(*self).HalGmOnInitialized(parameters);
        });
    _statusId = ZepGm::StatusChanged().Subscribe([weak](InitializationStatus status) {
        if (auto self = weak.lock()) static_cast<ZepGmRemoteSettings&>(*self).HalGmOnStatusChanged(status);
    });
}

void ZepGmRemoteSettings::HalGmOnInitialized(const ValueMap& parameters) {
    ZepGm::Initialized().Unsubscribe(_initializedId);
    // Without this, a later Failed status would load the cached copy again after the handshake has
    // been handled.
    ZepGm::StatusChanged().Unsubscribe(_statusId);
    _initializedId = _statusId = 0;
    const Value* entry = parameters.Find("settings");
    if (!entry) {
        Log.Debug("Server did NOT return any RemoteSettings");
        // The server answered without settings: the cached copy (if any) is the best guess,
        // exactly as in an offline start.
        InitializeInOfflineMode();
        return;
    }
    const std::string text = entry->ToText();
    TakeSettingsText(text);
    Platform::Prefs::Get().SetString(SettingsKey, text);
    SetRemoteSettingsReceived(true);
}

void ZepGmRemoteSettings::HalGmOnStatusChanged(InitializationStatus status) {
    if (status != InitializationStatus::WaitingToConnectInternet && status != InitializationStatus::Failed)
        return;
    // The Initialized subscription stays, so a later handshake can still replace the cached
    // settings and raise both events again.
    ZepGm::StatusChanged().Unsubscribe(_statusId);
    _statusId = 0;
    InitializeInOfflineMode();
}

void ZepGmRemoteSettings::InitializeInOfflineMode() {
    const bool stored = Platform::Prefs::Get().HasKey(SettingsKey);
    if (stored) TakeSettingsText(Platform::Prefs::Get().GetString(SettingsKey));
    // With no cached text the outcome is false, Lookup then refuses reads and the getters return
    // their callers' defaults.
    SetRemoteSettingsReceived(stored);
}

// The result points into the shared map and holds only until the settings are next replaced or
// cleared, so the getters copy the value out before returning.
const Value* ZepGmRemoteSettings::Lookup(std::string_view key) {
    if (!IsRemoteSettingsReceived()) {
        Log.Error("HalRemoteSettings did NOT received!");
        return nullptr;
    }
    return Settings().Find(key);
}

bool ZepGmRemoteSettings::HasKey(std::string_view key) { return Lookup(key) != nullptr; }

int ZepGmRemoteSettings::GetInt(std::string_view key, int defaultValue) {
    const Value* v = Lookup(key);
    // The default covers only a missing value. If "x" holds the text "abc", GetInt("x", 5) returns
    // 0, not 5; GetFloat and GetBool likewise give 0 and false.
    return v ? Text::ParseInt32(v->ToText()).value_or(0) : defaultValue;
}

float ZepGmRemoteSettings::GetFloat(std::string_view key, float defaultValue) {
    const Value* v = Lookup(key);
    return v ? Text::ParseFloat(v->ToText()).value_or(0.0f) : defaultValue;
}

bool ZepGmRemoteSettings::GetBool(std::string_view key, bool defaultValue) {
    const Value* v = Lookup(key);
    return v ? Text::ParseBool(v->ToText()).value_or(false) : defaultValue;
}

std::string ZepGmRemoteSettings::GetString(std::string_view key, std::string_view defaultValue) {
    const Value* v = Lookup(key);
    return v ? v->ToText() : std::string(defaultValue);
}

ValueMap ZepGmRemoteSettings::GetObject(std::string_view key, const ValueMap& defaultValue) {
    const Value* v = Lookup(key);
    // Unlike the scalar getters, a value of the wrong type falls back to the default here.
    if (v && v->AsMap()) return *v->AsMap();
    return defaultValue;
}

std::optional<ValueList> ZepGmRemoteSettings::GetList(std::string_view key) {
    const Value* v = Lookup(key);
    if (!v) return std::nullopt;
    if (!v->AsList()) {
        Log.Error("Incoming object is NOT list!!!!");
        return std::nullopt;
    }
    return *v->AsList();
}

// --- Remote variables ----------------------------------------------------------------------

RemoteVariable::~RemoteVariable() {
    // The handler captures a raw this, so it must be removed before the variable goes. With an
    // empty key _provider was never set and there is nothing to remove.
    if (auto provider = _provider.lock()) provider->RemoteSettingsReceived.Unsubscribe(_subscription);
}

// Called from the RemoteValue constructor, once the default is in place, so the virtual
// UpdateValue resolves. From the RemoteVariable constructor it would still be pure.
void RemoteVariable::Subscribe() {
    if (_remoteKey.empty()) return;
    std::shared_ptr<ZepRemoteSettingsProvider> provider = ZepGm::RemoteSettingsPtr();
    _provider = provider;
    // Settings that arrived before this variable was built raise no event for it, so it looks once
    // directly.
    TryUpdate();
    _subscription = provider->RemoteSettingsReceived.Subscribe([this](bool) { TryUpdate(); });
}

void RemoteVariable::TryUpdate() {
    auto provider = _provider.lock();
    if (!provider || !provider->IsRemoteSettingsReceived()) return;
    // If later settings lack the key, the variable keeps the last value it took, not its default,
    // and ValueUpdated is not raised.
    if (!provider->HasKey(_remoteKey)) {
        Log.Error("Key: '" + _remoteKey + "' does not exist in HalRemoteSettings.");
        return;
    }
    UpdateValue(*provider);
    _isUpdated = true;
    ValueUpdated.Raise();
}

template <>
std::string RemoteValue<bool>::ConvertToString() const {
    return Text::FormatBool(_value);
}
template <>
std::string RemoteValue<int>::ConvertToString() const {
    return std::to_string(_value);
}
template <>
std::string RemoteValue<float>::ConvertToString() const {
    return Text::FormatFloat(_value);
}
template <>
std::string RemoteValue<std::string>::ConvertToString() const {
    return _value;
}

template <>
void RemoteValue<bool>::UpdateValue(ZepRemoteSettingsProvider& p) {
    // TryUpdate has already found the key, so the fallback argument does not come into play; text
    // that does not parse gives false, not the variable's own default.
    _value = p.GetBool(RemoteKey(), false);
}
template <>
void RemoteValue<int>::UpdateValue(ZepRemoteSettingsProvider& p) {
    _value = p.GetInt(RemoteKey(), 0);
}
template <>
void RemoteValue<float>::UpdateValue(ZepRemoteSettingsProvider& p) {
    _value = p.GetFloat(RemoteKey(), 0.0f);
}
template <>
void RemoteValue<std::string>::UpdateValue(ZepRemoteSettingsProvider& p) {
    _value = p.GetString(RemoteKey(), "");
}

// Matches the extern declarations in the header. Another value type needs its own ConvertToString
// and UpdateValue specializations as well as both of these lines.
template class RemoteValue<bool>;
template class RemoteValue<int>;
template class RemoteValue<float>;
template class RemoteValue<std::string>;

}  // namespace ZephyrGM
