#pragma once
// The content model shared by panels, popups and overlays: the open request, the view base,
// the content-type names and the small enums and containers of navigation.
//
// Views live in the scene from the start on objects that stay inactive; opening a view
// activates its object, closing deactivates it. Views are addressed by content-type name.

#include <functional>
#include <list>
#include <memory>
#include <string>

#include "foundation/log/ZepLog.h"
#include "platform/core/Event.h"
#include "platform/core/GameObject.h"

namespace Platform {
class FieldVisitor;
}

namespace ZephyrNavigation {

/// One open request; shared by the opener, the manager and the view while it is shown.
class ContentParams {
public:
    ContentParams() = default;
    explicit ContentParams(std::string contentType) : ContentType(std::move(contentType)) {}
    virtual ~ContentParams() = default;

    std::string ContentType;
    std::function<void(bool success)> CloseCallback;
    std::function<void()> OpenCallback;
};

/// Base of every view. A view reports OnOpened() when fully shown and OnClosed() when hidden.
class ContentBase : public Platform::Component {
public:
    std::string ContentType;
    std::string OpeningAudioClip;  // data only: nothing plays it
    std::string ClosingAudioClip;
    std::function<void(bool)> CloseCallback;
    std::function<void()> OpenCallback;
    /// Set by the view itself; reported with Closed.
    bool IsSuccess = false;

    Platform::Event<> Opening;
    Platform::Event<> Opened;
    Platform::Event<bool> Closed;

    /// The request the view was last opened with.
    const std::shared_ptr<ContentParams>& Params() const { return _params; }

    void Initialize(std::shared_ptr<ContentParams> params);
    virtual void Open(std::shared_ptr<ContentParams> params);
    /// Deactivates the view's object; nothing else.
    virtual void Close();
    /// Raises Opened, then runs the open callback.
    virtual void OnOpened();
    /// Raises Closed(IsSuccess), then runs the close callback.
    virtual void OnClosed();
    /// Activates the view's object, then raises Opening.
    void InternalActivateContent();
    void OnOpening() { Opening.Raise(); }

    void Fields(Platform::FieldVisitor& f) override;

private:
    std::shared_ptr<ContentParams> _params;
};

struct CommonContentTypes {
    static constexpr const char* MainMenuPanel = "MainMenuPanel";
    static constexpr const char* UpdateRequiredPopup = "UpdateRequiredPopup";
    static constexpr const char* LoadingOverlay = "LoadingOverlay";
    static constexpr const char* NoInternetOverlay = "NoInternetOverlay";
    static constexpr const char* IDFAAuthorizationOverlay = "IDFAAuthorizationOverlay";
};

/// How a popup request joins the wait list.
enum class NavigationType { Queue = 0, Stack = 1 };
/// Screen edges (data only).
enum class LocationType { Bottom = 0, Left = 1, Top = 2, Right = 3 };

/// A double-ended list, front to back: Push/Pop at the front, Enqueue/Dequeue at the back.
/// Taking from an empty list gives T's default value.
template <class T>
class StackQueue {
public:
    StackQueue() = default;
    template <class Range>
    explicit StackQueue(const Range& items) : _items(std::begin(items), std::end(items)) {}

    void Push(T item) { _items.push_front(std::move(item)); }
    void Enqueue(T item) { _items.push_back(std::move(item)); }
    T Pop() {
        if (_items.empty()) return T{};
        T item = std::move(_items.front());
        _items.pop_front();
        return item;
    }
    T Dequeue() {
        if (_items.empty()) return T{};
        T item = std::move(_items.back());
        _items.pop_back();
        return item;
    }
    T PeekStack() const { return _items.empty() ? T{} : _items.front(); }
    T PeekQueue() const { return _items.empty() ? T{} : _items.back(); }
    bool CheckIfExists(const T& item) const {
        for (const auto& i : _items)
            if (i == item) return true;
        return false;
    }
    size_t Count() const { return _items.size(); }
    void Clear() { _items.clear(); }
    auto begin() const { return _items.begin(); }
    auto end() const { return _items.end(); }

private:
    std::list<T> _items;
};

}  // namespace ZephyrNavigation
