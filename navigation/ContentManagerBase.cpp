/*
 * Finds views by content-type name, tracks the active one and turns its events into manager-wide
 * ones. Initialize selects a view and listens to it without opening it; ContentOpened and
 * ContentClosed then relay what the view reports, and the latter also clears the active state.
 * Close only raises Closing, so hiding the view is up to the listeners. CloseAndDo parks a single
 * action that runs after the next Closed.
 */
#include "navigation/ContentManagerBase.h"

#include "foundation/SingletonBehaviour.h"
#include "foundation/coroutine/CoroutineController.h"
#include "platform/core/Console.h"
#include "platform/core/Template.h"

namespace ZephyrNavigation {

const ZephyrLog::ZepLog ContentManagerBase::Log{"ContentManagerBase", ZephyrLog::DebugLevels::Info};

// Definitions throws when "Default" is absent, so the entry exists from construction, even if
// empty.
ContentManagerBase::ContentManagerBase() { Variations.Add("Default", ContentDefinitionDictionary{}); }

void ContentManagerBase::Fields(Platform::FieldVisitor& f) { f.Field("Variations", Variations); }

ContentDefinitionDictionary& ContentManagerBase::Definitions() {
    const std::string variation = "Default";
    if (!Variations.ContainsKey(variation)) {
        Log.Error("Variation " + variation + " definitions does not exist. Fallback to Default.");
        throw std::out_of_range("The given key 'Default' was not present in the variations.");
    }
    return Variations[variation];
}

void ContentManagerBase::Start() {
    for (auto& [contentType, view] : Definitions()) {
        ContentBase* v = view.Get();
        if (!v) continue;
        // Dereferencing gives the view's runtime class rather than ContentBase, so views of
        // different derived classes get different keys.
        const std::type_index type(typeid(*v));
        if (_typeMap.count(type)) {
            // A second view of one class is a configuration error: registration stops here.
            Platform::Console::Exception("An item with the same key has already been added. Key: " +
                                         ZephyrUtils::DemangledTypeName(typeid(*v)));
            return;
        }
        _typeMap.emplace(type, contentType);
    }
}

// Creates an unknown variation on demand. A content type that is already registered keeps its
// first view, and the new one is ignored with an error.
void ContentManagerBase::AddDefinition(const std::string& contentType, ContentBase* content,
                                       const std::string& variation) {
    if (!Variations.ContainsKey(variation)) {
        Log.Warning("Variation " + variation + " does not exist. Adding new.");
        Variations.Add(variation, ContentDefinitionDictionary{});
    }
    auto& definitions = Variations[variation];
    if (definitions.ContainsKey(contentType)) {
        Log.Error(contentType + " alreadys EXISTS in definitions!");
        return;
    }
    definitions.Add(contentType, content);
}

// Returns null for a null request or an unknown content type; both are checked before any event or
// state change, so the previous view then stays active.
ContentBase* ContentManagerBase::Initialize(std::shared_ptr<ContentParams> params) {
    if (!params) {
        Log.Error("Content Params could NOT be found!");
        return nullptr;
    }
    Platform::Ref<ContentBase> view;
    if (!Definitions().TryGetValue(params->ContentType, view)) {
        Log.Error("Content Definition could NOT be found!");
        return nullptr;
    }
    // Copied because params is moved into the member below, while the name is still needed for
    // ActiveViewChanged.
    const std::string contentType = params->ContentType;
    // Raised before the active view changes, so a listener that asks for ActiveView here still
    // gets the previous one and must use the name it is passed.
    Opening.Raise(contentType);
    _activeParams = std::move(params);
    _activeView = view;
    ActiveViewChanged.Raise(contentType);
    // Subscription ids are per event: they are only ever removed from the view they came from.
    Unsubscribe();
    if (ContentBase* v = _activeView.Get()) {
        _subscribedView = v;
        _viewOpenedSub = v->Opened.Subscribe([this] { ContentOpened(); });
        _viewClosedSub = v->Closed.Subscribe([this](bool success) { ContentClosed(success); });
    }
    return _activeView.Get();
}

void ContentManagerBase::ContentOpened() {
    ContentBase* view = _activeView.Get();
    if (!view) {
        Log.Error("ActiveView is NULL!");
        return;
    }
    // Opened is relayed once per Initialize: the subscription is dropped at the first report,
    // while the one to Closed stays.
    if (ContentBase* subscribed = _subscribedView.Get()) subscribed->Opened.Unsubscribe(_viewOpenedSub);
    _viewOpenedSub = 0;
    const std::string contentType = _activeParams ? _activeParams->ContentType : view->ContentType;
    Opened.Raise(contentType);
    Log.Info("Content Opened: " + contentType);
}

void ContentManagerBase::ContentClosed(bool) {
    ContentBase* view = _activeView.Get();
    if (!view) {
        Log.Error("ActiveView is NULL!");
        return;
    }
    const std::string contentType = _activeParams ? _activeParams->ContentType : view->ContentType;
    // The name is read first because clearing drops the request. Clearing comes before Closed so
    // that listeners see no active view, and one that initializes another view from its handler
    // does not have it wiped afterwards.
    ClearActive();
    Closed.Raise(contentType);
}

void ContentManagerBase::ClearActive() {
    Unsubscribe();
    _activeView.Reset();
    _activeParams.reset();
}

// Can be called repeatedly: with no subscribed view it only resets the ids to 0.
void ContentManagerBase::Unsubscribe() {
    if (ContentBase* view = _subscribedView.Get()) {
        view->Opened.Unsubscribe(_viewOpenedSub);
        view->Closed.Unsubscribe(_viewClosedSub);
    }
    _subscribedView.Reset();
    _viewOpenedSub = _viewClosedSub = 0;
}

void ContentManagerBase::Close() {
    if (Closing.HasListeners() && _activeView) Closing.Raise(_activeView->ContentType);
}

// With no active view the action runs at once, inside this call. Otherwise it replaces an action
// still waiting, while an empty one leaves the waiting action in place.
void ContentManagerBase::CloseAndDo(std::function<void()> onClosed) {
    if (!_activeView) {
        if (onClosed) onClosed();
        return;
    }
    if (onClosed) _pendingAfterClose = std::move(onClosed);
    // Dropping the earlier subscription keeps repeated calls from stacking handlers. The new one
    // must be in place before Close, since a Closing listener may close the view immediately.
    Closed.Unsubscribe(_afterCloseSub);
    _afterCloseSub = Closed.Subscribe([this](const std::string& type) { OnClosedForPendingAction(type); });
    Close();
}

void ContentManagerBase::OnClosedForPendingAction(const std::string&) {
    Closed.Unsubscribe(_afterCloseSub);
    _afterCloseSub = 0;
    // The manager may be destroyed before the step comes, so the delayed lambda holds a checked
    // reference.
    Platform::Ref<ContentManagerBase> self(this);
    // Never inside the close notification itself: one fixed step later.
    ZephyrCoroutine::CoroutineController::DoAfterFixedStep([self] {
        ContentManagerBase* manager = self.Get();
        if (!manager || !manager->_pendingAfterClose) return;
        // The action is taken out and the slot emptied before it runs, so it may call CloseAndDo
        // itself without its new action being erased.
        auto action = std::move(manager->_pendingAfterClose);
        manager->_pendingAfterClose = nullptr;
        action();
    });
}

// Compares the name held by the view, not the one in the request; false when no view is active.
bool ContentManagerBase::CompareActiveContentType(const std::string& contentType) const {
    const ContentBase* view = _activeView.Get();
    return view && view->ContentType == contentType;
}

}  // namespace ZephyrNavigation
