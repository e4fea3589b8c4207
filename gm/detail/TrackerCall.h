#pragma once
// One call to the GM tracker, made the way every part of the client makes it: the request
// frame plus the endpoint's fields, a POST to the tracker URL + endpoint, one wait, a verdict
// by the endpoint's acceptance rule, and on failure a retry 10 s of real time later. Where a
// GM request is retried, and after how long, is decided in this file and its .cpp.
//
//     detail::TrackerCall call("/updatePlayerPushAttributes", std::move(form), 10);
//     Platform::WaitInstruction reply = call.Send();   // a named local (see Routine.h)
//     co_yield reply;
//     if (!call.Accepted()) {
//         Log.Error(call.Failure("Push Attributes Update FAILED!"));
//         detail::RetryLater([=] { StartPushToken(token, id); });
//         co_return;
//     }
//
// A routine whose owner may go away while the request is out (a simulated relaunch drops
// the reporters) holds a weak pointer across the wait and takes RetryLater's owner form.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/utils/Value.h"
#include "platform/core/Routine.h"
#include "platform/web/WebRequest.h"

namespace ZephyrGM::detail {

class TrackerCall;

/// Whether a finished call counts as delivered. Evaluated once, after the wait.
using AcceptanceRule = bool (*)(TrackerCall& call);

/// HTTP 200 and a reply envelope whose "ServerReturnCode" reads 0. A 200 that is not the
/// service's answer (a proxy's page, a cut transfer) does not count as delivered.
bool StatusOkAndServerSaysYes(TrackerCall& call);

class TrackerCall {
public:
    /// A POST of `form` to the tracker URL followed by `endpoint` ("/payment"), with a
    /// timeout of `timeoutSeconds` of wall time (0: none).
    TrackerCall(std::string_view endpoint, Platform::WebForm form, int timeoutSeconds,
                AcceptanceRule acceptance = StatusOkAndServerSaysYes);

    /// The request frame (CreateRequest) followed by "playerId".
    static Platform::WebForm PlayerForm();

    /// Sends the request; co_yield the result, from a named local, to wait for the reply.
    Platform::WaitForSource Send();

    /// After the wait: the acceptance rule's verdict.
    bool Accepted();
    long ResponseCode() const { return _request->ResponseCode(); }
    const std::string& Error() const { return _request->Error(); }
    const std::string& Text() const { return _request->Text(); }

    /// The reply envelope, read on first use by ZepGmHelper::GetServerResult (which logs what
    /// is wrong with it): whether it says yes, whether the reply is a JSON object at all, and
    /// that object (empty when it is not one).
    bool ServerSaysYes();
    bool ReplyIsObject();
    const ZephyrUtils::ValueMap& Reply();

    /// "<what>\nresponseCode: <status>\nerror: <transport error>\ntext: <reply>".
    std::string Failure(std::string_view what) const;

private:
    void ReadEnvelope();

    std::shared_ptr<Platform::WebRequest> _request;
    AcceptanceRule _acceptance;
    std::optional<bool> _accepted;
    bool _envelopeRead = false, _serverSaysYes = false, _replyIsObject = false;
    ZephyrUtils::ValueMap _reply;
};

/// What to do with a retry already waiting under the same key.
enum class PendingRetry {
    Keep,     ///< the new retry is dropped
    Replace,  ///< the waiting retry is stopped and the new one waits the full interval
};

/// Runs `retry` once ZepGm::RetryIntervalInSeconds of real time have passed (the game's time
/// scale does not apply); untracked, so nothing can stop it.
void RetryLater(std::function<void()> retry);
/// The same, held by the routine service under `key`.
void RetryLater(std::function<void()> retry, std::string key, PendingRetry pending);

/// The owner forms: `retry` runs on the owner only if it still exists when the time comes.
template <class Owner, class Fn>
void RetryLater(std::weak_ptr<Owner> owner, Fn retry) {
    RetryLater([owner = std::move(owner), retry = std::move(retry)] {
        if (auto self = owner.lock()) retry(*self);
    });
}
template <class Owner, class Fn>
void RetryLater(std::weak_ptr<Owner> owner, Fn retry, std::string key, PendingRetry pending) {
    RetryLater(
        [owner = std::move(owner), retry = std::move(retry)] {
            if (auto self = owner.lock()) retry(*self);
        },
        std::move(key), pending);
}

}  // namespace ZephyrGM::detail
