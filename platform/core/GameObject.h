#pragma once
// Scene objects, their transforms and their components.
//
// Sections: Transform · Component (lifecycle hooks) · GameObject · Destroy
//
// Lifecycle rules (one engine, main thread):
//  - Awake runs once, when the component's object is first active in the hierarchy
//    (immediately on AddComponent, or after a whole template has been instantiated).
//  - OnEnable/OnDisable run whenever "enabled and active in hierarchy" changes.
//  - Start runs once, before the component's first fixed step or frame hook.
//  - Destroy() is deferred: the object lives until the end of the frame, then gets
//    OnDisable (if enabled) and OnDestroy (if awoken), children before parents.
//  - Structural changes (adding, destroying, re-parenting) are allowed from any hook;
//    the engine never walks a list that such a change could invalidate.

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "platform/core/Routine.h"
#include "platform/core/detail/ComponentCast.h"

namespace Platform {

class GameObject;
class Component;
class Collider;
class FieldVisitor;
class Engine;

// ---------------------------------------------------------------------------------------
// Transform: position, rotation and scale relative to the parent. Part of every GameObject.
class Transform {
public:
    Vec3 LocalPosition() const { return _localPosition; }
    void SetLocalPosition(Vec3 p) {
        _localPosition = p;
        Changed();
    }
    Quat LocalRotation() const { return _localRotation; }
    void SetLocalRotation(Quat q) {
        _localRotation = glm::normalize(q);
        Changed();
    }
    Vec3 LocalScale() const { return _localScale; }
    void SetLocalScale(Vec3 s) {
        _localScale = s;
        Changed();
    }
    Vec3 LocalEulerAngles() const { return EulerFromQuat(_localRotation); }
    void SetLocalEulerAngles(Vec3 degrees) {
        _localRotation = QuatFromEuler(degrees);
        Changed();
    }

    /// World-space values. Kept from the last read until this transform or one above it
    /// changes; the first read after a change walks up to the nearest unchanged parent.
    Vec3 Position() const;
    void SetPosition(Vec3 world);
    Quat Rotation() const;
    void SetRotation(Quat world);
    Vec3 EulerAngles() const { return EulerFromQuat(Rotation()); }
    void SetEulerAngles(Vec3 degrees) { SetRotation(QuatFromEuler(degrees)); }
    /// Approximate world scale (product of local scales, ignoring rotation shear).
    Vec3 LossyScale() const;
    /// Differs from every earlier answer once this transform or one above it has changed
    /// since: a cheap "did it move" for caches of world poses (the physics step).
    uint64_t WorldStamp() const {
        World();
        return _stamp;
    }

    Vec3 Forward() const { return Rotation() * Vectors::Forward; }
    Vec3 Right() const { return Rotation() * Vectors::Right; }
    Vec3 Up() const { return Rotation() * Vectors::Up; }

    Mat4 LocalMatrix() const;
    Mat4 LocalToWorldMatrix() const { return World().matrix; }
    /// Inverted once per change.
    Mat4 WorldToLocalMatrix() const;
    Vec3 TransformPoint(Vec3 local) const;
    Vec3 InverseTransformPoint(Vec3 world) const;
    Vec3 TransformDirection(Vec3 local) const { return Rotation() * local; }
    Vec3 InverseTransformDirection(Vec3 world) const { return glm::inverse(Rotation()) * world; }
    void Translate(Vec3 delta) { SetPosition(Position() + delta); }
    void LookAt(Vec3 worldTarget, Vec3 up = Vectors::Up);

    /// Parent object or null. Transient pointer.
    GameObject* Parent() const { return _parent; }
    /// Re-parents; with `keepWorld` the world pose stays, else the local values stay.
    void SetParent(GameObject* parent, bool keepWorld = true);
    size_t ChildCount() const { return _children.size(); }
    GameObject* GetChild(size_t index) const { return index < _children.size() ? _children[index] : nullptr; }
    const std::vector<GameObject*>& Children() const { return _children; }
    int SiblingIndex() const;
    void SetSiblingIndex(int index);
    void SetAsLastSibling() { SetSiblingIndex(1 << 30); }
    /// Descendant by "/"-separated name path ("Body/Head"); null when absent.
    GameObject* Find(std::string_view path) const;
    bool IsChildOf(const GameObject* ancestor) const;

    GameObject& GetGameObject() const { return *_owner; }

private:
    friend class GameObject;
    friend class Engine;
    explicit Transform(GameObject* owner) : _owner(owner) {}

    struct WorldPose {
        Mat4 matrix{1.0f};
        Mat4 inverse{1.0f};  // valid while !_inverseStale
        Quat rotation = QuatIdentity;
        Vec3 lossyScale{1.0f};
    };
    /// A local value or the parent changed: this world pose and those below are stale. A
    /// stale transform's descendants are all stale, so marking stops at a stale one.
    void Changed() {
        if (!_stale) MarkSubtreeStale();
    }
    void MarkSubtreeStale();
    const WorldPose& World() const;

    GameObject* _owner;
    GameObject* _parent = nullptr;
    std::vector<GameObject*> _children;
    Vec3 _localPosition{0.0f};
    Quat _localRotation = QuatIdentity;
    Vec3 _localScale{1.0f};
    mutable WorldPose _world;
    uint64_t _stamp = 0;  // new on every change that made the world pose stale
    mutable bool _stale = true;
    mutable bool _inverseStale = true;
};

/// `component` as a T, or null: what dynamic_cast answers, remembered per concrete class, so
/// asking again costs one array read. For type tests in loops over components.
template <class T>
T* ComponentAs(Component& component);

// ---------------------------------------------------------------------------------------
// Component: behaviour attached to a GameObject. Override the hooks you need.
class Component : public Object {
public:
    ~Component() override;

    GameObject& GetGameObject() const { return *_gameObject; }
    Transform& GetTransform() const;

    bool Enabled() const { return _enabled; }
    /// Turning a component off calls OnDisable and stops its frame hooks (not its routines).
    void SetEnabled(bool enabled);
    bool IsActiveAndEnabled() const;
    bool IsAwake() const { return _awake; }

    /// Runs a routine hosted on this component: its first step runs now, the rest on the
    /// engine's schedule. Stopped when this component's object is deactivated or destroyed.
    RoutineHandle StartRoutine(Routine routine);
    void StopRoutine(RoutineHandle handle);
    void StopAllRoutines();

    /// Reads (or lists) the editor-set fields of this component; see Fields.h.
    virtual void Fields(FieldVisitor&) {}

    // Shortcuts to the owning object.
    template <class T>
    T* GetComponent() const;
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const;

    // Lifecycle hooks.
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void FixedUpdate() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnTriggerEnter(Collider&) {}
    virtual void OnTriggerExit(Collider&) {}
    virtual void OnApplicationPause(bool /*paused*/) {}
    virtual void OnApplicationFocus(bool /*focused*/) {}
    virtual void OnApplicationQuit() {}

protected:
    Component() = default;

private:
    friend class GameObject;
    friend class Engine;
    friend class RoutineScheduler;
    template <class T>
    friend T* ComponentAs(Component& component);

    GameObject* _gameObject = nullptr;
    detail::CastTable* _casts = nullptr;  // of the concrete class; set when attached
    size_t _updateSlot = 0;
    int _hostedRoutines = 0;
    bool _enabled = true;
    bool _awake = false;
    bool _started = false;
    bool _onEnableCalled = false;  // whether OnEnable ran without a matching OnDisable
};

// ---------------------------------------------------------------------------------------
// GameObject: a named node of the scene with a transform and components.
class GameObject : public Object {
public:
    /// Creates an active object in the running engine's scene. The engine owns it.
    static GameObject* Create(std::string name = "GameObject", GameObject* parent = nullptr);
    ~GameObject() override;

    const std::string& Name() const { return _name; }
    void SetName(std::string name) { _name = std::move(name); }
    const std::string& Tag() const { return _tag; }
    void SetTag(std::string tag) { _tag = std::move(tag); }
    bool CompareTag(std::string_view tag) const { return _tag == tag; }
    int Layer() const { return _layer; }
    void SetLayer(int layer) { _layer = layer; }

    bool ActiveSelf() const { return _activeSelf; }
    bool ActiveInHierarchy() const;
    /// Activates or deactivates; components below get OnEnable/OnDisable (and Awake once).
    void SetActive(bool active);

    /// Keeps the object when the scene is cleared (the engine's long-lived controllers).
    void DontDestroyOnLoad() { _persistent = true; }
    bool IsPersistent() const { return _persistent; }

    Transform& GetTransform() { return _transform; }
    const Transform& GetTransform() const { return _transform; }

    /// Adds a component; Awake/OnEnable run at once when the object is active.
    template <class T, class... Args>
    T* AddComponent(Args&&... args) {
        auto owned = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = owned.get();
        Attach(std::move(owned));
        return raw;
    }
    /// Adds an already-built component (used by the template loader).
    Component* AddComponent(std::unique_ptr<Component> component) {
        Component* raw = component.get();
        Attach(std::move(component));
        return raw;
    }

    /// Lookups by type cost one table read per component visited (no dynamic_cast after
    /// the first lookup of a type on a class); derived types are found.
    template <class T>
    T* GetComponent() const {
        for (const auto& c : _components)
            if (T* t = As<T>(*c); t && !c->IsDestroying()) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> GetComponents() const {
        std::vector<T*> out;
        for (const auto& c : _components)
            if (T* t = As<T>(*c); t && !c->IsDestroying()) out.push_back(t);
        return out;
    }
    /// Depth-first, this object first; inactive objects are skipped unless asked for.
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const {
        if (!includeInactive && !ActiveInHierarchy()) return nullptr;
        return FindInChildren<T>(includeInactive);
    }
    /// Walks the whole subtree: where it runs every frame, ChildComponents keeps the answer.
    template <class T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
        std::vector<T*> out;
        if (includeInactive || ActiveInHierarchy()) CollectInChildren(out, includeInactive);
        return out;
    }
    template <class T>
    T* GetComponentInParent() const {
        for (const GameObject* o = this; o; o = o->_transform._parent)
            if (T* t = o->GetComponent<T>()) return t;
        return nullptr;
    }
    const std::vector<std::unique_ptr<Component>>& Components() const { return _components; }

private:
    friend class Engine;
    friend class Transform;
    friend class Component;
    explicit GameObject(std::string name);

    void Attach(std::unique_ptr<Component> component);
    template <class T>
    static T* As(Component& c) {
        return ComponentAs<T>(c);
    }
    // Below an object active in the hierarchy, a child is active when it is active itself.
    template <class T>
    T* FindInChildren(bool includeInactive) const {
        if (T* t = GetComponent<T>()) return t;
        for (const GameObject* child : _transform._children)
            if (includeInactive || child->_activeSelf)
                if (T* t = child->FindInChildren<T>(includeInactive)) return t;
        return nullptr;
    }
    template <class T>
    void CollectInChildren(std::vector<T*>& out, bool includeInactive) const {
        for (const auto& c : _components)
            if (T* t = As<T>(*c); t && !c->IsDestroying()) out.push_back(t);
        for (const GameObject* child : _transform._children)
            if (includeInactive || child->_activeSelf) child->CollectInChildren(out, includeInactive);
    }

    std::string _name;
    std::string _tag = "Untagged";
    int _layer = 0;
    bool _activeSelf = true;
    bool _persistent = false;
    Transform _transform{this};
    std::vector<std::unique_ptr<Component>> _components;
};

inline Transform& Component::GetTransform() const { return _gameObject->GetTransform(); }

template <class T>
T* ComponentAs(Component& component) {
    using Plain = std::remove_cv_t<T>;
    if constexpr (std::is_base_of_v<Plain, Component>)
        return &component;
    else if (!component._casts)  // not attached yet
        return dynamic_cast<T*>(&component);
    else
        return detail::CastComponent<Plain>(&component, *component._casts);
}

template <class T>
T* Component::GetComponent() const {
    return _gameObject->GetComponent<T>();
}
template <class T>
T* Component::GetComponentInChildren(bool includeInactive) const {
    return _gameObject->GetComponentInChildren<T>(includeInactive);
}

// ---------------------------------------------------------------------------------------
/// Schedules destruction at the end of the frame (with its children). Null is ignored.
void Destroy(GameObject* object);
/// Schedules destruction of one component at the end of the frame.
void Destroy(Component* component);
/// Schedules destruction after `delaySeconds` of game time.
void Destroy(GameObject* object, float delaySeconds);

}  // namespace Platform
