#pragma once
// What the panel, popup and overlay managers share: the registry of views by content type
// (per UI variation; "Default" is the one in use), the open/close bookkeeping of the active
// view and the manager's events.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>

#include "foundation/log/ZepLog.h"
#include "foundation/utils/SerializableDictionary.h"
#include "navigation/Content.h"

namespace ZephyrNavigation {

using ContentDefinitionDictionary =
    ZephyrUtils::SerializableDictionary<std::string, Platform::Ref<ContentBase>>;
using UiVariationsDictionary = ZephyrUtils::SerializableDictionary<std::string, ContentDefinitionDictionary>;

class ContentManagerBase : public Platform::Component {
public:
    ContentManagerBase();

    UiVariationsDictionary Variations;

    /// Each with the content-type name.
    Platform::Event<const std::string&> Opening, Opened, Closing, Closed, ActiveViewChanged;

    const std::shared_ptr<ContentParams>& ActiveParams() const { return _activeParams; }
    /// The view now shown, or null. Transient.
    ContentBase* ActiveView() const { return _activeView.Get(); }

    /// The definitions of the variation in use ("Default"); an error line and
    /// std::out_of_range when the variation is missing.
    ContentDefinitionDictionary& Definitions();
    /// The registered view of class T (exact class, registered at start), or null.
    template <class T>
    T* GetDefinition() {
        const auto it = _typeMap.find(std::type_index(typeid(T)));
        if (it == _typeMap.end())
            throw std::out_of_range("The given view class was not present in the type map.");
        Platform::Ref<ContentBase> view;
        if (!Definitions().TryGetValue(it->second, view)) return nullptr;
        return dynamic_cast<T*>(view.Get());
    }
    /// Registers a view at run time (found by name afterwards, not by class).
    void AddDefinition(const std::string& contentType, ContentBase* content,
                       const std::string& variation = "Default");

    /// Opening bookkeeping: null (and an error line) for a null request or unknown type.
    virtual ContentBase* Initialize(std::shared_ptr<ContentParams> params);
    /// Raises Closing for the active view; the managers close it.
    virtual void Close();
    /// Closes the active view and runs `onClosed` one fixed step after it has closed
    /// (at once when nothing is shown).
    void CloseAndDo(std::function<void()> onClosed);
    virtual void ContentOpened();
    virtual void ContentClosed(bool isSuccess);
    bool CompareActiveContentType(const std::string& contentType) const;

    void Start() override;
    void Fields(Platform::FieldVisitor& f) override;

    static const ZephyrLog::ZepLog Log;

protected:
    /// Forgets the active view and its request, and stops listening to that view.
    void ClearActive();

private:
    void OnClosedForPendingAction(const std::string&);
    void Unsubscribe();

    std::map<std::type_index, std::string> _typeMap;
    std::shared_ptr<ContentParams> _activeParams;
    Platform::Ref<ContentBase> _activeView;
    Platform::Ref<ContentBase> _subscribedView;  // the view whose Opened/Closed the ids below are on
    Platform::SubscriptionId _viewOpenedSub = 0, _viewClosedSub = 0, _afterCloseSub = 0;
    std::function<void()> _pendingAfterClose;
};

}  // namespace ZephyrNavigation
