#pragma once
// A recorded run: what the game started from and everything that came into it from outside,
// frame by frame, so that a replay on the virtual clock repeats the run exactly.
//
// Sections: StartState · Recording (a whole file in memory) · RecordingWriter (streams a
// file while the game runs) · ReadRecording / WriteRecording
//
// What is kept: the seed, the build's revision, the start state (the preference store's
// values, the device id, the data folder's input files, the user's configuration keys without
// their secrets), each frame's length, every input event with the frame that processed it,
// the screen's size, pause, focus and quit, the network's reachability, every reply that came
// off the wire, every use of the debug panel, and a hash of the game's state: one byte of it
// every frame, all of it every CheckpointInterval frames and at the last frame.
//
// The file, format version 1 (numbers little-endian):
//
//     "BRAWNREC"  format version (u16)  block...
//     block:  kind (u8)  raw size (u32)  stored size (u32)  CRC-32 of the raw bytes (u32)  stored bytes
//
// The stored bytes are the raw bytes deflated (zlib). A file is one start block 'S', frame
// blocks 'F' for consecutive frames (one per CheckpointInterval frames; the game flushes
// each as it ends, so a crash loses at most one block), and one end block 'E'. Inside a
// block, integers are LEB128 varints (signed ones zigzagged), hashes and seeds u64, floats
// f32/f64, a string a varint length and its bytes.
//
//     S  revision, seed u64, UTC start (µs), flags (1 autoplay, 2 offline), bot skill f32,
//        device id, scene, level (the one played over and over; empty: the campaign),
//        configuration keys (JSON), files (count; name, bytes),
//        preferences (count; key, type, protected 0/1, value: int/long zigzag, float f32,
//        bool varint, text string)
//     F  first frame, frame count n, n digest bytes (the low byte of each frame's state hash),
//        checkpoints (count; frame, hash u64), events (count; frame step, type, fields).
//        Every F block but the last holds CheckpointInterval frames and one checkpoint, at its
//        last frame; the last may hold fewer frames and then no checkpoint.
//        The first event's frame step counts from the frame before the block's first frame
//        (frame 0 holds what happened while the game booted), each later one from the event before.
//     E  frame count, final state hash u64
//
// Event types: 1 frame length in whole µs (varint); 2 frame length (f64); 3 pointer (kind,
// id, x f32, y f32); 4 key (code, down); 5 mouse button (button, down); 6 hover (x f32,
// y f32); 7 screen (width, height, dpi f32); 8 pointer captured (0/1); 9 focus (0/1);
// 10 pause (0/1); 11 quit; 12 reachability (0 none, 1 carrier, 2 local network); 13 web reply
// (serial, URL, result, status, error, body); 14 debug panel use (kind, category, name, value).
//
// A newer or unknown format version, a block that does not inflate to its size or fails its
// CRC, a missing end, trailing bytes or a field out of range are refused with a message
// naming the byte offset and what is wrong.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Result.h"
#include "platform/debug/DebugPanel.h"
#include "platform/device/Application.h"
#include "platform/input/Input.h"
#include "platform/prefs/PreferenceStore.h"
#include "platform/web/WebRequest.h"

namespace Platform {

inline constexpr uint16_t RecordingFormatVersion = 1;
/// Frames between two full state hashes (and between two blocks of the file).
inline constexpr uint64_t CheckpointInterval = 60;

// ---------------------------------------------------------------------------------------
/// One preference as it stood when the recording began. Numbers (int, long, bool, float bits)
/// live in `number`, text in `text`.
struct PreferenceValue {
    std::string key;
    PrefType type = PrefType::Int;
    bool isProtected = false;  ///< carried a valid check of the tamper-evident layer
    int64_t number = 0;
    std::string text;
    bool operator==(const PreferenceValue&) const = default;
};

/// A file of the data folder the game reads (its name in the folder, its bytes).
struct DataFile {
    std::string name;
    std::string bytes;
    bool operator==(const DataFile&) const = default;
};

struct StartState {
    std::string revision;  ///< the build that recorded
    uint64_t seed = 0;
    int64_t utcStartMicros = 0;  ///< UTC on the virtual clock at its start
    bool autoplay = false;
    float botSkill = 1.0f;  ///< with autoplay
    bool offline = false;
    std::string deviceId;
    std::string scene;            ///< the scene loaded at start; empty: the game's own
    std::string level;            ///< the only level played; empty: the campaign
    std::string configOverrides;  ///< JSON merged over the shipped configuration; may be empty
    std::vector<DataFile> files;
    std::vector<PreferenceValue> preferences;
    bool operator==(const StartState&) const = default;
};

// ---------------------------------------------------------------------------------------
/// A value that holds from (or happened on) a frame. Frame 0: while the game booted.
template <class T>
struct AtFrame {
    uint64_t frame = 0;
    T value;
};

struct ScreenState {
    int width = 0, height = 0;
    float dpi = 0.0f;
    bool operator==(const ScreenState&) const = default;
};

enum class ApplicationEventKind : uint8_t { Focus, Pause, Quit };
struct ApplicationEvent {
    ApplicationEventKind kind = ApplicationEventKind::Quit;
    bool value = false;  ///< focused / paused
};

struct Checkpoint {
    uint64_t frame = 0;
    uint64_t hash = 0;
};

/// A whole recording in memory. Each list is in frame order.
struct Recording {
    StartState start;
    uint64_t frameCount = 0;
    uint64_t finalHash = 0;
    bool finished = true;          ///< false: the file stopped before its end block
    std::vector<uint8_t> digests;  ///< frame f's digest at [f - 1]
    std::vector<Checkpoint> checkpoints;
    std::vector<AtFrame<double>> frameLengths;  ///< seconds, each holding until the next
    std::vector<AtFrame<QueuedInput>> input;
    std::vector<AtFrame<ScreenState>> screens;
    std::vector<AtFrame<bool>> pointerCaptures;
    std::vector<AtFrame<ApplicationEvent>> applicationEvents;
    std::vector<AtFrame<NetworkReachability>> reachability;
    std::vector<AtFrame<WebReply>> webReplies;
    std::vector<AtFrame<DebugOptionUse>> debugUses;
};

// ---------------------------------------------------------------------------------------
/// Streams a recording to a file while the game runs: events as they happen, one block per
/// CheckpointInterval frames, flushed as it is written. After a write error it logs one
/// warning and writes nothing more (the game plays on).
class RecordingWriter {
public:
    /// Creates (or replaces) `file` and writes the start block.
    static Result<std::unique_ptr<RecordingWriter>> Create(const std::filesystem::path& file,
                                                           const StartState& start);
    ~RecordingWriter();
    RecordingWriter(const RecordingWriter&) = delete;
    RecordingWriter& operator=(const RecordingWriter&) = delete;

    // Events of frame `frame`: the frame now running, or 0 before the first frame.
    void AddFrameLength(uint64_t frame, double seconds);
    void AddInput(uint64_t frame, const QueuedInput& input);
    void AddScreen(uint64_t frame, const ScreenState& screen);
    void AddPointerCapture(uint64_t frame, bool captured);
    void AddApplicationEvent(uint64_t frame, const ApplicationEvent& event);
    void AddReachability(uint64_t frame, NetworkReachability reachability);
    void AddWebReply(uint64_t frame, const WebReply& reply);
    void AddDebugUse(uint64_t frame, const DebugOptionUse& use);

    /// Ends frame `frame` (1, 2, 3... in turn) with the game's state hash; writes a block at
    /// every checkpoint.
    void EndFrame(uint64_t frame, uint64_t stateHash);
    /// Writes what is left and the end block (without it, `writeEnd` false, the file reads as
    /// one whose game was killed), and closes the file. Later calls do nothing.
    Result<bool> Finish(bool writeEnd = true);

    uint64_t FramesEnded() const { return _lastFrame; }
    bool Failed() const { return _failed; }
    const std::filesystem::path& File() const { return _path; }

private:
    RecordingWriter(std::filesystem::path path, std::FILE* file);
    void BeginEvent(uint64_t frame, uint8_t type);
    bool WriteBlock(char kind, const std::string& raw);
    void WriteFramesBlock();

    std::filesystem::path _path;
    std::FILE* _file = nullptr;
    bool _failed = false;
    bool _finished = false;
    uint64_t _lastFrame = 0;
    uint64_t _lastHash = 0;
    // The block being filled.
    uint64_t _blockFirstFrame = 1;
    uint64_t _lastEventFrame = 0;
    uint64_t _eventCount = 0;
    std::string _events, _digests, _checkpoints, _block, _stored;
    uint64_t _checkpointCount = 0;
    // Where the events stood when the last frame ended (a frame that never ends is dropped).
    size_t _endedEventBytes = 0;
    uint64_t _endedEventCount = 0, _endedLastEventFrame = 0;
};

/// Reads and checks a whole recording. `allowUnfinished` accepts a file that stops after a
/// complete block without its end (the game was killed while recording): `finished` is then
/// false, and the final hash is the last checkpoint's. Logs nothing.
Result<Recording> ReadRecording(const std::filesystem::path& file, bool allowUnfinished = false);
/// The same from bytes in memory; `name` names them in messages.
Result<Recording> ParseRecording(std::string_view bytes, const std::string& name,
                                 bool allowUnfinished = false);
/// Writes a whole recording (a rewritten or edited one) as RecordingWriter would have; an
/// unfinished one stays without its end.
Result<bool> WriteRecording(const std::filesystem::path& file, const Recording& recording);

}  // namespace Platform
