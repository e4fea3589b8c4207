#pragma once
// Records the running game into a file (what and in which form: Recording.h), and drives a
// virtual clock by the wall clock so that a run in a window can be recorded too.
//
//     auto recorder = SessionRecorder::Create(file, start, GameStateHash);   // before the scene loads
//     engine.InstallService(std::move(*recorder));
//     ...                                                                   // play
//     engine.GetService<SessionRecorder>().Finish();                          // or let the engine end it
//
// Rules:
//  - The engine runs on a virtual clock (each frame's length is what gets recorded); in a
//    window, RealTimeFrames sets each frame's length from the wall clock.
//  - Install it once the render service is in and before the scene loads: what the game saw
//    while it booted (the screen, the network's reachability) is kept as frame 0.
//  - Input is taken as the input service is about to process it, after the window's events
//    and the debug panel's share of them: what the game saw, not what the panel kept.
//  - Cheap: a few microseconds a frame (bench_replay), the file written once a second.

#include <filesystem>
#include <functional>
#include <memory>

#include "platform/core/Engine.h"
#include "platform/core/Result.h"
#include "platform/replay/Recording.h"

namespace Platform {

class SessionRecorder final : public EngineService {
public:
    /// Opens `file` and writes the start state; `stateHash` is asked at the end of every frame.
    static Result<std::unique_ptr<SessionRecorder>> Create(const std::filesystem::path& file,
                                                           const StartState& start,
                                                           std::function<uint64_t()> stateHash);
    ~SessionRecorder() override;

    /// After the window's events (-100), before the input service processes them (-90).
    int Order() const override { return -95; }
    void OnPlatformEvents() override;
    void OnFrameEnd() override;

    /// Writes the end of the file; frames after it are not recorded. The engine's end does it too.
    Result<bool> Finish();
    uint64_t FramesRecorded() const { return _writer->FramesEnded(); }
    const std::filesystem::path& File() const { return _writer->File(); }

private:
    SessionRecorder(std::unique_ptr<RecordingWriter> writer, std::function<uint64_t()> stateHash);
    void RecordScreen(uint64_t frame);
    void Unhook();

    std::unique_ptr<RecordingWriter> _writer;
    std::function<uint64_t()> _stateHash;
    bool _finished = false;
    bool _hasLength = false, _quitRecorded = false, _hasReachability = false;
    double _length = 0.0;
    ScreenState _screen;
    bool _captured = false;
    NetworkReachability _reachability = NetworkReachability::NotReachable;
};

/// Drives a virtual clock by the wall clock, for runs in a window that are recorded or
/// replayed. Measuring: each frame lasts the wall time since the last one began (in whole
/// microseconds, as real frames would), and the frame ends by sleeping to the engine's target
/// frame rate. Following: a replay has set each frame's length; the frame ends by sleeping
/// until that much wall time has passed.
class RealTimeFrames final : public EngineService {
public:
    enum class Mode { Measure, Follow };
    explicit RealTimeFrames(Mode mode);
    /// After the replay has set the frame's length.
    int Order() const override { return 100; }
    void OnBeginFrame() override;
    void OnFrameEnd() override;

private:
    Mode _mode;
    double _frameBegan = 0.0;
};

}  // namespace Platform
