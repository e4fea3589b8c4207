/*
 * Implements the scene tree: world poses computed on demand, re-parenting, activation, component
 * attachment and delayed destruction. Changing a local value or a parent only marks the subtree
 * stale; the next world read recomputes poses from the nearest fresh ancestor down. Parent and
 * child links are plain pointers that own nothing, while each object owns its components. Hook
 * calls, scheduling and object ownership are handed to the engine, after the local state has been
 * updated.
 */
#include "platform/core/GameObject.h"

#include <algorithm>
#include <cassert>
#include <memory>
#include <typeindex>
#include <unordered_map>

#include <glm/gtc/matrix_transform.hpp>

#include "platform/core/Engine.h"
#include "platform/core/RoutineScheduler.h"

namespace Platform {

// --- Lookup by type -----------------------------------------------------------------------

size_t detail::NextLookupTypeId() {
    static size_t next = 0;
    return next++;
}

detail::CastTable& detail::CastTableOf(const std::type_info& type) {
    static std::unordered_map<std::type_index, std::unique_ptr<CastTable>> tables;
    // Entries are not removed and each table has its own heap block, so the pointer kept in
    // Component::_casts stays valid as more classes are added.
    std::unique_ptr<CastTable>& table = tables[std::type_index(type)];
    if (!table) table = std::make_unique<CastTable>();
    return *table;
}

// --- Transform ----------------------------------------------------------------------------

Mat4 Transform::LocalMatrix() const {
    // A point is scaled first, then rotated, then moved: with scale 2, no rotation and position
    // (1,0,0), local (1,0,0) lands at (3,0,0).
    Mat4 m = glm::translate(Mat4(1.0f), _localPosition);
    m *= glm::mat4_cast(_localRotation);
    return glm::scale(m, _localScale);
}

void Transform::MarkSubtreeStale() {
    // One counter for all transforms: a stamp never comes back, even to another object.
    static uint64_t lastStamp = 0;
    _stamp = ++lastStamp;
    _stale = true;
    for (GameObject* child : _children) child->_transform.Changed();
}

const Transform::WorldPose& Transform::World() const {
    if (!_stale) return _world;
    const Mat4 local = LocalMatrix();
    if (_parent) {
        // Refreshing the parent first keeps a fresh transform from sitting below a stale one, the
        // rule that lets Changed() stop at a stale transform.
        const WorldPose& parent = _parent->_transform.World();
        _world.matrix = parent.matrix * local;
        _world.rotation = parent.rotation * _localRotation;
        _world.lossyScale = parent.lossyScale * _localScale;
    } else {
        _world.matrix = local;
        _world.rotation = _localRotation;
        _world.lossyScale = _localScale;
    }
    // From here the next change takes a new stamp. Changes made while still stale take none, which
    // is why WorldStamp() reads the pose first.
    _stale = false;
    _inverseStale = true;
    return _world;
}

Mat4 Transform::WorldToLocalMatrix() const {
    const WorldPose& world = World();
    if (_inverseStale) {
        _world.inverse = glm::inverse(world.matrix);
        _inverseStale = false;
    }
    return _world.inverse;
}

Vec3 Transform::Position() const {
    // Needs only the parent's pose, so this transform may stay stale.
    return _parent ? Vec3(_parent->_transform.World().matrix * Vec4(_localPosition, 1.0f)) : _localPosition;
}

void Transform::SetPosition(Vec3 world) {
    // Below an unrotated, unscaled parent at (10,0,0), world (12,0,0) is stored as (2,0,0).
    _localPosition = _parent ? Vec3(_parent->_transform.WorldToLocalMatrix() * Vec4(world, 1.0f)) : world;
    Changed();
}

Quat Transform::Rotation() const { return World().rotation; }

void Transform::SetRotation(Quat world) {
    // World rotation is parent times local, so the parent's inverse goes on the left.
    _localRotation =
        glm::normalize(_parent ? glm::inverse(_parent->_transform.World().rotation) * world : world);
    Changed();
}

Vec3 Transform::LossyScale() const { return World().lossyScale; }

Vec3 Transform::TransformPoint(Vec3 local) const { return Vec3(LocalToWorldMatrix() * Vec4(local, 1.0f)); }

Vec3 Transform::InverseTransformPoint(Vec3 world) const {
    return Vec3(WorldToLocalMatrix() * Vec4(world, 1.0f));
}

void Transform::LookAt(Vec3 worldTarget, Vec3 up) {
    const Vec3 dir = worldTarget - Position();
    // A target at the transform's own position gives no direction, so the rotation is kept.
    if (glm::length(dir) > 1e-6f) SetRotation(LookRotation(dir, up));
}

void Transform::SetParent(GameObject* parent, bool keepWorld) {
    if (parent == _parent) return;
    if (parent && (parent == _owner || parent->GetTransform().IsChildOf(_owner)))
        return;  // would make a cycle
    // Read before the links change, since these values depend on the old parent. The reads also
    // refresh this pose, so Changed() below gives it a new stamp.
    const Vec3 pos = Position();
    const Quat rot = Rotation();
    const Vec3 scale = LossyScale();
    GameObject* old = _parent;
    if (old) std::erase(old->_transform._children, _owner);
    _parent = parent;
    if (parent) parent->_transform._children.push_back(_owner);
    Changed();
    if (keepWorld) {
        SetPosition(pos);
        SetRotation(rot);
        const Vec3 parentScale = parent ? parent->_transform.LossyScale() : Vec3(1.0f);
        // World scale 6 below a parent of scale 2 is stored as 3. An axis where the parent is zero
        // cannot be divided and takes the world scale itself.
        _localScale = Vec3(parentScale.x != 0 ? scale.x / parentScale.x : scale.x,
                           parentScale.y != 0 ? scale.y / parentScale.y : scale.y,
                           parentScale.z != 0 ? scale.z / parentScale.z : scale.z);
        Changed();
    }
    if (Engine* engine = Engine::TryGet()) engine->OnParentChanged(*_owner, old, parent);
}

int Transform::SiblingIndex() const {
    const auto& list = _parent ? _parent->_transform._children : Engine::Get().RootObjects();
    const auto it = std::find(list.begin(), list.end(), _owner);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

void Transform::SetSiblingIndex(int index) {
    if (!_parent) return;  // root order is creation order
    if (Engine* engine = Engine::TryGet()) ++engine->_sceneVersion;
    auto& list = _parent->_transform._children;
    // Removed first, so the index counts among the other siblings: in A, B, C, moving A to 1 gives
    // B, A, C. Negative indices go to the front and large ones to the end, as SetAsLastSibling()
    // expects.
    std::erase(list, _owner);
    const size_t at = index < 0 ? 0 : std::min(static_cast<size_t>(index), list.size());
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), _owner);
}

GameObject* Transform::Find(std::string_view path) const {
    const GameObject* current = _owner;
    while (!path.empty()) {
        const size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        // Empty parts are skipped: "Body//Head" equals "Body/Head", and an empty path returns the
        // owner.
        if (part.empty()) continue;
        const GameObject* next = nullptr;
        for (GameObject* child : current->_transform._children)
            if (child->Name() == part && !child->IsDestroying()) {
                // The first match is final; if it lacks the rest of the path, a later sibling of
                // the same name is not tried.
                next = child;
                break;
            }
        if (!next) return nullptr;
        current = next;
    }
    return const_cast<GameObject*>(current);
}

bool Transform::IsChildOf(const GameObject* ancestor) const {
    // Starts at the owner, so an object counts as a child of itself.
    for (const GameObject* o = _owner; o; o = o->_transform._parent)
        if (o == ancestor) return true;
    return false;
}

// --- Component ----------------------------------------------------------------------------

Component::~Component() = default;

void Component::SetEnabled(bool enabled) {
    if (_enabled == enabled) return;
    _enabled = enabled;
    Engine::Get().RefreshComponent(*this);
}

// Reads the record of hook calls, not the flags, so it can be false while Enabled() is true.
bool Component::IsActiveAndEnabled() const { return _onEnableCalled; }

RoutineHandle Component::StartRoutine(Routine routine) {
    return Engine::Get().Routines().Start(std::move(routine), this);
}

void Component::StopRoutine(RoutineHandle handle) { Engine::Get().Routines().Stop(handle); }

void Component::StopAllRoutines() {
    // The count spares a scheduler call for components hosting nothing.
    if (_hostedRoutines > 0) Engine::Get().Routines().StopAllHostedBy(GetHandle());
}

// --- GameObject ---------------------------------------------------------------------------

GameObject::GameObject(std::string name) : _name(std::move(name)) {}

GameObject::~GameObject() = default;

GameObject* GameObject::Create(std::string name, GameObject* parent) {
    // The constructor is private, which rules out std::make_unique. The returned pointer is
    // borrowed from the engine.
    return Engine::Get().AdoptObject(std::unique_ptr<GameObject>(new GameObject(std::move(name))), parent);
}

bool GameObject::ActiveInHierarchy() const {
    for (const GameObject* o = this; o; o = o->_transform._parent)
        if (!o->_activeSelf) return false;
    return true;
}

void GameObject::SetActive(bool active) {
    if (_activeSelf == active) return;
    // Sets this object's own flag only; below an inactive parent, ActiveInHierarchy() stays false.
    _activeSelf = active;
    Engine& engine = Engine::Get();
    ++engine._sceneVersion;
    engine.RefreshActivation(*this);
}

void GameObject::Attach(std::unique_ptr<Component> component) {
    Component& c = *component;
    c._gameObject = this;
    // typeid on the reference gives the concrete class, not Component. Owner, table and list entry
    // are all set before the engine is told, because Awake may run then and look up components.
    c._casts = &detail::CastTableOf(typeid(c));
    _components.push_back(std::move(component));
    Engine::Get().OnComponentAttached(c);
}

// --- Destroy ------------------------------------------------------------------------------

void Destroy(GameObject* object) {
    if (!object || object->IsDestroying()) return;
    Engine::Get().ScheduleDestroy(*object);
}

void Destroy(Component* component) {
    if (!component || component->IsDestroying()) return;
    Engine::Get().ScheduleDestroy(*component);
}

namespace {
Routine DestroyLater(Ref<GameObject> target, float seconds) {
    // The target is held as a Ref during the wait and read only afterwards, when Destroy() ignores
    // null or an object already being destroyed.
    co_yield WaitForSeconds{seconds};
    Destroy(target.Get());
}
}  // namespace

void Destroy(GameObject* object, float delaySeconds) {
    if (!object) return;
    if (delaySeconds <= 0.0f) {
        Destroy(object);
        return;
    }
    // Started without a host, so no component's deactivation stops the countdown.
    Engine::Get().Routines().Start(DestroyLater(object, delaySeconds), nullptr);
}

}  // namespace Platform
