/*
 * Gathers what the running engine receives from outside and passes it to a RecordingWriter,
 * stamped with the engine's frame count. Web replies, debug panel uses and reachability answers
 * arrive through hooks set in the constructor; screen, frame length, input and application events
 * are polled in OnPlatformEvents. OnFrameEnd closes the frame with the state hash, and once Finish
 * sets _finished both paths stop writing. RealTimeFrames works apart from this, deriving virtual
 * frame lengths from the wall clock.
 */
#include "platform/replay/SessionRecorder.h"

#include <cmath>

#include "platform/core/Console.h"
#include "platform/debug/DebugPanel.h"
#include "platform/device/Application.h"
#include "platform/input/Input.h"
#include "platform/web/WebRequest.h"

namespace Platform {

Result<std::unique_ptr<SessionRecorder>> SessionRecorder::Create(const std::filesystem::path& file,
                                                                 const StartState& start,
                                                                 std::function<uint64_t()> stateHash) {
    auto writer = RecordingWriter::Create(file, start);
    if (!writer) return Error{writer.ErrorMessage()};
    return std::unique_ptr<SessionRecorder>(new SessionRecorder(std::move(*writer), std::move(stateHash)));
}

SessionRecorder::SessionRecorder(std::unique_ptr<RecordingWriter> writer, std::function<uint64_t()> stateHash)
    : _writer(std::move(writer)), _stateHash(std::move(stateHash)) {
    Engine& engine = Engine::Get();
    if (!engine.GetVirtualClock())
        Console::Warning("Recording: the engine runs on a real clock; the recording will not replay exactly");
    // Before the first frame the count is 0, which makes RecordScreen write the screen even if it
    // equals the default.
    RecordScreen(engine.FrameCount());
    // A replay touches the same services in the same order (services of one phase run in
    // creation order).
    engine.GetService<WebService>().SetReplyObserver([this](const WebReply& reply) {
        if (!_finished) _writer->AddWebReply(Engine::Get().FrameCount(), reply);
    });
    engine.GetService<DebugPanel>().SetUseFilter([this](const DebugOptionUse& use) {
        if (!_finished) _writer->AddDebugUse(Engine::Get().FrameCount(), use);
        return true;
    });
    Application::SetReachabilityObserver([this](NetworkReachability answer) {
        // Only changes are written, but the first answer goes in even when it equals the
        // NotReachable that _reachability starts with.
        if (_finished || (_hasReachability && answer == _reachability)) return;
        _hasReachability = true;
        _reachability = answer;
        const Engine* running = Engine::TryGet();
        _writer->AddReachability(running ? running->FrameCount() : 0, answer);
    });
}

SessionRecorder::~SessionRecorder() {
    (void)Finish();
    // The hooks capture this, so they must be gone before the members are.
    Unhook();
}

void SessionRecorder::Unhook() {
    Application::SetReachabilityObserver(nullptr);
    if (Engine* engine = Engine::TryGet()) {
        if (auto* web = engine->TryGetService<WebService>()) web->SetReplyObserver(nullptr);
        if (auto* panel = engine->TryGetService<DebugPanel>()) panel->SetUseFilter(nullptr);
    }
}

void SessionRecorder::RecordScreen(uint64_t frame) {
    const InputService& input = Engine::Get().GetService<InputService>();
    const ScreenState screen{input.ScreenWidth(), input.ScreenHeight(), input.ScreenDpi()};
    if (frame == 0 || screen != _screen) _writer->AddScreen(frame, screen);
    _screen = screen;
    // Uncaptured is the starting value, so a run that never captures the pointer has no entry.
    if (input.PointerCaptured() != _captured) _writer->AddPointerCapture(frame, input.PointerCaptured());
    _captured = input.PointerCaptured();
}

void SessionRecorder::OnPlatformEvents() {
    if (_finished) return;
    Engine& engine = Engine::Get();
    const uint64_t frame = engine.FrameCount();
    // A length holds until the next entry, so a steady virtual frame length costs one event for
    // the whole run.
    if (!_hasLength || engine.VirtualFrameSeconds() != _length) {
        _length = engine.VirtualFrameSeconds();
        _hasLength = true;
        _writer->AddFrameLength(frame, _length);
    }
    RecordScreen(frame);
    for (const QueuedInput& e : engine.GetService<InputService>().PendingInput()) _writer->AddInput(frame, e);
    for (const bool focused : engine.PendingFocuses())
        _writer->AddApplicationEvent(frame, {ApplicationEventKind::Focus, focused});
    for (const bool paused : engine.PendingPauses())
        _writer->AddApplicationEvent(frame, {ApplicationEventKind::Pause, paused});
    if (engine.QuitRequested() && !engine.HasQuit() && !_quitRecorded) {
        _quitRecorded = true;
        _writer->AddApplicationEvent(frame, {ApplicationEventKind::Quit, false});
    }
}

void SessionRecorder::OnFrameEnd() {
    if (_finished) return;
    // Without a hash function each frame is recorded as 0, which a replay without one matches.
    _writer->EndFrame(Engine::Get().FrameCount(), _stateHash ? _stateHash() : 0);
}

Result<bool> SessionRecorder::Finish() {
    // A repeated call, such as the destructor's after an explicit Finish, writes nothing and
    // reports whether writing has failed.
    if (_finished) return !_writer->Failed();
    _finished = true;
    return _writer->Finish();
}

// --- RealTimeFrames ----------------------------------------------------------------------------

RealTimeFrames::RealTimeFrames(Mode mode) : _mode(mode), _frameBegan(RealClock().Seconds()) {}

void RealTimeFrames::OnBeginFrame() {
    const double now = RealClock().Seconds();
    if (_mode == Mode::Measure) {
        // Whole microseconds: the recording keeps them in three bytes a frame.
        const double micros = std::max(1.0, std::round((now - _frameBegan) * 1e6));
        // The live run steps by the rounded length too, so it uses what the file can hold: 16666.4
        // µs becomes 16666, and 0.3 becomes 1.
        Engine::Get().SetVirtualFrameSeconds(micros * 1e-6);
    }
    _frameBegan = now;
}

void RealTimeFrames::OnFrameEnd() {
    Engine& engine = Engine::Get();
    double length = 0.0;
    if (_mode == Mode::Follow)
        length = engine.VirtualFrameSeconds();
    else if (engine.TargetFrameRate() > 0)
        length = 1.0 / engine.TargetFrameRate();
    // Counted from the frame's start, so work is included: at a target of 60, a frame that took 10
    // ms sleeps about 6.7 ms.
    if (length > 0.0) RealClock().SleepUntil(_frameBegan + length);
}

}  // namespace Platform
