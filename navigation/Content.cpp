/*
 * Carries a view through its life: Open stores the request and activates the object, while
 * OnOpened and OnClosed report the later stages to listeners first and then to the opener's
 * callback.
 */
#include "navigation/Content.h"

#include "platform/core/Template.h"

namespace ZephyrNavigation {

void ContentBase::Initialize(std::shared_ptr<ContentParams> params) {
    _params = std::move(params);
    // A null request clears both callbacks, so those of an earlier opening cannot run again, but
    // ContentType keeps its value.
    OpenCallback = _params ? _params->OpenCallback : nullptr;
    CloseCallback = _params ? _params->CloseCallback : nullptr;
    if (_params) ContentType = _params->ContentType;
}

void ContentBase::Open(std::shared_ptr<ContentParams> params) {
    Initialize(std::move(params));
    InternalActivateContent();
}

void ContentBase::InternalActivateContent() {
    GetGameObject().SetActive(true);
    Opening.Raise();
}

void ContentBase::Close() { GetGameObject().SetActive(false); }

void ContentBase::OnOpened() {
    Opened.Raise();
    if (OpenCallback) OpenCallback();
}

void ContentBase::OnClosed() {
    Closed.Raise(IsSuccess);
    if (CloseCallback) CloseCallback(IsSuccess);
}

void ContentBase::Fields(Platform::FieldVisitor& f) {
    f.Field("ContentType", ContentType);
    f.Field("OpeningAudioClip", OpeningAudioClip);
    f.Field("ClosingAudioClip", ClosingAudioClip);
}

}  // namespace ZephyrNavigation
