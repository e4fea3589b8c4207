/*
 * Runs the overlay layer: the manager keeps track of the active overlay, and the view plays its
 * own scale animation and guards its close button. Opening goes from the manager's Open() through
 * Initialize() to OpenOverlay(), which reports OnOpened() at once or when the tween ends. Closing
 * goes from the manager's Close() to the view's Close() and ends in FinishClose(), again at once
 * or after the tween. Tween and click callbacks hold a Ref to the view and do nothing once it is
 * gone.
 */
#include "navigation/Overlays.h"

#include "navigation/Nav.h"
#include "platform/core/Format.h"
#include "platform/core/Template.h"
#include "platform/ui/Button.h"

namespace ZephyrNavigation {

using Platform::Ref;
using Platform::Vec3;
namespace Tweens = Platform::Tweens;

const ZephyrLog::ZepLog OverlayManager::Log{"OverlayManager", ZephyrLog::DebugLevels::Info};

// --- OverlayView ----------------------------------------------------------------------------

void OverlayView::Fields(Platform::FieldVisitor& f) {
    ContentBase::Fields(f);
    f.Field("CloseButton", CloseButton);
    f.Field("_closeButtonElements", CloseButtonElements);
}

void OverlayView::OnDestroy() {
    _scaleTween.Kill();
    if (Platform::Button* button = CloseButton.Get()) button->OnClick().Unsubscribe(_closeClick);
}

void OverlayView::OpenOverlay(std::shared_ptr<OverlayParams> params) {
    _overlayParams = params;
    Open(params);
    // Hidden until OnOpened() has run, so a click cannot start closing an overlay that is still
    // scaling in.
    SetCloseButtonVisibility(false);
    _scaleTween.Kill();
    // An earlier animated close leaves the scale at 0.3. Going back to full size first makes a
    // following opening without animation show correctly; the animated path sets its own start
    // size below.
    GetTransform().SetLocalScale(Vec3(1.0f));
    if (!params || !params->AnimationEnabled) {
        OnOpened();
        SetCloseButtonVisibility(true);
        return;
    }
    GetTransform().SetLocalScale(Vec3(StartScale));
    const Ref<OverlayView> self(this);
    _scaleTween = Tweens::Scale(GetTransform(), Vec3(1.0f), OpeningTime)
                      .SetEase(Platform::Ease::OutBack)
                      .SetIgnoreTimeScale()
                      .OnComplete([self] {
                          if (OverlayView* view = self.Get()) {
                              view->OnOpened();
                              // The Ref is read a second time because code run by OnOpened() may
                              // destroy the overlay, and its button must not be touched after
                              // that.
                              if (OverlayView* still = self.Get()) still->SetCloseButtonVisibility(true);
                          }
                      });
}

void OverlayView::Open(std::shared_ptr<OverlayParams> params) { ContentBase::Open(std::move(params)); }

void OverlayView::Close() {
    SetCloseButtonVisibility(false);
    _scaleTween.Kill();
    // The request stored by OpenOverlay() decides how the overlay closes, so one opened without
    // animation also closes without it, and OnClosed() has then run before this call returns.
    if (!_overlayParams || !_overlayParams->AnimationEnabled) {
        FinishClose();
        return;
    }
    const Ref<OverlayView> self(this);
    _scaleTween = Tweens::Scale(GetTransform(), Vec3(StartScale), ClosingTime)
                      .SetEase(Platform::Ease::InBack)
                      .SetIgnoreTimeScale()
                      .OnComplete([self] {
                          if (OverlayView* view = self.Get()) view->FinishClose();
                      });
}

void OverlayView::FinishClose() {
    ContentBase::Close();
    OnClosed();
}

void OverlayView::CloseButtonClicked() {
    Platform::Button* button = CloseButton.Get();
    // OverlayManager::CloseButtonClicked() can call this without a real click, so a hidden button
    // has to be checked for here.
    if (!button || !button->GetGameObject().ActiveSelf()) return;
    if (OverlayManager* overlays = Nav::Overlay()) overlays->Close();
}

void OverlayView::SetCloseButtonVisibility(bool willBeOpened) {
    Platform::Button* button = CloseButton.Get();
    if (!button) return;
    for (const Ref<Platform::GameObject>& element : CloseButtonElements)
        if (Platform::GameObject* o = element.Get()) o->SetActive(willBeOpened);
    button->GetGameObject().SetActive(willBeOpened);
    // The old subscription goes before a new one is made, so showing the button twice still leaves
    // one handler. An id of 0 stands for no subscription.
    button->OnClick().Unsubscribe(_closeClick);
    _closeClick = 0;
    if (willBeOpened) {
        const Ref<OverlayView> self(this);
        _closeClick = button->OnClick().Subscribe([self] {
            if (OverlayView* view = self.Get()) view->CloseButtonClicked();
        });
    }
}

// --- OverlayManager -------------------------------------------------------------------------

ContentBase* OverlayManager::Open(const std::string& contentType) {
    if (const ContentBase* active = ActiveView()) {
        Log.Error(Platform::Format("Can NOT open {0} overlay because {1} is ALREADY active!", contentType,
                                   active->ContentType));
        return nullptr;
    }
    return Open(std::make_shared<OverlayParams>(contentType, false, true, true));
}

ContentBase* OverlayManager::Open(std::shared_ptr<OverlayParams> params) {
    if (params) Log.Debug("Opening Overlay: " + params->ContentType);
    ContentBase* view = Initialize(params);
    if (!view) return nullptr;
    if (auto* overlay = dynamic_cast<OverlayView*>(view))
        overlay->OpenOverlay(std::move(params));
    else
        view->Open(std::move(params));
    // Read afresh instead of returning the view from above: without animation OnOpened() has
    // already run, and its listeners may have closed the overlay. A view of another class also
    // gives null here, although it was opened.
    return ActiveOverlayView();
}

OverlayView* OverlayManager::GetOverlayView(const std::string& contentType) {
    return dynamic_cast<OverlayView*>(Definitions().At(contentType).Get());
}

void OverlayManager::CloseButtonClicked() {
    OverlayView* overlay = ActiveOverlayView();
    if (!overlay) {
        Log.Error("ActivePopupView is NULL!");
        return;
    }
    overlay->CloseButtonClicked();
}

void OverlayManager::Close() {
    ContentManagerBase::Close();
    if (OverlayView* overlay = ActiveOverlayView()) {
        Log.Debug("Closing Overlay: " + overlay->ContentType);
        overlay->Close();
    }
}

void OverlayManager::ContentClosed(bool isSuccess) {
    // Done ahead of the base bookkeeping, so that the closing overlay is recorded before the base
    // class can forget the active view.
    if (OverlayView* overlay = ActiveOverlayView()) {
        PreviousOverlayView = overlay;
        Log.Debug("Overlay Closed: " + overlay->ContentType);
    }
    ContentManagerBase::ContentClosed(isSuccess);
}

}  // namespace ZephyrNavigation
