/*
 * Shows panels one at a time and replaces one by another. Open() refuses while a panel is active,
 * so a switch goes through ChangePanel(), which hands the opening to CloseAndDo() to run after the
 * old panel has closed. Panels have no closing animation here: the manager's Close() closes the
 * view and reports it closed within the same call.
 */
#include "navigation/Panels.h"

#include <stdexcept>

#include "platform/core/Format.h"
#include "platform/core/Template.h"

namespace ZephyrNavigation {

const ZephyrLog::ZepLog PanelView::Log{"PanelView", ZephyrLog::DebugLevels::Info};
const ZephyrLog::ZepLog PanelManager::Log{"PanelManager", ZephyrLog::DebugLevels::Info};

// --- PanelView ------------------------------------------------------------------------------

void PanelView::OpenPanel(std::shared_ptr<PanelParams> params) {
    // Stored before the virtual Open() runs, so an override can read Parameters() before it calls
    // the base version. The base version stores the request again for callers that use Open()
    // directly.
    _parameters = params;
    Open(std::move(params));
}

void PanelView::Open(std::shared_ptr<PanelParams> params) {
    _parameters = params;
    Initialize(std::move(params));
    InternalActivateContent();
}

void PanelView::ClosePanel() {
    Close();
    OnClosed();
}

// --- PanelManager ---------------------------------------------------------------------------

ContentBase* PanelManager::Open(const std::string& contentType) {
    return Open(std::make_shared<PanelParams>(contentType));
}

ContentBase* PanelManager::Open(std::shared_ptr<PanelParams> params) {
    if (ContentBase* active = ActiveView()) {
        Log.Error(active->ContentType + " is ALREADY opened. Close it or use ChangePanel");
        return nullptr;
    }
    if (!params) {
        // The null request is passed on only for the error line that the base class writes for it.
        ContentManagerBase::Initialize(nullptr);
        return nullptr;
    }
    Log.Debug("Opening Panel: " + params->ContentType);
    ContentBase* view = ContentManagerBase::Initialize(params);
    if (!view) return nullptr;
    if (auto* panel = dynamic_cast<PanelView*>(view))
        panel->OpenPanel(std::move(params));
    else
        view->Open(std::move(params));
    return ActiveView();
}

void PanelManager::ChangePanel(const std::string& contentType) {
    ChangePanel(std::make_shared<PanelParams>(contentType));
}

void PanelManager::ChangePanel(std::shared_ptr<PanelParams> params) {
    if (!params) return;
    if (const PanelView* active = ActivePanelView(); active && active->ContentType == params->ContentType)
        return;
    Log.Debug("Changing Panel To: " + params->ContentType);
    Platform::Ref<PanelManager> self(this);
    // The action may run a fixed step later. The Ref covers a manager destroyed by then, and the
    // captured pointer keeps the request alive.
    CloseAndDo([self, params] {
        if (PanelManager* manager = self.Get()) manager->Open(params);
    });
}

PanelView* PanelManager::GetPanelView(const std::string& contentType) {
    Platform::Ref<ContentBase> view;
    // A name that is not registered throws; a registered view that is not a PanelView gives null.
    if (!Definitions().TryGetValue(contentType, view))
        throw std::invalid_argument(
            Platform::Format("Content type {0} is not defined as a panel!", contentType));
    return dynamic_cast<PanelView*>(view.Get());
}

void PanelManager::Close() {
    ContentManagerBase::Close();
    ContentBase* active = ActiveView();
    if (!active) return;
    Log.Debug("Closing Panel: " + active->ContentType);
    // Closing may destroy the panel, so it is held by a Ref and OnClosed() is called only if it
    // still exists. That call is needed here because PanelView, unlike popups and overlays, does
    // not report itself closed from Close().
    const Platform::Ref<ContentBase> panel(active);
    active->Close();
    if (ContentBase* still = panel.Get()) still->OnClosed();
}

void PanelManager::ContentClosed(bool isSuccess) {
    if (PanelView* active = ActivePanelView()) {
        PreviousPanelView = active;
        Log.Debug("Panel Closed: " + active->ContentType);
    }
    ContentManagerBase::ContentClosed(isSuccess);
}

}  // namespace ZephyrNavigation
