/*
 * Builds one tracker POST, judges its reply and schedules retries. The constructor fixes URL,
 * timeout and acceptance rule; once the caller has waited on Send, Accepted applies the rule,
 * which by default reads the reply envelope. Both the verdict and the envelope are kept after
 * first use, so asking before the reply has arrived would freeze an answer taken from an
 * unfinished request.
 */
#include "gm/detail/TrackerCall.h"

#include "foundation/coroutine/CoroutineController.h"
#include "gm/ZepGm.h"
#include "platform/core/Format.h"

namespace ZephyrGM::detail {

using ZephyrCoroutine::CoroutineController;

// The status is tested first, so a reply with code 500 is refused here without its envelope being
// parsed.
bool StatusOkAndServerSaysYes(TrackerCall& call) {
    return call.ResponseCode() == 200 && call.ServerSaysYes();
}

TrackerCall::TrackerCall(std::string_view endpoint, Platform::WebForm form, int timeoutSeconds,
                         AcceptanceRule acceptance)
    : _request(Platform::WebRequest::Post(ZepGm::ZepGmTrackerUrl() + std::string(endpoint), std::move(form))),
      _acceptance(acceptance) {
    _request->SetTimeout(timeoutSeconds);
}

Platform::WebForm TrackerCall::PlayerForm() {
    Platform::WebForm form = ZepGm::CreateRequest();
    form.AddField("playerId", std::to_string(ZepGm::PlayerId()));
    return form;
}

Platform::WaitForSource TrackerCall::Send() { return _request->Send(); }

// An empty optional means not judged yet; a false verdict is kept just like a true one, so the
// rule is not run again.
bool TrackerCall::Accepted() {
    if (!_accepted) _accepted = _acceptance(*this);
    return *_accepted;
}

// Fills the three envelope members together, whichever accessor asks first; later calls return
// early and do not log again.
void TrackerCall::ReadEnvelope() {
    if (_envelopeRead) return;
    _envelopeRead = true;
    _serverSaysYes = ZepGmHelper::GetServerResult(_request->Text(), _reply, _replyIsObject);
}

bool TrackerCall::ServerSaysYes() {
    ReadEnvelope();
    return _serverSaysYes;
}

bool TrackerCall::ReplyIsObject() {
    ReadEnvelope();
    return _replyIsObject;
}

const ZephyrUtils::ValueMap& TrackerCall::Reply() {
    ReadEnvelope();
    return _reply;
}

std::string TrackerCall::Failure(std::string_view what) const {
    return Platform::Format("{0}\nresponseCode: {1}\nerror: {2}\ntext: {3}", what, ResponseCode(), Error(),
                            Text());
}

void RetryLater(std::function<void()> retry) {
    CoroutineController::DoAfterGivenTime(ZepGm::RetryIntervalInSeconds, std::move(retry));
}

void RetryLater(std::function<void()> retry, std::string key, PendingRetry pending) {
    // Keeping a waiting retry is decided here: the routine service would refuse the second
    // one too, but with an error line meant for a programmer's mistake.
    if (pending == PendingRetry::Keep && CoroutineController::IsCoroutineRunning(key)) return;
    // The key is moved only here, after the check above has read it.
    CoroutineController::DoAfterGivenTime(ZepGm::RetryIntervalInSeconds, std::move(retry), std::move(key),
                                          pending == PendingRetry::Replace);
}

}  // namespace ZephyrGM::detail
