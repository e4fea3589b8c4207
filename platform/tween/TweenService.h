#pragma once
// The engine service behind Tween.h: pools, the per-frame update and the callback rules.
// Game code uses Tween.h; this header is for the engine, tests and benchmarks.

#include <memory>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/tween/Tween.h"

namespace Platform {

class TweenService final : public EngineService {
public:
    TweenService();
    ~TweenService() override;

    /// The running engine's tween service (created on first use).
    static TweenService& Get();
    /// The running engine's tween service, or null when none has been made.
    static TweenService* TryGet();
    /// Bytes per tween that the frame update reads (the rest sits apart until a tween starts,
    /// loops, calls back or dies), and the bytes of that rest.
    static size_t HotBytesPerTween();
    static size_t ColdBytesPerTween();

    void OnFrame(float deltaTime) override;
    /// Advances every playing tween; OnFrame calls it with the frame's deltas.
    void Update(float scaledDelta, float unscaledDelta);

    void SetCapacity(int tweens, int sequences);
    int Capacity() const { return _capacity; }
    int PoolSize() const { return static_cast<int>(_chunks.size() * kChunkSize); }
    int ActiveCount() const { return _alive; }
    void SetDefaultEase(Ease ease) { _defaultEase = ease == Ease::Unset ? Ease::OutQuad : ease; }
    Ease DefaultEase() const { return _defaultEase; }

    // The operations of Tween.h, by id.
    detail::TweenId Allocate();
    bool IsAlive(detail::TweenId id) const;
    int KillByTarget(Handle target, bool complete);
    int CompleteByTarget(Handle target);
    bool HasTarget(Handle target) const;
    int KillAll(bool complete);

    struct Slot;
    struct Extra;
    Slot* Find(detail::TweenId id);
    Slot& At(uint32_t index);
    Extra& ExtraAt(uint32_t index);

    void Kill(detail::TweenId id, bool complete);
    void Complete(detail::TweenId id);
    void Insert(detail::TweenId sequence, float at, detail::TweenId tween, detail::InsertMode mode);
    void Interval(detail::TweenId sequence, float seconds, bool prepend);
    void AddCallback(detail::TweenId sequence, float at, bool append, TweenCallback&& callback);
    uint32_t AcquirePath();

    static constexpr uint32_t kChunkSize = 256;

private:
    struct Chunk;
    struct ActiveEntry {
        Slot* slot;  // slots never move
        uint32_t index;
        uint32_t generation;
    };
    class Busy;
    friend class Busy;

    void Grow();
    void ReleasePending();
    void CompactActive();
    bool Alive(uint32_t index, uint32_t generation) const;
    bool Advance(uint32_t index, uint32_t generation, double dt);
    bool Start(uint32_t index, uint32_t generation);
    bool Goto(uint32_t index, uint32_t generation, double to, bool silent);
    bool GotoValue(uint32_t index, uint32_t generation, double to, bool silent);
    bool GotoSequence(uint32_t index, uint32_t generation, double to, bool silent);
    bool DriveChildren(uint32_t index, uint32_t generation, double local, bool silent);
    void Rewind(uint32_t index);
    void Apply(Slot& s);
    void ApplyGeneral(Slot& s);
    bool TargetLost(const Slot& s) const;
    bool Fire(uint32_t index, uint32_t generation, detail::CallbackSlot which);
    void KillSlot(uint32_t index);
    void CompleteSlot(uint32_t index, uint32_t generation);
    void ReleasePath(uint32_t path);

    std::vector<std::unique_ptr<Chunk>> _chunks;
    std::vector<uint32_t> _free;
    std::vector<uint32_t> _pendingFree;
    std::vector<ActiveEntry> _active;
    struct PathData {
        std::vector<Vec3> points;
        std::vector<float> lengths;  // cumulative, lengths[0] = 0
    };
    std::vector<PathData> _paths;
    std::vector<uint32_t> _freePaths;
    int _capacity = 0;
    int _alive = 0;
    int _busy = 0;
    bool _warnedGrowth = false;
    bool _activeDirty = false;  // the active list holds entries of dead tweens or sequence members
    Ease _defaultEase = Ease::OutQuad;

public:
    PathData& PathAt(uint32_t path) { return _paths[path - 1]; }
};

}  // namespace Platform
