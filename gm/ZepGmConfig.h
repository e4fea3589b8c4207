#pragma once
// What the GM client says about the game and the device: credentials, the device's identity,
// the player's age in days, the client version, the A/B-test assignment and the flags that
// record what was already sent. The persisted part lives in the preference store under keys
// beginning with "gm"; that is a stored format later versions read back.

#include <memory>
#include <string>

#include "foundation/log/ZepLog.h"
#include "platform/core/DateTime.h"
#include "platform/core/Event.h"

namespace ZephyrGM {

class ZepGmConfig {
public:
    /// Reads or makes the device id, notes the first launch and asks for the advertising id
    /// (its answer comes on a later frame; one that comes after destruction is dropped).
    ZepGmConfig(int gameId, std::string secretKey);
    ~ZepGmConfig();
    ZepGmConfig(const ZepGmConfig&) = delete;
    ZepGmConfig& operator=(const ZepGmConfig&) = delete;

    int GameId() const { return _gameId; }
    /// Never write it to a log line.
    const std::string& SecretKey() const { return _secretKey; }
    const std::string& DeviceId() const { return _deviceId; }
    const std::string& DeviceModel() const { return _deviceModel; }
    const std::string& DeviceOs() const { return _deviceOs; }
    const std::string& Language() const { return _language; }
    bool IsFirstSession() const { return _isFirstSession; }
    bool IsAdvertisingIdReceived() const { return _isAdvertisingIdReceived; }

    int AbTestId() const { return _abTestId; }
    void SetAbTestId(int id) { _abTestId = id; }
    int AbTestGroup() const { return _abTestGroup; }
    void SetAbTestGroup(int group) { _abTestGroup = group; }

    /// 1 on iOS, 2 on Android, else ZepGm::SimulatePlatform().
    int PlatformId() const;
    static constexpr uint8_t Environment() { return 3; }
    /// The application version read as a number ("1.12" gives 1.12). A version that is not
    /// major.minor logs an error and gives 0.
    float ClientVersion() const;
    /// Whole days from the first launch's date to now, truncated.
    int UserAge() const;
    /// RefSource, or "Organic" when none was stored.
    std::string GetNonEmptyRefSource() const;

    // Persisted values; a missing text reads as empty, a missing flag as false.
    std::string SavedDeviceId() const;
    void SetSavedDeviceId(const std::string& id);
    /// The first launch's date (midnight UTC); UTC now when missing or unreadable.
    Platform::DateTime InitialLaunchTime() const;
    void SetInitialLaunchTime(Platform::DateTime time);
    Platform::DateTime LastActiveAt() const;
    void SetLastActiveAt(Platform::DateTime time);
    std::string AdvertisingId() const;
    void SetAdvertisingId(const std::string& id);
    bool IsAdvertisingIdUpdated() const;
    void SetIsAdvertisingIdUpdated(bool value);
    std::string ConversionData() const;
    void SetConversionData(const std::string& data);
    std::string RefSource() const;
    void SetRefSource(const std::string& value);
    std::string RefCampaign() const;
    void SetRefCampaign(const std::string& value);
    std::string RefAdGroup() const;
    void SetRefAdGroup(const std::string& value);
    std::string RefCreative() const;
    void SetRefCreative(const std::string& value);
    std::string PushToken() const;
    void SetPushToken(const std::string& token);
    bool IsAttributionUpdated() const;
    void SetIsAttributionUpdated(bool value);
    bool IsPushTokenSent() const;
    void SetIsPushTokenSent(bool value);

    /// Raised when a usable (not all-zero) advertising id has been stored.
    static Platform::Event<>& AdvertisingIdReceived();
    static void ResetStatics();

    static const ZephyrLog::ZepLog Log;
    static constexpr const char* ZeroAdvertisingId = "00000000-0000-0000-0000-000000000000";
    /// Where the installation's device id is kept (SavedDeviceId()).
    static constexpr const char* DeviceIdKey = "gmDeviceId";

private:
    void OnAdvertisingId(const std::string& id, bool trackingEnabled);

    int _gameId;
    std::string _secretKey;
    std::string _deviceId, _deviceModel, _deviceOs, _language;
    bool _isFirstSession = false;
    bool _isAdvertisingIdReceived = false;
    int _abTestId = 0, _abTestGroup = 0;
    std::shared_ptr<ZepGmConfig*> _answerTarget;
};

}  // namespace ZephyrGM
