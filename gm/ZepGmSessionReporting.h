#pragma once
// Session and ad-impression reporting: how long the player actively plays (a stopwatch that
// runs while the application is in the foreground and focused) and which ads were seen,
// summed per ad network and format.
//
// Sections: records (ImpressionData, SentSessionData and their containers) · ZepGmSessionReporting
//
// Two modes, chosen by the game settings' LegacyMarketingEnabled:
// - legacy: one fire-and-forget "updateSession" with the play time and counts per format;
// - impression-based: each measured stretch becomes a keyed record in a queue on the device
//   ("gmSentImpressionData"), the whole queue goes to "updateSessionData", what the service
//   accepted leaves the queue and its keys wait in "gmUpdatedSessionDataKeys" until
//   "updateSessionDataSuccess" confirms them. Every step that fails stays where it is and is
//   retried 10 s later. Measured seconds are stored ("gmSessionDuration") on every pause,
//   focus loss and 30-second interval; what the stopwatch holds since then is lost if the
//   process is killed.
//
// Keys are "<player id>_<server Unix seconds>", made strictly increasing on this device
// ("gmLastSessionKeyTime") so that two records never share one: the service stores a key
// once.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/log/ZepLog.h"
#include "foundation/utils/AdFormat.h"
#include "gm/detail/Stopwatch.h"
#include "platform/core/Event.h"
#include "platform/core/Fields.h"
#include "platform/core/Routine.h"

namespace ZephyrGM {

// ---------------------------------------------------------------------------------------
/// Views of one ad network and format. JSON keys "g", "n", "f", "c", "r" in this order.
struct ImpressionData {
    std::string AdGroupType;
    std::string AdNetwork;
    std::string AdUnitFormat;
    int WatchCount = 0;
    double AdRevenue = 0.0;
    void Fields(Platform::FieldVisitor& f) {
        f.Field("g", AdGroupType);
        f.Field("n", AdNetwork);
        f.Field("f", AdUnitFormat);
        f.Field("c", WatchCount);
        f.Field("r", AdRevenue);
    }
};

struct ImpressionDataContainer {
    std::vector<ImpressionData> impressionDataList;
    void Fields(Platform::FieldVisitor& f) { f.Field("impressionDataList", impressionDataList); }
};

/// One queued session: JSON keys "k" (key), "d" (seconds), "i" (the ads seen, as
/// ImpressionDataContainer JSON in a string).
struct SentSessionData {
    std::string Key;
    int Duration = 0;
    std::string ImpressionData;
    void Fields(Platform::FieldVisitor& f) {
        f.Field("k", Key);
        f.Field("d", Duration);
        f.Field("i", ImpressionData);
    }
};

struct SentSessionDataContainer {
    std::vector<SentSessionData> SentImpressionDataList;
    void Fields(Platform::FieldVisitor& f) { f.Field("impressionDataList", SentImpressionDataList); }
};

/// The reply of "updateSessionData" and "updateSessionDataSuccess": the keys it took.
struct UpdateSessionResponseDTO {
    std::vector<std::string> Keys;
    void Fields(Platform::FieldVisitor& f) { f.Field("Keys", Keys); }
};

// ---------------------------------------------------------------------------------------
class ZepGmSessionReporting : public std::enable_shared_from_this<ZepGmSessionReporting> {
public:
    ZepGmSessionReporting();
    /// Unsubscribes and stops the interval routine.
    ~ZepGmSessionReporting();
    ZepGmSessionReporting(const ZepGmSessionReporting&) = delete;
    ZepGmSessionReporting& operator=(const ZepGmSessionReporting&) = delete;

    /// Subscribes to the authorization and controller events and registers the start-up send.
    /// Called once by the owner right after making the object.
    void Attach();

    /// Adds one impression record (summed per network and format) and stores the sums.
    void SaveAdWatched(const ImpressionData& impression);
    /// Counts one view of Banner, Interstitial or RewardedVideo (others: an error line).
    void SaveAdWatched(ZephyrUtils::AdFormat format);

    /// Adds `duration` to the stored play time when `updateDuration`, then reports (when
    /// initialized). A report already in flight drops the call; its time is sent with the next.
    void ReportSession(int duration, bool updateDuration);
    /// Confirms the stored accepted keys with "updateSessionDataSuccess".
    void NotifyServerWithKeys();

    // Inspection.
    int RewardedCountInCurrentSession() const { return _rewardedCountInCurrentSession; }
    int InterstitialCountInCurrentSession() const { return _interstitialCountInCurrentSession; }
    int BannerCountInCurrentSession() const { return _bannerCountInCurrentSession; }
    bool IsSessionDataUpdateInProgress() const { return _isSessionDataUpdateInProgress; }
    bool IsIntervalRunning() const;
    bool IsMeasuring() const { return _stopwatch.IsRunning(); }
    /// Seconds the stopwatch holds (not yet stored).
    double MeasuredSeconds() const { return _stopwatch.ElapsedSeconds(); }

    /// The stored queue, malformed records dropped with an error line.
    static std::vector<SentSessionData> ReadQueue();

    static constexpr const char* RawImpressionDataKey = "gmRawImpressionData";
    static constexpr const char* SentImpressionDataKey = "gmSentImpressionData";
    static constexpr const char* UpdatedSessionDataKeysKey = "gmUpdatedSessionDataKeys";
    static constexpr const char* SessionDurationKey = "gmSessionDuration";
    static constexpr const char* LastSessionKeyTimeKey = "gmLastSessionKeyTime";
    static constexpr const char* RetrySessionDataKey = "RetrySessionData";
    static constexpr const char* RetrySessionSuccessKey = "RetrySessionSuccess";
    static constexpr float SendSessionDataInterval = 30.0f;
    static constexpr int RequestTimeoutSeconds = 10;

private:
    void HandleTimer(bool shouldStop);
    void OnNativeAuthorizationStarted(bool atStart);
    void StartInterval();
    void StopInterval();
    void OnGmInitialized();
    void LegacyReport();
    void ClearImpressionData();
    std::string NewSessionKey(int64_t& keySeconds) const;
    static Platform::Routine SendSessionDataInInterval(std::weak_ptr<ZepGmSessionReporting> weak);
    static Platform::Routine ReportSessionForNewMarketing(std::weak_ptr<ZepGmSessionReporting> weak,
                                                          bool updateDuration);
    static Platform::Routine NotifyServerRoutine(std::weak_ptr<ZepGmSessionReporting> weak);
    static std::string ImpressionJson(const std::vector<ImpressionData>& list);

    bool _isSessionDataUpdateInProgress = false;
    int _rewardedCountInCurrentSession = 0;
    int _interstitialCountInCurrentSession = 0;
    int _bannerCountInCurrentSession = 0;
    std::optional<std::string> _sendSessionDataInIntervalEnumerator;  // key of the running interval
    detail::Stopwatch _stopwatch;
    std::vector<std::pair<std::string, ImpressionData>> _impressionDataCollection;  // insertion order
    ZephyrLog::ZepLog _log{"ZepGmSessionReporting", ZephyrLog::DebugLevels::Debug};
    Platform::SubscriptionId _nativePromptSubscription = 0, _authorizationSubscription = 0;
    Platform::SubscriptionId _pauseSubscription = 0, _focusSubscription = 0;
};

}  // namespace ZephyrGM
