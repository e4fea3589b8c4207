/*
 * Measures play time and ad views and delivers them in stored steps, so that a restart can resume.
 * Seconds and ad sums are saved first; a report turns them into a keyed record in a stored queue,
 * sends the queue and removes the accepted records, whose keys then wait in a second list until
 * NotifyServerRoutine has confirmed them. With LegacyMarketingEnabled one request takes the place
 * of queue and keys. Waiting routines hold only weak pointers, and _isSessionDataUpdateInProgress
 * keeps two queue reports from overlapping. Attach must precede the first saved view, or that view
 * overwrites the sums of an earlier run.
 */
#include "gm/ZepGmSessionReporting.h"

#include <algorithm>

#include "foundation/coroutine/CoroutineController.h"
#include "foundation/utils/Value.h"
#include "gm/ZepGm.h"
#include "gm/ZepGmControllerBase.h"
#include "gm/ZepGmIDFAController.h"
#include "gm/detail/TrackerCall.h"
#include "platform/core/Format.h"
#include "platform/core/JsonRecord.h"
#include "platform/prefs/PreferenceStore.h"
#include "platform/web/WebRequest.h"

namespace ZephyrGM {

using Platform::Format;
using Platform::PreferenceStore;
using Platform::Prefs;
using ZephyrCoroutine::CoroutineController;
using ZephyrUtils::AdFormat;
using Self = ZepGmSessionReporting;

namespace {

// Marks "nothing stored" for both the ad sums and the queue. The code compares against this exact
// text, so whatever writes an empty state must write the same two characters.
constexpr const char* kEmptyObject = "{}";
constexpr const char* kNotInitialized = "Zephyr GM is NOT initialized yet!";
// The session routines' own log (the routines are static; the instance log has the same name).
const ZephyrLog::ZepLog kLog{"ZepGmSessionReporting", ZephyrLog::DebugLevels::Debug};

const char* FormatName(AdFormat format) {
    switch (format) {
        case AdFormat::None:
            return "None";
        case AdFormat::Banner:
            return "Banner";
        case AdFormat::Interstitial:
            return "Interstitial";
        case AdFormat::RewardedVideo:
            return "RewardedVideo";
        case AdFormat::Native:
            return "Native";
    }
    // Reached only by a value outside the listed enumerators, such as an integer cast to AdFormat.
    return "Unknown";
}

// Skips empty parts, so stray commas yield no empty keys. For "a,,b" start goes 0, 2, 3 and then
// 5, past the size of 4, giving "a" and "b"; an empty text gives an empty list.
std::vector<std::string> SplitKeys(const std::string& text) {
    std::vector<std::string> keys;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) keys.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return keys;
}

// The inverse of SplitKeys. It works only because the keys, a player id and seconds joined by an
// underscore, hold no commas.
std::string JoinKeys(const std::vector<std::string>& keys) {
    std::string joined;
    for (const auto& key : keys) joined += (joined.empty() ? "" : ",") + key;
    return joined;
}

bool IsJsonObject(std::string_view text) {
    const auto parsed = ZephyrUtils::Json::Parse(text);
    return parsed && parsed->IsMap();
}

/// Play seconds measured and not yet queued. A negative value (a tampered store) would eat
/// into later play time, so it reads as 0.
int StoredDuration() {
    const int stored = Prefs::Get().GetInt(Self::SessionDurationKey);
    if (stored < 0) {
        kLog.Error("Stored session duration " + std::to_string(stored) + " is negative; it counts as 0.");
        return 0;
    }
    return stored;
}

/// The ads seen and not yet queued, as ImpressionDataContainer JSON ("{}" for none).
std::string StoredRaw() {
    std::string raw = Prefs::Get().GetString(Self::RawImpressionDataKey, kEmptyObject);
    if (raw == kEmptyObject) return raw;
    if (!IsJsonObject(raw)) {
        kLog.Error("Stored impression data is not a JSON object and is dropped: " + raw);
        return kEmptyObject;
    }
    return raw;
}

// An empty queue is written as kEmptyObject rather than as a container with an empty list, so that
// ReadQueue can recognise it without parsing.
std::string QueueJson(std::vector<SentSessionData> queue) {
    if (queue.empty()) return kEmptyObject;
    SentSessionDataContainer container{std::move(queue)};
    return Platform::ToJson(container);
}

}  // namespace

// --- Construction --------------------------------------------------------------------------

ZepGmSessionReporting::ZepGmSessionReporting() = default;

// The event handlers hold weak pointers and would do nothing after this, but their subscriptions
// and the interval routine would stay registered, so they are removed here.
ZepGmSessionReporting::~ZepGmSessionReporting() {
    ZepGmIDFAController::IDFANativeUiAuthorizationInitiated().Unsubscribe(_nativePromptSubscription);
    ZepGmIDFAController::AuthorizationStatusChanged().Unsubscribe(_authorizationSubscription);
    ZepGmControllerBase::PauseStateChanged().Unsubscribe(_pauseSubscription);
    ZepGmControllerBase::FocusStateChanged().Unsubscribe(_focusSubscription);
    StopInterval();
}

void ZepGmSessionReporting::Attach() {
    std::weak_ptr<Self> weak = weak_from_this();
    // Ads seen in an earlier run and not yet queued go on being summed (the stored sums are
    // rewritten from this map on the next view).
    if (const std::string raw = StoredRaw(); raw != kEmptyObject) {
        // Restored entries need the same network_format key that SaveAdWatched builds. With a
        // different key, the next view of the same kind would open a second entry instead of
        // adding to the first.
        ImpressionDataContainer stored;
        if (const auto ok = Platform::FromJsonOverwrite(raw, stored, RawImpressionDataKey); !ok)
            _log.Error("Stored impression data cannot be read and is dropped: " + ok.ErrorMessage());
        else
            for (const ImpressionData& impression : stored.impressionDataList)
                _impressionDataCollection.emplace_back(impression.AdNetwork + "_" + impression.AdUnitFormat,
                                                       impression);
    }
    _nativePromptSubscription =
        ZepGmIDFAController::IDFANativeUiAuthorizationInitiated().Subscribe([weak](bool atStart, bool, int) {
            if (auto self = weak.lock()) self->OnNativeAuthorizationStarted(atStart);
        });
    // Any status change restarts measuring if the stopwatch stands still, which is how it resumes
    // after OnNativeAuthorizationStarted has stopped it. A running stopwatch is left alone.
    _authorizationSubscription =
        ZepGmIDFAController::AuthorizationStatusChanged().Subscribe([weak](IDFAAuthorizationStatus) {
            if (auto self = weak.lock()) self->HandleTimer(false);
        });
    // Pause and focus are followed only from controller initialization on, and the stopwatch
    // starts there too. The handlers take weak, not the locked self, so they do not keep the
    // reporter alive.
    ZepGmControllerBase::DoAfterInitialized([weak] {
        auto self = weak.lock();
        if (!self) return;
        self->_pauseSubscription = ZepGmControllerBase::PauseStateChanged().Subscribe([weak](bool paused) {
            if (auto s = weak.lock()) s->HandleTimer(paused);
        });
        self->_focusSubscription = ZepGmControllerBase::FocusStateChanged().Subscribe([weak](bool focused) {
            if (auto s = weak.lock()) s->HandleTimer(!focused);
        });
        self->_stopwatch.Start();
    });
    ZepGm::DoAfterInitialized([weak] {
        if (auto self = weak.lock()) self->OnGmInitialized();
    });
}

// Runs once ZepGm is initialized. ReportSession(0, false) adds no time but sends whatever is
// stored, so a run that ended with 30 unsent seconds has them delivered here.
void ZepGmSessionReporting::OnGmInitialized() {
    if (!ZepGm::GameSettings().LegacyMarketingEnabled()) {
        // Anything left from an earlier run goes out now: queued records, measured time or
        // ads not yet queued with a report (which confirms the older keys too), else the keys
        // still waiting for confirmation.
        const bool somethingToSend =
            !ReadQueue().empty() || StoredDuration() > 0 || StoredRaw() != kEmptyObject;
        if (somethingToSend)
            ReportSession(0, false);
        else if (!Prefs::Get().GetString(UpdatedSessionDataKeysKey).empty())
            NotifyServerWithKeys();
    }
    // The interval starts in both marketing modes; ReportSession picks the kind of report each
    // time it is called.
    StartInterval();
}

// --- Ads -----------------------------------------------------------------------------------

std::string ZepGmSessionReporting::ImpressionJson(const std::vector<ImpressionData>& list) {
    ImpressionDataContainer container{list};
    return Platform::ToJson(container);
}

// Sums views by network and format. An entry with 2 views and revenue 0.5 that receives 1 view and
// 0.25 becomes 3 views and 0.75. The whole list is rewritten on each view, so Attach can restore
// it after a restart.
void ZepGmSessionReporting::SaveAdWatched(const ImpressionData& impression) {
    const std::string key = impression.AdNetwork + "_" + impression.AdUnitFormat;
    auto it = std::find_if(_impressionDataCollection.begin(), _impressionDataCollection.end(),
                           [&](const auto& entry) { return entry.first == key; });
    if (it != _impressionDataCollection.end()) {
        // The count saturates because signed overflow is undefined behaviour in C++.
        it->second.WatchCount = detail::SaturatingAdd(it->second.WatchCount, impression.WatchCount);
        it->second.AdRevenue += impression.AdRevenue;
    } else {
        _impressionDataCollection.emplace_back(key, impression);
    }
    std::vector<ImpressionData> values;
    values.reserve(_impressionDataCollection.size());
    for (const auto& entry : _impressionDataCollection) values.push_back(entry.second);
    Prefs::Get().SetString(RawImpressionDataKey, ImpressionJson(values));
}

// Counts a view for which only the format is known. The per-format counters feed LegacyReport,
// while the stored entry leaves AdUnitFormat at its default, so all three formats add to one "NaN"
// entry. Other formats are logged and not counted.
void ZepGmSessionReporting::SaveAdWatched(AdFormat format) {
    switch (format) {
        case AdFormat::Banner:
            ++_bannerCountInCurrentSession;
            break;
        case AdFormat::RewardedVideo:
            ++_rewardedCountInCurrentSession;
            break;
        case AdFormat::Interstitial:
            ++_interstitialCountInCurrentSession;
            break;
        default:
            _log.Error(std::string("Enter a valid AdFormat! Current AdFormat: ") + FormatName(format));
            return;
    }
    ImpressionData impression;
    impression.AdNetwork = "NaN";
    impression.WatchCount = 1;
    SaveAdWatched(impression);
    _log.Debug("Ad Watch is count");
}

// The map and the stored values must be cleared together: a map left full would be written back by
// the next view, and its ads would be reported twice. The per-format counters are not touched;
// LegacyReport resets them itself.
void ZepGmSessionReporting::ClearImpressionData() {
    _impressionDataCollection.clear();
    PreferenceStore::Batch batch(Prefs::Get());
    Prefs::Get().SetString(RawImpressionDataKey, kEmptyObject);
    Prefs::Get().SetInt(SessionDurationKey, 0);
}

// --- Measuring -----------------------------------------------------------------------------

void ZepGmSessionReporting::HandleTimer(bool shouldStop) {
    if (shouldStop) {
        if (!_stopwatch.IsRunning()) return;
        _stopwatch.Stop();
        const int seconds = detail::Stopwatch::WholeSeconds(_stopwatch.ElapsedSeconds());
        _stopwatch.Reset();  // taken: a later read must not count it again
        ReportSession(seconds, true);
        return;
    }
    // Restart begins from zero, so time gathered before an unreported stop is dropped.
    if (!_stopwatch.IsRunning()) _stopwatch.Restart();
}

// Stops without reporting. A prompt that does not appear at start is ignored here.
void ZepGmSessionReporting::OnNativeAuthorizationStarted(bool atStart) {
    // The time before the system prompt shown at start is not counted: the status change
    // that ends the prompt starts measuring from zero.
    if (atStart) _stopwatch.Stop();
}

bool ZepGmSessionReporting::IsIntervalRunning() const {
    return _sendSessionDataInIntervalEnumerator &&
           CoroutineController::IsCoroutineRunning(*_sendSessionDataInIntervalEnumerator);
}

// Stops any earlier routine first, so this object has one interval at a time and each call begins
// a full new wait.
void ZepGmSessionReporting::StartInterval() {
    StopInterval();
    Platform::Routine routine = SendSessionDataInInterval(weak_from_this());
    std::string key = CoroutineController::GenerateKey(routine);
    CoroutineController::StartCoroutine(std::move(routine), key, true);
    _sendSessionDataInIntervalEnumerator = std::move(key);
}

// The key may belong to a routine that has already ended, so the controller is asked before the
// stop. The reset makes repeated calls harmless.
void ZepGmSessionReporting::StopInterval() {
    if (!_sendSessionDataInIntervalEnumerator) return;
    if (CoroutineController::IsCoroutineRunning(*_sendSessionDataInIntervalEnumerator))
        CoroutineController::StopCoroutine(*_sendSessionDataInIntervalEnumerator);
    _sendSessionDataInIntervalEnumerator.reset();
}

Platform::Routine ZepGmSessionReporting::SendSessionDataInInterval(std::weak_ptr<Self> weak) {
    while (true) {
        co_yield Platform::WaitForSeconds{SendSessionDataInterval};
        // Locked only after the wait and released at the end of each pass, so the routine does not
        // keep the reporter alive between reports. Once the reporter is gone, the loop ends.
        std::shared_ptr<Self> self = weak.lock();
        if (!self) co_return;
        self->_log.Debug("Interval arrived. Send Session Data!");
        // Paused or unfocused: the stop already reported what was measured, and the time
        // since is not play time.
        if (!self->_stopwatch.IsRunning()) continue;
        // Stopped to take the seconds and restarted from zero below; without the restart the next
        // report would count the same seconds again.
        self->_stopwatch.Stop();
        const int seconds = detail::Stopwatch::WholeSeconds(self->_stopwatch.ElapsedSeconds());
        self->ReportSession(seconds, true);
        self->_stopwatch.Restart();
    }
}

// --- Reports -------------------------------------------------------------------------------

void ZepGmSessionReporting::ReportSession(int duration, bool updateDuration) {
    if (updateDuration)
        Prefs::Get().SetInt(SessionDurationKey, detail::SaturatingAdd(StoredDuration(), duration));
    if (!ZepGm::IsInitialized()) return;
    if (ZepGm::GameSettings().LegacyMarketingEnabled()) {
        LegacyReport();
        return;
    }
    Platform::Routine routine = ReportSessionForNewMarketing(weak_from_this(), updateDuration);
    const std::string key = CoroutineController::GenerateKey(routine);
    if (_isSessionDataUpdateInProgress || CoroutineController::IsCoroutineRunning(key)) {
        _log.Error("Task Is Already Running!");
        return;
    }
    // Set before the routine starts and cleared by the routine itself, so a new exit from
    // ReportSessionForNewMarketing must clear it too or later reports are refused.
    _isSessionDataUpdateInProgress = true;
    CoroutineController::StartCoroutine(std::move(routine), key);
}

void ZepGmSessionReporting::LegacyReport() {
    if (!ZepGm::IsInitialized()) {
        _log.Error(kNotInitialized);
        return;
    }
    const int duration = StoredDuration();
    // Returns before the counters are reset, so the ads counted so far go out with the next report
    // that has some duration.
    if (duration <= 0) {
        _log.Error("Duration can NOT be lower than 1!");
        return;
    }
    Platform::WebForm form = ZepGm::CreateRequest();
    form.AddField("playerId", std::to_string(ZepGm::PlayerId()));
    form.AddField("duration", std::to_string(duration));
    form.AddField("rewardedWatched", std::to_string(_rewardedCountInCurrentSession));
    form.AddField("interstitialWatched", std::to_string(_interstitialCountInCurrentSession));
    form.AddField("bannerWatched", std::to_string(_bannerCountInCurrentSession));
    // Fire and forget: the web service keeps the request until it is done.
    (void)detail::TrackerCall("/updateSession", std::move(form), 0).Send();
    // Everything just put in the form is cleared at once, without waiting for the answer, so the
    // next report starts from zero.
    _rewardedCountInCurrentSession = 0;
    _interstitialCountInCurrentSession = 0;
    _bannerCountInCurrentSession = 0;
    ClearImpressionData();
}

// Makes keys that rise strictly even when two records fall in the same second or the server clock
// steps back. With last at 1000 and now at 998, the key uses 1001. The INT64_MAX test prevents
// overflow in last + 1. The caller must store keySeconds as the new last value.
std::string ZepGmSessionReporting::NewSessionKey(int64_t& keySeconds) const {
    keySeconds = ZepGm::ServerTimeNow().ToUnixSeconds();
    const int64_t last = Prefs::Get().GetLong(LastSessionKeyTimeKey, 0);
    if (keySeconds <= last && last < INT64_MAX) keySeconds = last + 1;
    return std::to_string(ZepGm::PlayerId()) + "_" + std::to_string(keySeconds);
}

// Returns the usable records without changing the store. Dropped ones disappear from it when a
// report next writes the queue.
std::vector<SentSessionData> ZepGmSessionReporting::ReadQueue() {
    const std::string text = Prefs::Get().GetString(SentImpressionDataKey, kEmptyObject);
    if (text.empty() || text == kEmptyObject) return {};
    SentSessionDataContainer container;
    if (const auto ok = Platform::FromJsonOverwrite(text, container, SentImpressionDataKey); !ok) {
        kLog.Error("Stored session queue cannot be read and is dropped: " + ok.ErrorMessage());
        return {};
    }
    // The service refuses a whole batch for one bad record, so a malformed one would hold
    // back every later record forever.
    std::vector<SentSessionData> valid;
    for (SentSessionData& record : container.SentImpressionDataList) {
        if (record.Key.empty() || record.Duration < 0 || !IsJsonObject(record.ImpressionData)) {
            kLog.Error("Stored session record \"" + record.Key + "\" is malformed and is dropped.");
            continue;
        }
        valid.push_back(std::move(record));
    }
    return valid;
}

// Moves stored time and ads into the queue, sends the whole queue, then removes what was accepted.
// The queue is saved before the request leaves, so a failure or a restart loses no record and the
// same keys are sent again.
Platform::Routine ZepGmSessionReporting::ReportSessionForNewMarketing(std::weak_ptr<Self> weak,
                                                                      bool updateDuration) {
    std::shared_ptr<Self> self = weak.lock();
    if (!self) co_return;
    if (!ZepGm::IsInitialized()) {
        self->_log.Error(kNotInitialized);
        self->_isSessionDataUpdateInProgress = false;
        co_return;
    }
    const int duration = StoredDuration();
    // A report of measured time needs at least one stored second. Calls with updateDuration false
    // pass, because they may only have older queue records to send.
    if (updateDuration && duration <= 0) {
        self->_log.Error("Duration can NOT be lower than 1!");
        self->_isSessionDataUpdateInProgress = false;
        co_return;
    }
    // Keeps the timer from firing during the report; the successful end starts it anew, with a
    // full interval ahead.
    self->StopInterval();

    std::vector<SentSessionData> queue = ReadQueue();
    const std::string raw = StoredRaw();
    if (duration > 0 || raw != kEmptyObject) {
        int64_t keySeconds = 0;
        // NewSessionKey also fills keySeconds, which is saved below with the queue. Without that,
        // the next record could be given the same key.
        SentSessionData record{self->NewSessionKey(keySeconds), duration, raw};
        self->_log.Debug(Format("NewSessionData: Duration: {0}, ImpressionData: {1} ", duration, raw));
        queue.push_back(std::move(record));
        // One transaction: the measured time moves into the queue, never into both or neither.
        PreferenceStore::Batch batch(Prefs::Get());
        Prefs::Get().SetString(SentImpressionDataKey, QueueJson(queue));
        Prefs::Get().SetLong(LastSessionKeyTimeKey, keySeconds);
        self->ClearImpressionData();
    }

    std::vector<std::string> sentKeys;
    for (const auto& record : queue) sentKeys.push_back(record.Key);
    if (sentKeys.empty()) {
        self->_isSessionDataUpdateInProgress = false;
        co_return;
    }
    // Serialized from the same list as sentKeys, which therefore names exactly the records in this
    // request.
    const std::string sessionData = QueueJson(queue);
    self->_log.Debug("Sending Session Data:\n" + sessionData);
    Platform::WebForm form = detail::TrackerCall::PlayerForm();
    form.AddField("sessionData", sessionData);
    detail::TrackerCall call("/updateSessionData", std::move(form), RequestTimeoutSeconds);
    // Released before the yield so that a request in flight does not keep the reporter alive. The
    // reporter is locked again afterwards and may be gone by then.
    self.reset();
    Platform::WaitInstruction transfer = call.Send();
    co_yield transfer;
    self = weak.lock();
    if (!self) co_return;

    if (!call.Accepted()) {
        self->_log.Error(call.Failure("ReportSessionForNewMarketing FAILED!"));
        // The records are still in the stored queue, so the retry needs no data: ReportSession(0,
        // false) reads them back, along with any time or ads saved since.
        detail::RetryLater(
            weak, [](Self& s) { s.ReportSession(0, false); }, RetrySessionDataKey,
            detail::PendingRetry::Keep);
        self->_isSessionDataUpdateInProgress = false;
        co_return;
    }
    const ZephyrUtils::ValueMap& reply = call.Reply();

    // The keys the service names in its reply, else every key sent.
    std::vector<std::string> accepted = sentKeys;
    if (const ZephyrUtils::Value* keys = reply.Find("Keys"); keys && keys->AsList()) {
        accepted.clear();
        for (const auto& key : *keys->AsList())
            if (key.AsString() &&
                std::find(sentKeys.begin(), sentKeys.end(), *key.AsString()) != sentKeys.end())
                accepted.push_back(*key.AsString());
    }
    for (const auto& key : accepted) {
        // Finds the last record with the key. A reverse iterator's base points one past its
        // element, so std::next(it).base() is the forward iterator to the record itself.
        auto it = std::find_if(queue.rbegin(), queue.rend(), [&](const auto& r) { return r.Key == key; });
        if (it != queue.rend()) queue.erase(std::next(it).base());
    }
    {
        // The batch groups both writes: accepted records leave the queue as their keys join the
        // confirmation list. Writing back the copy taken before the yield relies on the
        // in-progress flag, which keeps another report from queueing records meanwhile.
        PreferenceStore::Batch batch(Prefs::Get());
        Prefs::Get().SetString(SentImpressionDataKey, QueueJson(queue));
        if (!accepted.empty()) {
            const std::string stored = Prefs::Get().GetString(UpdatedSessionDataKeysKey);
            const std::string joined = JoinKeys(accepted);
            Prefs::Get().SetString(UpdatedSessionDataKeysKey,
                                   stored.empty() ? joined : stored + "," + joined);
        }
    }
    // Tests the stored list, not accepted, so keys left from an earlier report are confirmed even
    // when this reply accepted nothing.
    if (!Prefs::Get().GetString(UpdatedSessionDataKeysKey).empty()) self->NotifyServerWithKeys();
    self->StartInterval();
    self->_isSessionDataUpdateInProgress = false;
}

// --- Confirmation --------------------------------------------------------------------------

void ZepGmSessionReporting::NotifyServerWithKeys() {
    if (Prefs::Get().GetString(UpdatedSessionDataKeysKey).empty()) {
        _log.Error("No keys to notify server!", "NotifyServer");
        return;
    }
    Platform::Routine routine = NotifyServerRoutine(weak_from_this());
    const std::string key = CoroutineController::GenerateKey(routine);
    if (CoroutineController::IsCoroutineRunning(key)) {
        // The confirmation in flight sends again for keys stored after it left.
        _log.Debug("A confirmation is already being sent.", "NotifyServer");
        return;
    }
    CoroutineController::StartCoroutine(std::move(routine), key);
}

Platform::Routine ZepGmSessionReporting::NotifyServerRoutine(std::weak_ptr<Self> weak) {
    std::shared_ptr<Self> self = weak.lock();
    if (!self) co_return;
    if (!ZepGm::IsInitialized()) {
        self->_log.Error(kNotInitialized);
        co_return;
    }
    // A snapshot of the list as sent. It is compared with the stored list after the yield, because
    // a data report may add keys while the request is in flight.
    const std::string keys = Prefs::Get().GetString(UpdatedSessionDataKeysKey);
    if (keys.empty()) co_return;
    self->_log.Debug("Sending UpdateSessionDataSuccess with: " + keys);
    Platform::WebForm form = ZepGm::CreateRequest();
    form.AddField("keys", keys);
    detail::TrackerCall call("/updateSessionDataSuccess", std::move(form), RequestTimeoutSeconds);
    self.reset();
    Platform::WaitInstruction transfer = call.Send();
    co_yield transfer;
    self = weak.lock();
    if (!self) co_return;

    if (!call.Accepted()) {
        self->_log.Error(call.Failure("NotifyServer FAILED!"));
        // The keys stay stored until confirmed, so the retry only has to call
        // NotifyServerWithKeys, which reads the list again.
        detail::RetryLater(
            weak, [](Self& s) { s.NotifyServerWithKeys(); }, RetrySessionSuccessKey,
            detail::PendingRetry::Keep);
        co_return;
    }
    self->_log.Debug("UpdateSessionDataSuccess successful");
    // Only the keys sent are confirmed: keys a data report stored meanwhile stay and go next.
    const std::vector<std::string> sent = SplitKeys(keys);
    // If "a,b" was sent and the store now reads "a,b,c", only "c" remains and is written back.
    // Clearing the list instead would lose "c" without confirming it.
    std::vector<std::string> remaining;
    for (auto& key : SplitKeys(Prefs::Get().GetString(UpdatedSessionDataKeysKey)))
        if (std::find(sent.begin(), sent.end(), key) == sent.end()) remaining.push_back(std::move(key));
    Prefs::Get().SetString(UpdatedSessionDataKeysKey, JoinKeys(remaining));
    // Deferred because this routine is still running: a direct call to NotifyServerWithKeys would
    // find a confirmation in progress and return without sending the remaining keys.
    if (!remaining.empty())
        CoroutineController::DoAfterFixedStep([weak] {
            if (auto s = weak.lock()) s->NotifyServerWithKeys();
        });
}

}  // namespace ZephyrGM
