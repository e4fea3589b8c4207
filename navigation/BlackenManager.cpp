/*
 * Moves one dimming image between the popup and overlay roots and lifts a listed scene element
 * onto it. Awake records the state to return to and subscribes to both managers; the opening and
 * closing handlers then choose the lifted element and place, fade or hide the image. Overlays take
 * precedence throughout: while one is active, popup events leave the image where it is. OnDestroy
 * gives the subscriptions back.
 */
#include "navigation/BlackenManager.h"

#include <algorithm>
#include <cctype>

#include "navigation/Nav.h"
#include "navigation/Overlays.h"
#include "navigation/Popups.h"
#include "platform/core/Console.h"
#include "platform/core/Template.h"
#include "platform/ui/Graphic.h"

namespace ZephyrNavigation {

using Platform::GameObject;

namespace {
// Empty text counts as blank too, since all_of is true for an empty range.
bool IsBlank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}
bool Lists(const std::vector<std::string>& list, const std::string& contentType) {
    return std::find(list.begin(), list.end(), contentType) != list.end();
}
// Gives an empty string when there is no manager or no active view, which HandleElementElevation
// treats as nothing shown.
std::string ActiveType(const ContentManagerBase* manager) {
    const ContentBase* view = manager ? manager->ActiveView() : nullptr;
    return view ? view->ContentType : std::string();
}
// The index is set after the parent because it counts among the new parent's children.
void PutFirstUnder(GameObject& object, GameObject* parent) {
    object.GetTransform().SetParent(parent, true);
    object.GetTransform().SetSiblingIndex(0);
}
}  // namespace

void NonBlockedObjectInfo::Fields(Platform::FieldVisitor& f) {
    f.Field("Object", Object);
    f.Field("ContentTypes", ContentTypes);
}

void BlackenManager::Fields(Platform::FieldVisitor& f) {
    f.Field("_popupRoot", _popupRoot);
    f.Field("_overlayRoot", _overlayRoot);
    f.Field("_backgroundObject", _backgroundObject);
    f.Field("_backgroundImage", _backgroundImage);
    f.Field("_nonBlockedObjects", _nonBlockedObjects);
}

void BlackenManager::Awake() {
    // Parents must be recorded before the first event arrives: HandleElementElevation moves
    // elements under the background and relies on this record to put them back.
    for (NonBlockedObjectInfo& info : _nonBlockedObjects)
        if (GameObject* o = info.Object.Get()) info.OriginalParent = o->GetTransform().Parent();
    // Kept because OnPopupOpening may set the alpha to 0 and OnPopupClosed needs the scene's value
    // to restore.
    if (Platform::RawImage* image = _backgroundImage.Get()) _initialAlpha = image->GetColor().a;
    if (!_backgroundObject || !_popupRoot || !_overlayRoot)
        Platform::Console::Warning(
            "BlackenManager: set '_backgroundObject', '_popupRoot' and '_overlayRoot'; nothing is dimmed "
            "without them");

    // The handlers capture a reference that is checked on each event instead of a bare pointer, so
    // an event that comes after this component is gone does nothing.
    const Platform::Ref<BlackenManager> self(this);
    if (OverlayManager* overlays = Nav::Overlay()) {
        _overlays = overlays;
        _overlayOpening = overlays->Opening.Subscribe([self](const std::string& t) {
            if (BlackenManager* m = self.Get()) m->OnOverlayOpening(t);
        });
        _overlayClosed = overlays->Closed.Subscribe([self](const std::string& t) {
            if (BlackenManager* m = self.Get()) m->OnOverlayClosed(t);
        });
    } else {
        Platform::Console::Warning(
            "BlackenManager: the scene has no OverlayManager; overlays are not dimmed");
    }
    if (PopupManager* popups = Nav::Popup()) {
        _popups = popups;
        _popupOpening = popups->Opening.Subscribe([self](const std::string& t) {
            if (BlackenManager* m = self.Get()) m->OnPopupOpening(t);
        });
        _popupClosed = popups->Closed.Subscribe([self](const std::string& t) {
            if (BlackenManager* m = self.Get()) m->OnPopupClosed(t);
        });
        _allPopupsClosed = popups->AllPopupsClosed.Subscribe([self] {
            if (BlackenManager* m = self.Get()) m->OnAllPopupsClosed();
        });
    } else {
        Platform::Console::Warning("BlackenManager: the scene has no PopupManager; popups are not dimmed");
    }
}

// Each id is returned to the event that issued it. The managers are looked up again through their
// references, so one that was destroyed first is skipped.
void BlackenManager::OnDestroy() {
    if (OverlayManager* overlays = _overlays.Get()) {
        overlays->Opening.Unsubscribe(_overlayOpening);
        overlays->Closed.Unsubscribe(_overlayClosed);
    }
    if (PopupManager* popups = _popups.Get()) {
        popups->Opening.Unsubscribe(_popupOpening);
        popups->Closed.Unsubscribe(_popupClosed);
        popups->AllPopupsClosed.Unsubscribe(_allPopupsClosed);
    }
}

void BlackenManager::ShowUnder(GameObject* root) {
    GameObject* background = _backgroundObject.Get();
    if (!background) return;
    if (!background->ActiveSelf()) background->SetActive(true);
    PutFirstUnder(*background, root);
}

// Changes the alpha alone; the red, green and blue set in the scene are read back and kept.
void BlackenManager::SetAlpha(float alpha) {
    if (Platform::RawImage* image = _backgroundImage.Get()) {
        Platform::Color c = image->GetColor();
        c.a = alpha;
        image->SetColor(c);
    }
}

void BlackenManager::OnOverlayOpening(const std::string& contentType) {
    HandleElementElevation({.Popup = {}, .Overlay = contentType});
    ShowUnder(_overlayRoot.Get());
}

void BlackenManager::OnPopupOpening(const std::string& contentType) {
    if (const PopupManager* popups = _popups.Get();
        popups && Lists(popups->PopupsWithTransparentBackground, contentType))
        SetAlpha(0.0f);
    HandleElementElevation({.Popup = contentType, .Overlay = {}});
    // The element and the alpha have already been updated above; only the move to the popup root
    // is skipped.
    if (_overlays && _overlays->ActiveView()) return;  // the dimming stays with the overlay
    ShowUnder(_popupRoot.Get());
}

// ContentManagerBase clears its active view before raising Closed, so the empty state passed here
// resolves to whatever is still shown. If popup "A" was beneath the overlay, an element listing
// "A" can be lifted now, and the image goes back under the popup root instead of being hidden.
void BlackenManager::OnOverlayClosed(const std::string&) {
    HandleElementElevation({});
    GameObject* background = _backgroundObject.Get();
    if (!background) return;
    if (_popups && _popups->ActiveView())
        PutFirstUnder(*background, _popupRoot.Get());
    else
        background->SetActive(false);
}

// Leaves the image active, because another popup may follow; hiding it is left to
// OnAllPopupsClosed.
void BlackenManager::OnPopupClosed(const std::string&) {
    SetAlpha(_initialAlpha);
    HandleElementElevation({});
}

// With an overlay still active the image belongs to it, and OnOverlayClosed hides it later if no
// popup is active by then.
void BlackenManager::OnAllPopupsClosed() {
    if (_overlays && _overlays->ActiveView()) return;
    if (GameObject* background = _backgroundObject.Get()) background->SetActive(false);
}

// Walks the elements in list order, returning each one that does not match to its original parent,
// until the first match is lifted and ends the pass. The opening types come in through the state
// because the managers raise Opening before they switch their active view.
void BlackenManager::HandleElementElevation(const ViewState& state) {
    // A blank entry falls back to the manager's active view. For example, popup "A" opening while
    // overlay "B" is active gives popup "A" and overlay "B", so an element listing only "A" is not
    // lifted.
    const std::string overlay = IsBlank(state.Overlay) ? ActiveType(_overlays.Get()) : state.Overlay;
    const std::string popup = IsBlank(state.Popup) ? ActiveType(_popups.Get()) : state.Popup;
    GameObject* background = _backgroundObject.Get();
    for (NonBlockedObjectInfo& info : _nonBlockedObjects) {
        GameObject* element = info.Object.Get();
        if (!element) continue;
        // An overlay's element wins over a popup's; one element at most is lifted.
        if ((IsBlank(overlay) && Lists(info.ContentTypes, popup)) || Lists(info.ContentTypes, overlay)) {
            // As a child of the background, the element travels with it when the image changes
            // roots.
            if (background) element->GetTransform().SetParent(background, true);
            return;
        }
        PutFirstUnder(*element, info.OriginalParent.Get());
    }
}

}  // namespace ZephyrNavigation
