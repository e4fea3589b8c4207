#pragma once
// Panels: the full-screen layer, exactly one shown at a time. Replacing a panel goes through
// ChangePanel, which waits for the old panel to report closed.

#include <memory>
#include <string>

#include "navigation/ContentManagerBase.h"

namespace ZephyrNavigation {

class PanelParams : public ContentParams {
public:
    explicit PanelParams(std::string contentType) : ContentParams(std::move(contentType)) {}
    /// A transition picture between panels (data only).
    Platform::Ref<Platform::GameObject> TransitionImage;
    /// A member-wise copy of the same dynamic type; override in derived requests.
    virtual std::shared_ptr<PanelParams> CreateShallowCopy() const {
        return std::make_shared<PanelParams>(*this);
    }
};

/// A panel that plays animations after opening (consulted by the popup manager).
class IPanelAnimationsHandler {
public:
    virtual ~IPanelAnimationsHandler() = default;
    /// Argument: whether the animations were skipped.
    Platform::Event<bool> AllAnimationsFinished;
    virtual bool IsAnimationsFinished() const = 0;
};

class PanelView : public ContentBase {
public:
    using ContentBase::Open;
    /// A copy of the stored request: changing it leaves the stored one alone.
    std::shared_ptr<PanelParams> GetParameters() const {
        return _parameters ? _parameters->CreateShallowCopy() : nullptr;
    }
    void OpenPanel(std::shared_ptr<PanelParams> params);
    /// Activates the panel and raises Opening; panels override it to fill their widgets.
    virtual void Open(std::shared_ptr<PanelParams> params);
    void ClosePanel();

    std::function<void()> OpeningTransition, ClosingTransition;  // held for transitions; not run
    static const ZephyrLog::ZepLog Log;

protected:
    const std::shared_ptr<PanelParams>& Parameters() const { return _parameters; }

private:
    std::shared_ptr<PanelParams> _parameters;
};

class PanelManager : public ContentManagerBase {
public:
    using ContentManagerBase::Initialize;

    /// The panel that closed last.
    Platform::Ref<PanelView> PreviousPanelView;

    PanelView* ActivePanelView() const { return dynamic_cast<PanelView*>(ActiveView()); }
    ContentBase* Open(const std::string& contentType);
    /// Refused (error line, null) while a panel is shown.
    virtual ContentBase* Open(std::shared_ptr<PanelParams> params);
    void ChangePanel(const std::string& contentType);
    /// Nothing when that panel is already shown; else closes the shown one and opens this
    /// one a fixed step after it has closed (at once when nothing is shown).
    void ChangePanel(std::shared_ptr<PanelParams> params);
    /// The registered panel, shown or not; std::invalid_argument for an unknown name.
    PanelView* GetPanelView(const std::string& contentType);
    void Close() override;
    void ContentClosed(bool isSuccess) override;

    static const ZephyrLog::ZepLog Log;
};

}  // namespace ZephyrNavigation

#include "navigation/Nav.h"  // Nav::Panel() for the many callers that reach panels through it
