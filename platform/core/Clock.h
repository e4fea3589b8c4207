#pragma once
// The one source of time of an engine. Everything time-based (frame deltas, waits, UTC
// now) reads it, so a virtual clock makes a headless run exact and repeatable.

#include <cstdint>
#include <memory>

namespace Platform {

class Clock {
public:
    virtual ~Clock() = default;
    /// Monotonic seconds since an arbitrary origin.
    virtual double Seconds() const = 0;
    /// Microseconds since 1970-01-01 UTC.
    virtual int64_t UtcMicroseconds() const = 0;
    /// Virtual clocks advance only when told; the engine then steps them by a fixed frame.
    virtual bool IsVirtual() const = 0;
    /// Waits until Seconds() reaches `seconds` (sleeps on a real clock, jumps on a virtual one).
    virtual void SleepUntil(double seconds) = 0;
};

class RealClock final : public Clock {
public:
    double Seconds() const override;
    int64_t UtcMicroseconds() const override;
    bool IsVirtual() const override { return false; }
    void SleepUntil(double seconds) override;
};

class VirtualClock final : public Clock {
public:
    /// Starts at 0 s monotonic and at `utcStartMicros` UTC (default 2026-01-01 00:00:00).
    explicit VirtualClock(int64_t utcStartMicros = 1767225600LL * 1000000LL) : _utcStart(utcStartMicros) {}
    double Seconds() const override { return _seconds; }
    int64_t UtcMicroseconds() const override { return _utcStart + static_cast<int64_t>(_seconds * 1e6); }
    bool IsVirtual() const override { return true; }
    void SleepUntil(double seconds) override {
        if (seconds > _seconds) _seconds = seconds;
    }
    void Advance(double seconds) { _seconds += seconds; }
    void SetUtcStart(int64_t utcStartMicros) { _utcStart = utcStartMicros; }

private:
    double _seconds = 0.0;
    int64_t _utcStart;
};

}  // namespace Platform
