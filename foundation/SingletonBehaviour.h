#pragma once
// Base of scene components of which exactly one is expected (the scene's controllers).
// The first lookup (or the first instance's creation) finds the instance and runs its
// OnSetUp() once; a second instance destroys its own object when it is created.

#include <string>

#include "platform/core/Console.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"

namespace ZephyrUtils {

std::string DemangledTypeName(const std::type_info& type);

template <class T>
class SingletonBehaviour : public Platform::Component {
public:
    /// The scene's instance; searches the scene when none is stored (running OnSetUp() on
    /// what it finds). Null, with an error line, when the scene has none. Transient.
    static T* Instance() {
        T* stored = _instance.Get();
        if (!stored || stored->IsDestroying()) {
            Platform::Engine* engine = Platform::Engine::TryGet();
            stored = engine ? engine->FindObjectOfType<T>() : nullptr;
            _instance = stored;
            if (stored) {
                static_cast<SingletonBehaviour&>(*stored).OnSetUp();
            } else {
                Platform::Console::Error("An instance of " + DemangledTypeName(typeid(T)) +
                                         " is needed in the scene, but there is none.");
            }
        }
        return _instance.Get();
    }
    static void SetInstance(T* instance) { _instance = instance; }
    /// The stored instance without searching (null when none is stored).
    static T* StoredInstance() { return _instance.Get(); }

protected:
    /// Set-up of the derived controller; runs once, at the first lookup or creation.
    virtual void OnSetUp() = 0;
    bool DrawDebugLabel = false;

    void Awake() override {
        T* found = Instance();
        if (!found) {
            Platform::Engine& engine = Platform::Engine::Get();
            _instance = engine.FindObjectOfType<T>();
            if (T* again = _instance.Get())
                static_cast<SingletonBehaviour&>(*again).OnSetUp();
            else
                Platform::Console::Error("An instance of " + DemangledTypeName(typeid(T)) +
                                         " is needed in the scene, but there is none.");
        } else if (static_cast<Platform::Component*>(found) != static_cast<Platform::Component*>(this)) {
            Platform::Destroy(&GetGameObject());
        }
    }

private:
    inline static Platform::Ref<T> _instance;
};

}  // namespace ZephyrUtils
