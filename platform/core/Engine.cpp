/*
 * Owns the scene's objects, services and routines and drives them one frame at a time. Objects and
 * components enter through AdoptObject and OnComponentAttached; RefreshComponent then compares
 * each component's flags with its object's state and calls the lifecycle hooks that are due.
 * Destruction is mostly deferred: ScheduleDestroy marks and queues, and the end of Tick frees.
 * Hooks may change the scene at nearly any point, so walks use snapshots of Refs, fixed counts or
 * null slots instead of plain iterators. One engine exists at a time, reached through Get().
 */
#include "platform/core/Engine.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "platform/core/Console.h"
#include "platform/core/Random.h"
#include "platform/core/RoutineScheduler.h"
#include "platform/core/Time.h"

namespace Platform {

namespace {
Engine* g_current = nullptr;

// A hook that throws is reported like any other failure and the frame goes on.
template <class Fn>
void Guarded(Component& c, const char* hook, Fn&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        Console::Exception(std::string(hook) + " of '" + c.GetGameObject().Name() + "' threw: " + e.what());
    } catch (...) {
        Console::Exception(std::string(hook) + " of '" + c.GetGameObject().Name() +
                           "' threw an unknown exception");
    }
}
}  // namespace

Engine::Engine(EngineOptions options) : _options(std::move(options)) {
    assert(g_current == nullptr && "one engine at a time");
    g_current = this;
    _clock = _options.clock ? _options.clock : std::make_shared<VirtualClock>();
    _routines = std::make_unique<RoutineScheduler>();
    // Time is measured from here, so a clock that does not start at zero causes no jump in the
    // first frame.
    _startSeconds = _clock->Seconds();
    _lastFrameSeconds = _startSeconds;
    Random::InitState(_options.randomSeed);
}

Engine::~Engine() {
    _tearingDown = true;
    _routines->StopAll();
    // Destroy the whole scene, children first, with the usual hooks.
    std::vector<Ref<GameObject>> roots(_roots.begin(), _roots.end());
    for (const auto& root : roots)
        if (GameObject* o = root.Get()) DestroyNow(*o);
    // Stops again, for routines that hooks started while the scene was being destroyed.
    _routines->StopAll();
    while (!_services.empty()) _services.pop_back();  // reverse order of creation/order
    _objects.clear();
    // Cleared only now, so the hooks and service destructors run above can still call
    // Engine::Get().
    g_current = nullptr;
}

Engine& Engine::Get() {
    assert(g_current && "no engine is running");
    return *g_current;
}

Engine* Engine::TryGet() { return g_current; }

VirtualClock* Engine::GetVirtualClock() { return dynamic_cast<VirtualClock*>(_clock.get()); }

// --- Services -----------------------------------------------------------------------------

EngineService* Engine::FindService(std::type_index type) const {
    for (const auto& entry : _services)
        if (entry.type == type) return entry.service.get();
    return nullptr;
}

EngineService& Engine::AddService(std::type_index type, std::unique_ptr<EngineService> service) {
    assert(!FindService(type) && "service installed twice");
    EngineService& ref = *service;
    const int order = ref.Order();
    // Inserts before the first service with a higher order, so services of equal order keep their
    // order of creation. With orders 0, 10, 10, a new 10 goes last and a new 5 goes second.
    auto at = std::find_if(_services.begin(), _services.end(),
                           [order](const ServiceEntry& e) { return e.service->Order() > order; });
    _services.insert(at, ServiceEntry{type, std::move(service)});
    ++_servicesVersion;
    return ref;
}

template <class Fn>
void Engine::ForEachService(Fn&& fn) {
    // A service may be created while the services are walked (a hook asks for one the
    // first time): the walk goes on after the service it was at.
    for (size_t i = 0; i < _services.size(); ++i) {
        // Keeps the service pointer, not the entry: an insertion may move the entries, but the
        // service itself stays where it is.
        EngineService* current = _services[i].service.get();
        const uint64_t version = _servicesVersion;
        fn(*current);
        if (version != _servicesVersion)
            for (size_t j = 0; j < _services.size(); ++j)
                if (_services[j].service.get() == current) {
                    // If a service was inserted in front, the current one has moved up, say from
                    // index 1 to 2. Without this step the next round would call it a second time.
                    // The service inserted in front waits for the next walk.
                    i = j;
                    break;
                }
    }
}

// --- Scene bookkeeping ----------------------------------------------------------------------

GameObject* Engine::AdoptObject(std::unique_ptr<GameObject> object, GameObject* parent) {
    GameObject* raw = object.get();
    ++_sceneVersion;
    _objects.push_back(std::move(object));
    _roots.push_back(raw);
    if (parent) raw->GetTransform().SetParent(parent, false);
    return raw;
}

void Engine::OnParentChanged(GameObject& object, GameObject* oldParent, GameObject* newParent) {
    ++_sceneVersion;
    // AdoptObject lists each new object as a root, so it leaves the list here when it first gains
    // a parent. A move between two parents does not touch _roots.
    if (!oldParent && newParent) std::erase(_roots, &object);
    if (oldParent && !newParent) _roots.push_back(&object);
    if (!object.IsDestroying()) RefreshActivation(object);
}

void Engine::OnComponentAttached(Component& component) {
    ++_sceneVersion;
    // Remembers the index so that DestroyComponentNow can clear the slot without a search.
    // CompactComponentList must keep it up to date.
    component._updateSlot = _components.size();
    _components.push_back(&component);
    RefreshComponent(component);
}

// Brings one component in line with its object's state and can be called repeatedly: the flags
// make sure each hook runs only on a change. Awake runs once, when the object is first active;
// OnEnable and OnDisable then alternate.
void Engine::RefreshComponent(Component& c) {
    if (c.IsDestroying() && !_tearingDown) return;
    // Inside a LifecycleBatch only components that are not yet awake are held back; awake ones are
    // still refreshed at once.
    if (_batchDepth > 0 && !c._awake) {
        _batchedComponents.push_back(&c);
        return;
    }
    // A hook may destroy this component. The Ref then turns null, and `c` must not be touched
    // after that.
    const Ref<Component> self(&c);
    const bool objectActive = c.GetGameObject().ActiveInHierarchy();
    if (objectActive && !c._awake) {
        // The flag is set before the hook, so a refresh caused from inside Awake does not run
        // Awake again. The enable flag below works the same way.
        c._awake = true;
        Guarded(c, "Awake", [&] { c.Awake(); });
        if (!self) return;
    }
    // _enabled is read after Awake, so a component that turns itself off in Awake gets no
    // OnEnable.
    const bool want = objectActive && c._enabled && c._awake && !c.IsDestroying();
    if (want && !c._onEnableCalled) {
        c._onEnableCalled = true;
        Guarded(c, "OnEnable", [&] { c.OnEnable(); });
        // Disabling and enabling before the first Start can queue a component twice;
        // RunPendingStarts skips the second entry.
        if (self && !c._started) _pendingStart.push_back(self);
    } else if (!want && c._onEnableCalled) {
        c._onEnableCalled = false;
        Guarded(c, "OnDisable", [&] { c.OnDisable(); });
    }
    // Routines stop when the object is inactive. Disabling only the component leaves them running.
    if (self && !objectActive) c.StopAllRoutines();
}

void Engine::RefreshActivation(GameObject& root) {
    const Ref<GameObject> self(&root);
    // Snapshot: hooks may add, remove or re-parent components and children.
    std::vector<Ref<Component>> components;
    components.reserve(root.Components().size());
    for (const auto& c : root.Components()) components.emplace_back(c.get());
    for (const auto& c : components)
        if (Component* p = c.Get()) RefreshComponent(*p);
    if (!self) return;
    std::vector<Ref<GameObject>> children(root.GetTransform().Children().begin(),
                                          root.GetTransform().Children().end());
    // A child that a hook has moved elsewhere is skipped, as OnParentChanged has already refreshed
    // it under its new parent.
    for (const auto& child : children)
        if (GameObject* o = child.Get(); o && o->GetTransform().Parent() == &root) RefreshActivation(*o);
}

Engine::LifecycleBatch::LifecycleBatch() { ++Engine::Get()._batchDepth; }

Engine::LifecycleBatch::~LifecycleBatch() {
    Engine& e = Engine::Get();
    // Batches nest; only the outermost one releases the held components.
    if (--e._batchDepth > 0) return;
    std::vector<Ref<Component>> held;
    // The list is emptied before any hook runs, so a batch opened inside a hook starts with its
    // own list.
    held.swap(e._batchedComponents);
    if (_cancelled) return;
    for (const auto& c : held)
        if (Component* p = c.Get()) e.RefreshComponent(*p);
}

// --- Destruction --------------------------------------------------------------------------

void Engine::MarkDestroying(GameObject& o) {
    o._destroying = true;
    for (const auto& c : o._components) c->_destroying = true;
    for (GameObject* child : o.GetTransform().Children()) MarkDestroying(*child);
}

void Engine::ScheduleDestroy(Object& object) {
    ++_sceneVersion;
    if (auto* go = dynamic_cast<GameObject*>(&object)) {
        MarkDestroying(*go);
    } else {
        object._destroying = true;
    }
    _destroyQueue.push_back(object.GetHandle());
}

void Engine::ProcessDestroyQueue() {
    // OnDisable and OnDestroy may schedule more destruction; the loop goes on until the queue
    // stays empty, so those go in the same pass.
    while (!_destroyQueue.empty()) {
        std::vector<Handle> batch;
        batch.swap(_destroyQueue);
        for (Handle h : batch) {
            Object* o = Object::Resolve(h);
            // The object is already gone, for instance because it was queued twice or freed
            // together with its parent.
            if (!o) continue;
            if (auto* go = dynamic_cast<GameObject*>(o))
                DestroyNow(*go);
            else if (auto* c = dynamic_cast<Component*>(o))
                DestroyComponentNow(*c);
        }
    }
}

// Runs the closing hooks while the component is still attached to its object, then stops its
// routines, tells the services and frees it. A component that never woke gets neither hook.
void Engine::DestroyComponentNow(Component& c) {
    ++_sceneVersion;
    c._destroying = true;
    if (c._onEnableCalled) {
        c._onEnableCalled = false;
        Guarded(c, "OnDisable", [&] { c.OnDisable(); });
    }
    if (c._awake) Guarded(c, "OnDestroy", [&] { c.OnDestroy(); });
    if (c._hostedRoutines > 0) _routines->StopAllHostedBy(c.GetHandle());
    ForEachService([&c](EngineService& s) { s.OnObjectDestroyed(c); });
    // The slot is set to null, not erased, so a walk in progress keeps its indexes.
    // CompactComponentList closes the gap at the end of the frame.
    if (c._updateSlot < _components.size() && _components[c._updateSlot] == &c)
        _components[c._updateSlot] = nullptr;
    GameObject& owner = c.GetGameObject();
    auto& list = owner._components;
    const auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == &c; });
    if (it != list.end()) {
        // Moved out first, so the destructor runs after the list no longer holds the component.
        std::unique_ptr<Component> dead = std::move(*it);
        list.erase(it);
    }
}

// Works from the leaves up: children, then this object's components from the last attached to the
// first, then the object itself.
void Engine::DestroyNow(GameObject& object) {
    object._destroying = true;
    // Children first.
    std::vector<Ref<GameObject>> children(object.GetTransform().Children().begin(),
                                          object.GetTransform().Children().end());
    for (const auto& child : children)
        if (GameObject* o = child.Get()) DestroyNow(*o);
    while (!object._components.empty()) DestroyComponentNow(*object._components.back());
    ForEachService([&object](EngineService& s) { s.OnObjectDestroyed(object); });
    FreeObject(object);
}

void Engine::FreeObject(GameObject& object) {
    ++_sceneVersion;
    Transform& t = object.GetTransform();
    if (GameObject* parent = t._parent)
        std::erase(parent->_transform._children, &object);
    else
        std::erase(_roots, &object);
    for (GameObject* child : t._children) {  // already freed normally
        child->_transform._parent = nullptr;
        child->_transform.Changed();
    }
    t._children.clear();
    t._parent = nullptr;
    const auto it =
        std::find_if(_objects.begin(), _objects.end(), [&](const auto& p) { return p.get() == &object; });
    if (it != _objects.end()) {
        std::unique_ptr<GameObject> dead = std::move(*it);
        // Swap-remove: object order is not meaningful (roots keep their own order).
        *it = std::move(_objects.back());
        _objects.pop_back();
    }
}

void Engine::ClearScene() {
    // Walks a copy, so a change to _roots on the way cannot upset the loop.
    std::vector<GameObject*> roots = _roots;
    for (GameObject* root : roots)
        if (!root->IsPersistent()) Destroy(root);
}

GameObject* Engine::Find(std::string_view name, bool includeInactive) const {
    // A depth-first search in scene order. Pushing in reverse makes the first root or child come
    // off the stack first: with roots A (children B, C) and D, the visits go A, B, C, D.
    std::vector<GameObject*> stack(_roots.rbegin(), _roots.rend());
    while (!stack.empty()) {
        GameObject* o = stack.back();
        stack.pop_back();
        // Skipping an inactive object also skips its subtree, so testing ActiveSelf is enough to
        // leave out all that is inactive in the hierarchy.
        if (!includeInactive && !o->ActiveSelf()) continue;
        if (o->Name() == name && !o->IsDestroying()) return o;
        const auto& children = o->GetTransform().Children();
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
    }
    return nullptr;
}

// --- Loop ---------------------------------------------------------------------------------

template <class Fn>
void Engine::ForEachLiveComponent(Fn&& fn) {
    // The count is fixed up front, so components attached during the walk wait for a later one.
    // Indexing stays valid when the vector grows.
    const size_t count = _components.size();
    for (size_t i = 0; i < count; ++i) {
        Component* c = _components[i];
        if (c && c->_started && c->_onEnableCalled && !c->IsDestroying()) fn(*c);
    }
}

// Closes the holes and keeps the order: [a, null, b, c] becomes [a, b, c], with b now at slot 1
// and c at slot 2.
void Engine::CompactComponentList() {
    // Components before the first hole keep their slots: most frames have no hole at all.
    const auto firstHole = std::find(_components.begin(), _components.end(), nullptr);
    size_t out = static_cast<size_t>(firstHole - _components.begin());
    for (size_t i = out; i < _components.size(); ++i) {
        if (Component* c = _components[i]) {
            c->_updateSlot = out;
            _components[out++] = c;
        }
    }
    _components.resize(out);
}

void Engine::RunPendingStarts() {
    // A Start hook may enable further components; they are started in this same call.
    while (!_pendingStart.empty()) {
        std::vector<Ref<Component>> pending;
        pending.swap(_pendingStart);
        for (const auto& ref : pending) {
            Component* c = ref.Get();
            // A component disabled before its Start is dropped here; its next OnEnable queues it
            // again.
            if (!c || c->_started || !c->_onEnableCalled || c->IsDestroying()) continue;
            c->_started = true;
            Guarded(*c, "Start", [c] { c->Start(); });
        }
    }
}

void Engine::DeliverPlatformEvents() {
    ForEachService([](EngineService& s) { s.OnPlatformEvents(); });
    auto broadcast = [this](auto&& hook) {
        std::vector<Ref<Component>> all;
        all.reserve(_components.size());
        for (Component* c : _components)
            if (c && c->_awake && !c->IsDestroying() && c->GetGameObject().ActiveInHierarchy())
                all.emplace_back(c);
        for (const auto& ref : all)
            if (Component* c = ref.Get()) hook(*c);
    };
    std::vector<bool> pauses, focuses;
    // Swapped out first, so events raised by the hooks below wait for the next frame.
    pauses.swap(_pendingPause);
    focuses.swap(_pendingFocus);
    for (bool focused : focuses)
        broadcast([focused](Component& c) {
            Guarded(c, "OnApplicationFocus", [&] { c.OnApplicationFocus(focused); });
        });
    for (bool paused : pauses) {
        // Set before the hooks, so they already see the new state.
        _paused = paused;
        broadcast([paused](Component& c) {
            Guarded(c, "OnApplicationPause", [&] { c.OnApplicationPause(paused); });
        });
    }
    if (_quitRequested && !_quitDelivered) {
        // Quit is delivered once. The current frame still finishes, and the Run functions then
        // start no other.
        _quitDelivered = true;
        broadcast([](Component& c) { Guarded(c, "OnApplicationQuit", [&] { c.OnApplicationQuit(); }); });
    }
}

void Engine::RunFixedSteps() {
    _fixedAccumulator += _deltaTime;
    // Never more steps than the longest allowed frame holds (no spiral of death).
    int budget = static_cast<int>(std::ceil(_options.maximumDeltaTime / _fixedDeltaTime)) + 1;
    // The small tolerance keeps rounding from delaying a step that is due. With a delta of 0.05
    // and a step of 0.02, two steps run and 0.01 stays for the next frame.
    while (_fixedAccumulator + 1e-9 >= _fixedDeltaTime && budget-- > 0) {
        _fixedAccumulator -= _fixedDeltaTime;
        _fixedTime += _fixedDeltaTime;
        ++_fixedStepCount;
        _inFixedStep = true;
        ForEachLiveComponent([](Component& c) { Guarded(c, "FixedUpdate", [&] { c.FixedUpdate(); }); });
        ForEachService([this](EngineService& s) { s.OnFixedStep(_fixedDeltaTime); });
        _routines->ResumeFixedStep();
        _inFixedStep = false;
    }
    // When the budget is used up, the time still owed is dropped, not carried into the next frame.
    if (budget <= 0) _fixedAccumulator = 0.0;
}

// Runs one frame in a fixed order: clock, events, starts, fixed steps, Update, routines, services,
// LateUpdate, rendering, and destruction last. Components and services rely on this order, so
// moving a phase changes what they see.
void Engine::Tick() {
    assert(!_inTick && "Tick() is not re-entrant");
    _inTick = true;
    ForEachService([](EngineService& s) { s.OnBeginFrame(); });
    const double frameStart = _clock->Seconds();
    if (VirtualClock* v = GetVirtualClock()) v->Advance(_options.virtualFrameSeconds);
    const double now = _clock->Seconds();
    const double raw = std::max(0.0, now - _lastFrameSeconds);
    _lastFrameSeconds = now;
    // A long stall counts as maximumDeltaTime at most, so game time falls behind the clock instead
    // of leaping ahead.
    _unscaledDeltaTime = static_cast<float>(std::min(raw, _options.maximumDeltaTime));
    // A time scale of 0 gives a delta of 0: no new fixed steps build up, but Update still runs and
    // unscaled time goes on.
    _deltaTime = _unscaledDeltaTime * _timeScale;
    _time += _deltaTime;
    _unscaledTime += _unscaledDeltaTime;
    ++_frameCount;
    _routines->SetClock(_frameCount, _time, RealtimeSinceStartup());

    DeliverPlatformEvents();
    RunPendingStarts();
    RunFixedSteps();
    // Runs again for components enabled during the fixed steps, so they get Start before this
    // frame's Update.
    RunPendingStarts();
    ForEachLiveComponent([](Component& c) { Guarded(c, "Update", [&] { c.Update(); }); });
    _routines->ResumeFrame(_frameCount, _time, RealtimeSinceStartup());
    ForEachService([this](EngineService& s) { s.OnFrame(_deltaTime); });
    ForEachLiveComponent([](Component& c) { Guarded(c, "LateUpdate", [&] { c.LateUpdate(); }); });
    ForEachService([](EngineService& s) { s.OnLateFrame(); });
    _routines->ResumeEndOfFrame();
    ForEachService([](EngineService& s) { s.OnRender(); });
    ForEachService([](EngineService& s) { s.OnFrameEnd(); });
    ProcessDestroyQueue();
    // Must follow the destruction, which leaves the holes, and must not run while a component walk
    // is in progress.
    CompactComponentList();
    _inTick = false;

    // Measured from the start of the frame, so the work done counts towards it: at 50 frames per
    // second, 15 ms of work leaves 5 ms of sleep. A virtual clock is left out because sleeping
    // would move its time forward.
    if (_targetFrameRate > 0 && !_clock->IsVirtual()) _clock->SleepUntil(frameStart + 1.0 / _targetFrameRate);
}

void Engine::RunFrames(int frames) {
    for (int i = 0; i < frames && !_quitDelivered; ++i) Tick();
}

void Engine::RunFor(double seconds) {
    // Counts capped frame time, not clock time. The small margin keeps a rounding error from
    // adding one more frame.
    const double target = _unscaledTime + seconds - 1e-9;
    while (_unscaledTime < target && !_quitDelivered) Tick();
}

bool Engine::RunUntil(const std::function<bool()>& done, double maxSeconds) {
    const double target = _unscaledTime + maxSeconds;
    // The condition is tested before each frame, so one that already holds runs no frame at all.
    while (!done()) {
        if (_unscaledTime >= target || _quitDelivered) return done();
        Tick();
    }
    return true;
}

// --- Time facade --------------------------------------------------------------------------

float Time::DeltaTime() { return Engine::Get().DeltaTime(); }
// These calls read the running engine, so they need one to exist: Get() asserts it.
float Time::UnscaledDeltaTime() { return Engine::Get().UnscaledDeltaTime(); }
float Time::TimeScale() { return Engine::Get().TimeScale(); }
void Time::SetTimeScale(float scale) { Engine::Get().SetTimeScale(scale); }
float Time::FixedDeltaTime() { return Engine::Get().FixedDeltaTime(); }
void Time::SetFixedDeltaTime(float seconds) { Engine::Get().SetFixedDeltaTime(seconds); }
double Time::TimeSinceStart() { return Engine::Get().TimeSinceStart(); }
double Time::UnscaledTime() { return Engine::Get().UnscaledTime(); }
double Time::RealtimeSinceStartup() { return Engine::Get().RealtimeSinceStartup(); }
uint64_t Time::FrameCount() { return Engine::Get().FrameCount(); }
DateTime Time::UtcNow() { return DateTime::FromUnixMicroseconds(Engine::Get().GetClock().UtcMicroseconds()); }

}  // namespace Platform
