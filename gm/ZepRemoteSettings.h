#pragma once
// Remote settings: named values the GM server hands over in its initialization reply, kept
// and cached on the device ("settings") for offline starts, queried by type; and remote
// variables, small objects with a key and a default that take the server's value as soon as
// settings arrive.
//
// Sections: ZepRemoteSettingsProvider · ZepGmRemoteSettings · RemoteVariable and its kinds

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/log/ZepLog.h"
#include "foundation/utils/Value.h"
#include "platform/core/Event.h"

namespace ZephyrGM {

class ZepGmGameSettings;
enum class InitializationStatus : int32_t;

// ---------------------------------------------------------------------------------------
class ZepRemoteSettingsProvider : public std::enable_shared_from_this<ZepRemoteSettingsProvider> {
public:
    virtual ~ZepRemoteSettingsProvider() = default;

    /// Raised one physics step (game time) after settings were taken or found missing.
    Platform::Event<bool> Initialized;
    /// Raised at once when settings were taken (or found missing), with the outcome.
    Platform::Event<bool> RemoteSettingsReceived;

    bool IsInitialized() const { return _isInitialized; }
    bool IsRemoteSettingsReceived() const { return _isRemoteSettingsReceived; }
    /// Runs now when initialized, else once on Initialized (whatever its success flag).
    void DoAfterInitialized(std::function<void()> action);

    virtual bool HasKey(std::string_view key) = 0;
    virtual int GetInt(std::string_view key, int defaultValue = 0) = 0;
    virtual float GetFloat(std::string_view key, float defaultValue = 0.0f) = 0;
    virtual bool GetBool(std::string_view key, bool defaultValue = false) = 0;
    virtual std::string GetString(std::string_view key, std::string_view defaultValue = {}) = 0;
    /// The map itself when the value is one, else a copy of the default.
    virtual ZephyrUtils::ValueMap GetObject(std::string_view key,
                                            const ZephyrUtils::ValueMap& defaultValue = {}) = 0;
    /// The list under the key converted element by element (elements that do not convert are
    /// skipped); the default's copy when nothing converts or the value is not a list.
    template <class T>
    std::vector<T> GetArray(std::string_view key, const std::vector<T>& defaultValue = {}) {
        const std::optional<ZephyrUtils::ValueList> list = GetList(key);
        if (!list) return defaultValue;
        std::vector<T> converted;
        for (const auto& element : *list)
            if (auto v = ZephyrUtils::ConvertValue<T>(element)) converted.push_back(std::move(*v));
        return converted.empty() ? defaultValue : converted;
    }

    static const ZephyrLog::ZepLog Log;

protected:
    /// The raw list under the key; nothing (with its error line) when there is none.
    virtual std::optional<ZephyrUtils::ValueList> GetList(std::string_view key) = 0;
    /// For implementations: records the outcome, raises RemoteSettingsReceived now and
    /// Initialized one physics step later.
    void SetRemoteSettingsReceived(bool isSuccess = true);

private:
    bool _isInitialized = false;
    bool _isRemoteSettingsReceived = false;
};

// ---------------------------------------------------------------------------------------
/// The GM implementation: settings from the handshake reply's "settings" entry, cached under
/// the preference key "settings"; an offline start (no connection, or a failed first
/// handshake) uses the cached copy, and a later successful handshake brings fresh settings.
class ZepGmRemoteSettings final : public ZepRemoteSettingsProvider {
public:
    ZepGmRemoteSettings() = default;
    ~ZepGmRemoteSettings() override;
    /// Subscribes to the GM facade's events (called right after construction).
    void Attach();

    bool HasKey(std::string_view key) override;
    int GetInt(std::string_view key, int defaultValue = 0) override;
    float GetFloat(std::string_view key, float defaultValue = 0.0f) override;
    bool GetBool(std::string_view key, bool defaultValue = false) override;
    std::string GetString(std::string_view key, std::string_view defaultValue = {}) override;
    ZephyrUtils::ValueMap GetObject(std::string_view key,
                                    const ZephyrUtils::ValueMap& defaultValue = {}) override;

    /// Empties the process-wide settings map (tests, simulated relaunches).
    static void ResetSettings();
    static constexpr const char* SettingsKey = "settings";

protected:
    std::optional<ZephyrUtils::ValueList> GetList(std::string_view key) override;

private:
    void HalGmOnInitialized(const ZephyrUtils::ValueMap& parameters);
    void HalGmOnStatusChanged(InitializationStatus status);
    void InitializeInOfflineMode();
    /// The value under the key after the "received" test; null when absent or not received.
    const ZephyrUtils::Value* Lookup(std::string_view key);

    Platform::SubscriptionId _initializedId = 0, _statusId = 0;
};

// ---------------------------------------------------------------------------------------
class RemoteVariable {
public:
    virtual ~RemoteVariable();
    RemoteVariable(const RemoteVariable&) = delete;
    RemoteVariable& operator=(const RemoteVariable&) = delete;

    /// Raised after each successful update.
    Platform::Event<> ValueUpdated;
    bool IsUpdated() const { return _isUpdated; }
    const std::string& RemoteKey() const { return _remoteKey; }
    virtual std::string ConvertToString() const = 0;

    static const ZephyrLog::ZepLog Log;

protected:
    explicit RemoteVariable(std::string remoteKey) : _remoteKey(std::move(remoteKey)) {}
    /// Tries an update now and on every later arrival of settings (not for an empty key).
    void Subscribe();
    virtual void UpdateValue(ZepRemoteSettingsProvider& provider) = 0;

private:
    void TryUpdate();

    std::string _remoteKey;
    bool _isUpdated = false;
    std::weak_ptr<ZepRemoteSettingsProvider> _provider;
    Platform::SubscriptionId _subscription = 0;
};

template <class T>
class RemoteValue final : public RemoteVariable {
public:
    /// An empty key makes a plain constant that never changes.
    RemoteValue(std::string remoteKey, T defaultValue)
        : RemoteVariable(std::move(remoteKey)), _default(defaultValue), _value(std::move(defaultValue)) {
        Subscribe();
    }
    const T& Default() const { return _default; }
    const T& Value() const { return _value; }
    operator T() const { return _value; }
    std::string ToString() const { return ConvertToString(); }
    std::string ConvertToString() const override;

protected:
    void UpdateValue(ZepRemoteSettingsProvider& provider) override;

private:
    T _default;
    T _value;
};

using RemoteBool = RemoteValue<bool>;
using RemoteInt = RemoteValue<int>;
using RemoteFloat = RemoteValue<float>;
using RemoteString = RemoteValue<std::string>;

template <>
std::string RemoteValue<bool>::ConvertToString() const;
template <>
std::string RemoteValue<int>::ConvertToString() const;
template <>
std::string RemoteValue<float>::ConvertToString() const;
template <>
std::string RemoteValue<std::string>::ConvertToString() const;
template <>
void RemoteValue<bool>::UpdateValue(ZepRemoteSettingsProvider&);
template <>
void RemoteValue<int>::UpdateValue(ZepRemoteSettingsProvider&);
template <>
void RemoteValue<float>::UpdateValue(ZepRemoteSettingsProvider&);
template <>
void RemoteValue<std::string>::UpdateValue(ZepRemoteSettingsProvider&);

extern template class RemoteValue<bool>;
extern template class RemoteValue<int>;
extern template class RemoteValue<float>;
extern template class RemoteValue<std::string>;

}  // namespace ZephyrGM
