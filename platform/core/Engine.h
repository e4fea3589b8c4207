#pragma once
// The engine: owns the scene, the clock, the routine scheduler and the services, and runs
// the frame loop. One engine runs at a time; game code reaches it through Engine::Get().
//
// Frame order, once per Tick():
//   0. begin frame        services' OnBeginFrame, before the clock advances (a replay sets
//                          the frame's length here)
//   1. platform events     services' OnPlatformEvents (input, window, web), pause/focus/quit
//   2. fixed steps         while the accumulator holds one: FixedUpdate hooks, services'
//                          OnFixedStep (physics, triggers), WaitForFixedUpdate routines
//   3. frame hooks         Update
//   4. routines            every routine whose wait is over
//   5. services' OnFrame   tweens and other per-frame systems
//   6. late-frame hooks    LateUpdate, then services' OnLateFrame (camera rigs)
//   7. end of frame        WaitForEndOfFrame routines
//   8. render              services' OnRender
//   9. destruction         everything Destroy()ed this frame is freed, children first
// Start() hooks run before steps 2 and 3 for components that have not started yet.

#include <functional>
#include <memory>
#include <string_view>
#include <typeindex>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/GameObject.h"
#include "platform/core/Routine.h"

namespace Platform {

class RoutineScheduler;

/// A per-engine system driven by the frame loop (physics, tweens, input, renderer...).
/// Created on first use through Engine::GetService<T>(); destroyed with the engine, after
/// the scene.
class EngineService {
public:
    virtual ~EngineService() = default;
    /// Before the clock advances: the place to set the frame's length (SetVirtualFrameSeconds).
    virtual void OnBeginFrame() {}
    virtual void OnPlatformEvents() {}
    virtual void OnFixedStep(float /*fixedDelta*/) {}
    virtual void OnFrame(float /*deltaTime*/) {}
    virtual void OnLateFrame() {}
    virtual void OnRender() {}
    /// After rendering, before destruction of the frame's destroyed objects.
    virtual void OnFrameEnd() {}
    /// Called for every object just before it is freed (components included).
    virtual void OnObjectDestroyed(Object& /*object*/) {}
    /// Services of the same phase run in ascending order; ties in creation order.
    virtual int Order() const { return 0; }
};

struct EngineOptions {
    /// Null: a VirtualClock. Pass a RealClock for an interactive run.
    std::shared_ptr<Clock> clock;
    /// Length of a frame on a virtual clock (SetVirtualFrameSeconds changes it later).
    double virtualFrameSeconds = 1.0 / 60.0;
    /// Longest scaled delta a frame may see (a long hitch is cut to this).
    double maximumDeltaTime = 1.0 / 3.0;
    /// Seed of the engine's random generator.
    uint64_t randomSeed = 0x5eed;
};

class Engine {
public:
    explicit Engine(EngineOptions options = {});
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    /// The running engine. Asserts that one exists.
    static Engine& Get();
    static Engine* TryGet();

    // --- Loop -----------------------------------------------------------------------
    /// Runs one frame.
    void Tick();
    void RunFrames(int frames);
    /// Runs frames until `seconds` of unscaled time have passed.
    void RunFor(double seconds);
    /// Runs frames until `done()` holds or `maxSeconds` of unscaled time pass; returns done().
    bool RunUntil(const std::function<bool()>& done, double maxSeconds);
    /// Frame pacing: 0 or less runs unthrottled; a real clock sleeps to reach it.
    void SetTargetFrameRate(int fps) { _targetFrameRate = fps; }
    int TargetFrameRate() const { return _targetFrameRate; }

    /// Asks the loop to stop: components get OnApplicationQuit at the next frame start.
    void Quit() { _quitRequested = true; }
    bool QuitRequested() const { return _quitRequested; }
    bool HasQuit() const { return _quitDelivered; }
    /// Queues an application pause/resume (focus) change for the next frame's start.
    void PostApplicationPause(bool paused) { _pendingPause.push_back(paused); }
    void PostApplicationFocus(bool focused) { _pendingFocus.push_back(focused); }
    bool IsPaused() const { return _paused; }
    /// Pause and focus changes posted for the next delivery, each in the order posted (focus
    /// changes are delivered first). Recordings read them; replays drop them and post their own.
    const std::vector<bool>& PendingPauses() const { return _pendingPause; }
    const std::vector<bool>& PendingFocuses() const { return _pendingFocus; }
    void DropPendingApplicationEvents() {
        _pendingPause.clear();
        _pendingFocus.clear();
    }

    Clock& GetClock() { return *_clock; }
    /// The virtual clock, or null on a real clock.
    VirtualClock* GetVirtualClock();
    /// How far a virtual clock advances per frame from the next frame on (a replay sets each
    /// frame's recorded length in OnBeginFrame). No effect on a real clock.
    void SetVirtualFrameSeconds(double seconds) {
        _options.virtualFrameSeconds = seconds > 0.0 ? seconds : 0.0;
    }
    double VirtualFrameSeconds() const { return _options.virtualFrameSeconds; }
    RoutineScheduler& Routines() { return *_routines; }

    // --- Services -------------------------------------------------------------------
    /// The service of type T, created on first call (T must be default-constructible).
    template <class T>
    T& GetService() {
        if (auto* s = FindService(typeid(T))) return static_cast<T&>(*s);
        return static_cast<T&>(AddService(typeid(T), std::make_unique<T>()));
    }
    template <class T>
    T* TryGetService() {
        return static_cast<T*>(FindService(typeid(T)));
    }
    /// Installs a ready-made service (e.g. a fake) before anything asks for one.
    template <class T>
    T& InstallService(std::unique_ptr<T> service) {
        return static_cast<T&>(AddService(typeid(T), std::move(service)));
    }

    // --- Scene ----------------------------------------------------------------------
    /// Top-level objects in creation order. Transient.
    const std::vector<GameObject*>& RootObjects() const { return _roots; }
    /// First live object with that name (depth-first over the scene); null when none.
    GameObject* Find(std::string_view name, bool includeInactive = false) const;
    template <class T>
    T* FindObjectOfType(bool includeInactive = false) const {
        for (GameObject* root : _roots)
            if (T* t = root->GetComponentInChildren<T>(includeInactive)) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> FindObjectsOfType(bool includeInactive = false) const {
        std::vector<T*> out;
        for (GameObject* root : _roots)
            for (T* t : root->GetComponentsInChildren<T>(includeInactive)) out.push_back(t);
        return out;
    }
    /// Changes whenever what a GetComponent(s)InChildren finds could change: an object or
    /// component added, marked for destruction or freed, an object re-parented, re-ordered,
    /// activated or deactivated. Lookup caches compare it (see ChildComponents).
    uint64_t SceneVersion() const { return _sceneVersion; }
    /// Destroys every object not marked DontDestroyOnLoad (a scene reload), at frame end.
    void ClearScene();
    size_t ObjectCount() const { return _objects.size(); }

    /// While a batch is open, added components wait with Awake/OnEnable until it closes
    /// (template instantiation uses this so all fields are set before Awake).
    class LifecycleBatch {
    public:
        LifecycleBatch();
        ~LifecycleBatch();
        LifecycleBatch(const LifecycleBatch&) = delete;
        LifecycleBatch& operator=(const LifecycleBatch&) = delete;
        /// Drops the held lifecycle calls (the objects are being thrown away).
        void Cancel() { _cancelled = true; }

    private:
        bool _cancelled = false;
    };

    // --- Time (read through Platform::Time) --------------------------------------------
    float DeltaTime() const { return _inFixedStep ? _fixedDeltaTime : _deltaTime; }
    float UnscaledDeltaTime() const { return _inFixedStep ? _fixedDeltaTime : _unscaledDeltaTime; }
    float TimeScale() const { return _timeScale; }
    void SetTimeScale(float scale) { _timeScale = scale < 0.0f ? 0.0f : scale; }
    float FixedDeltaTime() const { return _fixedDeltaTime; }
    void SetFixedDeltaTime(float seconds) { _fixedDeltaTime = seconds > 0.0001f ? seconds : 0.0001f; }
    double TimeSinceStart() const { return _inFixedStep ? _fixedTime : _time; }
    double UnscaledTime() const { return _unscaledTime; }
    double RealtimeSinceStartup() const { return _clock->Seconds() - _startSeconds; }
    uint64_t FrameCount() const { return _frameCount; }
    uint64_t FixedStepCount() const { return _fixedStepCount; }
    bool InFixedStep() const { return _inFixedStep; }

private:
    friend class GameObject;
    friend class Component;
    friend class Transform;
    friend void Destroy(GameObject*);
    friend void Destroy(Component*);

    EngineService* FindService(std::type_index type) const;
    template <class Fn>
    void ForEachService(Fn&& fn);
    EngineService& AddService(std::type_index type, std::unique_ptr<EngineService> service);

    // Scene bookkeeping, called by GameObject/Component.
    GameObject* AdoptObject(std::unique_ptr<GameObject> object, GameObject* parent);
    void OnParentChanged(GameObject& object, GameObject* oldParent, GameObject* newParent);
    void OnComponentAttached(Component& component);
    void RefreshActivation(GameObject& root);
    void RefreshComponent(Component& component);
    void ScheduleDestroy(Object& object);
    static void MarkDestroying(GameObject& object);
    void ProcessDestroyQueue();
    void DestroyNow(GameObject& object);
    void DestroyComponentNow(Component& component);
    void FreeObject(GameObject& object);

    void DeliverPlatformEvents();
    void RunPendingStarts();
    void RunFixedSteps();
    template <class Fn>
    void ForEachLiveComponent(Fn&& fn);
    void CompactComponentList();

    std::shared_ptr<Clock> _clock;
    EngineOptions _options;
    std::unique_ptr<RoutineScheduler> _routines;

    struct ServiceEntry {
        std::type_index type;
        std::unique_ptr<EngineService> service;
    };
    std::vector<ServiceEntry> _services;  // sorted by Order(), stable
    uint64_t _servicesVersion = 0;

    std::vector<std::unique_ptr<GameObject>> _objects;  // owner of every object
    std::vector<GameObject*> _roots;
    std::vector<Component*> _components;  // update list; holes are null until compaction
    std::vector<Ref<Component>> _pendingStart;
    std::vector<Handle> _destroyQueue;
    int _batchDepth = 0;
    std::vector<Ref<Component>> _batchedComponents;
    uint64_t _sceneVersion = 0;

    // Time.
    double _startSeconds = 0.0;
    double _lastFrameSeconds = 0.0;
    double _time = 0.0, _fixedTime = 0.0, _unscaledTime = 0.0, _fixedAccumulator = 0.0;
    float _deltaTime = 0.0f, _unscaledDeltaTime = 0.0f, _timeScale = 1.0f, _fixedDeltaTime = 0.02f;
    uint64_t _frameCount = 0, _fixedStepCount = 0;
    bool _inFixedStep = false;
    int _targetFrameRate = -1;

    std::vector<bool> _pendingPause, _pendingFocus;
    bool _paused = false;
    bool _quitRequested = false, _quitDelivered = false;
    bool _inTick = false;
    bool _tearingDown = false;
};

}  // namespace Platform
