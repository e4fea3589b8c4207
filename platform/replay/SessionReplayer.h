#pragma once
// Plays a recording back into the running engine: each frame gets its recorded length, input,
// screen, application events, network reachability, web replies and debug panel uses, and
// the game's state hash is compared with the recorded one every frame.
//
//     auto recording = ReadRecording(file);                        // refused when damaged
//     ...restore recording->start into a fresh data folder, boot the engine on a
//        VirtualClock(recording->start.utcStartMicros) with recording->start.seed...
//     auto& replay = engine.InstallService(std::make_unique<SessionReplayer>(recording, GameStateHash));
//     ...load the scene...
//     while (!replay.Done() && !engine.HasQuit()) engine.Tick();
//     if (replay.Divergence()) ...
//
// Rules:
//  - Install it where the recorder was installed (after the render service, before the scene
//    loads): it puts back what the game saw while it booted.
//  - The wire is replaced by the recorded replies: nothing goes to the network, and links the
//    game opens are not handed to a browser. What the
//    window or a bot queues as input is dropped in favour of the recorded input, and live uses
//    of the debug panel are ignored; a bot can run alongside, as it ran when recording.
//  - The first divergence is kept and the replay plays on to the end. The frame it names is
//    the first whose state hash differs from the recording's (one byte of it is kept per frame,
//    so a difference goes unseen on a frame with odds of 1 in 256, never at a checkpoint).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/replay/Recording.h"

namespace Platform {

class WebService;

/// Where a replay left the recorded run.
struct ReplayDivergence {
    uint64_t frame = 0;  ///< the first frame found to differ
    std::string what;    ///< what differed there
    /// The first checkpoint whose hash differs (0: none has, so far), the last one that
    /// matched before it (0: none), and the hashes there.
    uint64_t checkpointFrame = 0;
    uint64_t lastMatchedCheckpoint = 0;
    uint64_t recordedHash = 0, replayedHash = 0;
};

class SessionReplayer final : public EngineService {
public:
    /// Puts in place what the recorded game saw while booting; `stateHash` is asked at the end
    /// of every frame.
    SessionReplayer(std::shared_ptr<const Recording> recording, std::function<uint64_t()> stateHash);
    ~SessionReplayer() override;

    int Order() const override { return -95; }
    void OnBeginFrame() override;
    void OnPlatformEvents() override;
    void OnRender() override;
    void OnFrameEnd() override;

    /// Every recorded frame has been played.
    bool Done() const { return _framesPlayed >= _recording->frameCount; }
    uint64_t FramesPlayed() const { return _framesPlayed; }
    /// The state hash at the end of the last frame played.
    uint64_t LastHash() const { return _lastHash; }
    /// Checkpoints reached whose hash matched.
    uint64_t CheckpointsMatched() const { return _checkpointsMatched; }
    const std::optional<ReplayDivergence>& Divergence() const { return _divergence; }
    const Recording& GetRecording() const { return *_recording; }

private:
    void DeliverReplies(WebService& web);
    void Diverged(uint64_t frame, std::string what);

    std::shared_ptr<const Recording> _recording;
    std::function<uint64_t()> _stateHash;
    size_t _length = 0, _input = 0, _screen = 0, _capture = 0, _app = 0, _reach = 0, _reply = 0, _use = 0,
           _checkpoint = 0;
    std::vector<QueuedInput> _frameInput;
    uint64_t _framesPlayed = 0;
    uint64_t _lastHash = 0;
    uint64_t _checkpointsMatched = 0, _lastMatched = 0;
    std::optional<ReplayDivergence> _divergence;
};

}  // namespace Platform
