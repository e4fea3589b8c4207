/*
 * Feeds a Recording back into the engine and checks that the game's state follows it. Each list
 * has its own cursor that only moves forward, so playback relies on the lists being in frame order
 * and can't rewind. The constructor uses up the frame 0 entries it needs; after that OnBeginFrame
 * sets length and reachability, OnPlatformEvents swaps in screen, input and application events,
 * DeliverReplies stands in for the network, and OnRender repeats debug panel uses. OnFrameEnd
 * compares hashes and, through Diverged, keeps the first difference.
 */
#include "platform/replay/SessionReplayer.h"

#include <cinttypes>
#include <cstdio>

#include "platform/core/Console.h"
#include "platform/debug/DebugPanel.h"
#include "platform/device/Application.h"
#include "platform/input/Input.h"
#include "platform/web/WebRequest.h"

namespace Platform {

namespace {
// Moves `next` past every entry up to `frame`; returns the last one passed, if any.
template <class T>
const T* Latest(const std::vector<AtFrame<T>>& list, size_t& next, uint64_t frame) {
    const T* latest = nullptr;
    // Values that were replaced within the span are skipped: with entries at frames 0, 3 and 3,
    // next at 1 and frame 3, the third is returned and next becomes 3. Null means nothing new, and
    // callers then leave the current value alone.
    for (; next < list.size() && list[next].frame <= frame; ++next) latest = &list[next].value;
    return latest;
}

std::string Hex(uint64_t value) {
    // The text needs 19 bytes: the prefix, 16 zero-padded digits and the terminator.
    char text[24];
    std::snprintf(text, sizeof(text), "0x%016" PRIx64, value);
    return text;
}
}  // namespace

SessionReplayer::SessionReplayer(std::shared_ptr<const Recording> recording,
                                 std::function<uint64_t()> stateHash)
    : _recording(std::move(recording)), _stateHash(std::move(stateHash)) {
    Engine& engine = Engine::Get();
    InputService& input = engine.GetService<InputService>();
    if (const ScreenState* screen = Latest(_recording->screens, _screen, 0))
        input.SetScreen(screen->width, screen->height, screen->dpi);
    if (const bool* captured = Latest(_recording->pointerCaptures, _capture, 0))
        input.SetPointerCaptured(*captured);
    if (const NetworkReachability* reach = Latest(_recording->reachability, _reach, 0))
        Application::SetReachabilityOverride(*reach);
    // A replay has no effects outside the game: no browser opens for the links the run opened.
    Application::SetUrlOpener([](const std::string& url) {
        Console::Log("Replay: " + url + " is not opened");
        return true;
    });
    // The same services, in the same order, as the recorder touches.
    engine.GetService<WebService>().ReplaceWire([this](WebService& web) { DeliverReplies(web); });
    // False keeps live uses out; OnRender lifts this filter while it repeats the recorded ones.
    engine.GetService<DebugPanel>().SetUseFilter([](const DebugOptionUse&) { return false; });
}

SessionReplayer::~SessionReplayer() {
    if (Engine* engine = Engine::TryGet())
        if (auto* panel = engine->TryGetService<DebugPanel>()) panel->SetUseFilter(nullptr);
}

void SessionReplayer::OnBeginFrame() {
    Engine& engine = Engine::Get();
    // The frame that is beginning is not counted yet, so the first one sees 0 here and looks up
    // frame 1. The later callbacks use the count as it is.
    const uint64_t frame = engine.FrameCount() + 1;
    if (const double* length = Latest(_recording->frameLengths, _length, frame))
        engine.SetVirtualFrameSeconds(*length);
    if (const NetworkReachability* reach = Latest(_recording->reachability, _reach, frame))
        Application::SetReachabilityOverride(*reach);
}

void SessionReplayer::OnPlatformEvents() {
    Engine& engine = Engine::Get();
    const uint64_t frame = engine.FrameCount();
    InputService& input = engine.GetService<InputService>();
    // The recorded screen stands, whatever the window here measures.
    Latest(_recording->screens, _screen, frame);
    // _screen is one past the entry in force, so a cursor of 2 means screens[1]. It is set again
    // each frame, not just on a change, to undo whatever the window has set since.
    if (_screen > 0) {
        const ScreenState& s = _recording->screens[_screen - 1].value;
        input.SetScreen(s.width, s.height, s.dpi);
    }
    if (const bool* captured = Latest(_recording->pointerCaptures, _capture, frame))
        input.SetPointerCaptured(*captured);

    _frameInput.clear();
    for (; _input < _recording->input.size() && _recording->input[_input].frame <= frame; ++_input)
        _frameInput.push_back(_recording->input[_input].value);
    // Done even when the list is empty, since that is what discards live input on frames that
    // recorded none.
    input.ReplacePendingInput(_frameInput);

    // Must come before the loop, or the recorded events posted there would be dropped along with
    // the live ones.
    engine.DropPendingApplicationEvents();
    for (; _app < _recording->applicationEvents.size() && _recording->applicationEvents[_app].frame <= frame;
         ++_app) {
        const ApplicationEvent& e = _recording->applicationEvents[_app].value;
        switch (e.kind) {
            case ApplicationEventKind::Focus:
                engine.PostApplicationFocus(e.value);
                break;
            case ApplicationEventKind::Pause:
                engine.PostApplicationPause(e.value);
                break;
            case ApplicationEventKind::Quit:
                engine.Quit();
                break;
        }
    }
}

void SessionReplayer::DeliverReplies(WebService& web) {
    const uint64_t frame = Engine::Get().FrameCount();
    for (; _reply < _recording->webReplies.size() && _recording->webReplies[_reply].frame <= frame;
         ++_reply) {
        const WebReply& reply = _recording->webReplies[_reply].value;
        // A refused reply is noted and passed over; the cursor still advances, so it is not tried
        // again.
        if (!web.Deliver(reply))
            Diverged(frame, "the recording has the reply to request " + std::to_string(reply.serial) + " (" +
                                reply.url + ") here, but the game has no such request in flight");
    }
}

void SessionReplayer::OnRender() {
    const uint64_t frame = Engine::Get().FrameCount();
    if (_use >= _recording->debugUses.size() || _recording->debugUses[_use].frame > frame) return;
    // The recorded uses go past the filter that keeps live clicks out.
    DebugPanel& panel = DebugPanel::Get();
    panel.SetUseFilter(nullptr);
    for (; _use < _recording->debugUses.size() && _recording->debugUses[_use].frame <= frame; ++_use)
        panel.Use(_recording->debugUses[_use].value);
    // Put back once the recorded uses are through, so that live ones are ignored again.
    panel.SetUseFilter([](const DebugOptionUse&) { return false; });
}

void SessionReplayer::Diverged(uint64_t frame, std::string what) {
    // Later differences are usually consequences of the first, so they don't overwrite it.
    if (_divergence) return;
    _divergence = ReplayDivergence{};
    _divergence->frame = frame;
    _divergence->what = std::move(what);
}

void SessionReplayer::OnFrameEnd() {
    const uint64_t frame = Engine::Get().FrameCount();
    _lastHash = _stateHash ? _stateHash() : 0;
    _framesPlayed = frame;
    const Recording& r = *_recording;
    // Digests start at frame 1, so frame 0 would index before the array, and frames past the
    // recording have nothing to compare with.
    if (frame == 0 || frame > r.frameCount) return;
    // Only the low byte is compared: 0x1234 against 0x5634 passes here and is caught at the next
    // checkpoint if the states still differ.
    if (static_cast<uint8_t>(_lastHash) != r.digests[frame - 1])
        Diverged(frame, "the game's state differs from the recording's");

    std::optional<uint64_t> recorded;
    for (; _checkpoint < r.checkpoints.size() && r.checkpoints[_checkpoint].frame <= frame; ++_checkpoint)
        if (r.checkpoints[_checkpoint].frame == frame) recorded = r.checkpoints[_checkpoint].hash;
    // The last frame is checked in full even off the interval: 150 frames give checks at 60, 120
    // and 150. An unfinished recording's finalHash belongs to its last checkpoint, so it is not
    // used here.
    if (frame == r.frameCount && r.finished) recorded = r.finalHash;
    if (!recorded) return;
    if (*recorded == _lastHash) {
        ++_checkpointsMatched;
        // Frozen once a checkpoint has differed, but not by a digest difference alone.
        if (!_divergence || _divergence->checkpointFrame == 0) _lastMatched = frame;
        return;
    }
    // Has no effect if a difference is already held; otherwise it creates _divergence, which the
    // lines below dereference.
    Diverged(frame, "the game's state differs from the recording's");
    if (_divergence->checkpointFrame != 0) return;
    // With a digest differing at frame 70, checkpoint 60 matching and 120 not, frame stays 70,
    // checkpointFrame becomes 120 and lastMatchedCheckpoint 60, which brackets where the runs
    // parted.
    _divergence->checkpointFrame = frame;
    _divergence->lastMatchedCheckpoint = _lastMatched;
    _divergence->recordedHash = *recorded;
    _divergence->replayedHash = _lastHash;
    Console::Log("Replay: the state at frame " + std::to_string(frame) + " is " + Hex(_lastHash) +
                 ", the recording's " + Hex(*recorded));
}

}  // namespace Platform
