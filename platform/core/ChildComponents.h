#pragma once
// A lookup kept between frames: the components of one type under a root.

#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"

namespace Platform {

/// Root->GetComponentsInChildren<T>(), walked again only when the root is another one or the
/// scene changed since the last call (Engine::SceneVersion); the same list, in the same order.
template <class T>
class ChildComponents {
public:
    /// Transient: valid until the scene next changes (read it again each frame).
    const std::vector<T*>& Of(const GameObject& root, bool includeInactive = false) {
        const uint64_t version = Engine::Get().SceneVersion();
        if (!_valid || root.GetHandle() != _root || version != _version || includeInactive != _inactive) {
            _found = root.GetComponentsInChildren<T>(includeInactive);
            _root = root.GetHandle();
            _version = version;
            _inactive = includeInactive;
            _valid = true;
        }
        return _found;
    }

private:
    std::vector<T*> _found;
    Handle _root;
    uint64_t _version = 0;
    bool _inactive = false;
    bool _valid = false;
};

}  // namespace Platform
