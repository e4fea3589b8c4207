/*
 * Writes a game recording to disk as a stream of compressed, checksummed blocks and parses such a
 * file back into a Recording. After a magic and a 16-bit version comes one 'S' block with the
 * start state, then 'F' blocks of frames, then an 'E' block with the frame count and last hash.
 * The writer buffers events, digests and checkpoints, closes a frame in EndFrame and writes a
 * block at each checkpoint; Finish drops the events of an unended frame and writes the rest.
 * ParseRecording checks each block's sizes and CRC before a FieldReader decodes it. Fields carry
 * no tags, so encoder and decoder must keep the same order and encodings.
 */
#include "platform/replay/Recording.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include "platform/core/Console.h"

namespace Platform {

namespace {

constexpr char kMagic[8] = {'B', 'R', 'A', 'W', 'N', 'R', 'E', 'C'};
// Kind, raw size, stored size and CRC-32 of the raw bytes: 13 bytes in front of each compressed
// block.
constexpr size_t kBlockHeaderBytes = 1 + 4 + 4 + 4;
// A block holds CheckpointInterval frames; even one full of the largest replies stays far below this.
constexpr uint32_t kMaxBlockBytes = 256u << 20;
// ReadRecording compares the file's size with this before it allocates a buffer for the whole
// file.
constexpr uint64_t kMaxFileBytes = 1ull << 30;
// Deflate writes at least two bits per 258 bytes, so no stored block inflates past this many
// times its size (plus the zlib wrapper): a larger claim is refused before it is allocated.
constexpr uint64_t kMaxInflation = 1032;

// These numbers are stored in the file, so renumbering one makes existing recordings decode
// wrongly. BeginEvent writes the type as one raw byte while ReadEvent reads a varint; the two
// agree as long as the values stay below 128.
enum EventType : uint8_t {
    kFrameMicros = 1,
    kFrameSeconds = 2,
    kPointer = 3,
    kKey = 4,
    kButton = 5,
    kHover = 6,
    kScreen = 7,
    kPointerCapture = 8,
    kFocus = 9,
    kPause = 10,
    kQuit = 11,
    kReachability = 12,
    kWebReply = 13,
    kDebugUse = 14,
};

// --- Encoding -------------------------------------------------------------------------------

void PutVarint(std::string& out, uint64_t v) {
    // Seven bits per byte, lowest first, with the high bit set on each byte but the last: 300
    // becomes 0xAC 0x02. Values below 128 take one byte.
    while (v >= 0x80) {
        out += static_cast<char>(static_cast<uint8_t>(v) | 0x80);
        v >>= 7;
    }
    out += static_cast<char>(v);
}
// Folds the sign into the lowest bit so that small negative numbers stay short as varints: 0, -1,
// 1, -2 become 0, 1, 2, 3.
uint64_t Zigzag(int64_t v) { return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63); }
// The low bit selects an XOR with all ones: 3 gives 1 ^ -1 = -2.
int64_t Unzigzag(uint64_t v) { return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1); }
void PutSigned(std::string& out, int64_t v) { PutVarint(out, Zigzag(v)); }
template <class T>
void PutFixed(std::string& out, T v) {
    // Lowest byte first by shifting, so the file does not depend on the machine's byte order.
    for (size_t i = 0; i < sizeof(T); ++i) out += static_cast<char>(static_cast<uint8_t>(v >> (8 * i)));
}
// Stores the bit pattern, so the value comes back exactly, without a rounding trip through text.
void PutF32(std::string& out, float v) { PutFixed(out, std::bit_cast<uint32_t>(v)); }
void PutF64(std::string& out, double v) { PutFixed(out, std::bit_cast<uint64_t>(v)); }
// The length goes first, so the text may hold zero bytes; data files are stored this way too.
void PutString(std::string& out, std::string_view text) {
    PutVarint(out, text.size());
    out.append(text);
}

// Reads the fields of one block. The first failure sticks: later reads give zeros, and
// Error() says what ran out or was out of range, and where.
class FieldReader {
public:
    // Keeps a view and not a copy: the bytes must outlive the reader.
    FieldReader(std::string_view bytes, std::string where) : _bytes(bytes), _where(std::move(where)) {}

    uint64_t Varint() {
        uint64_t v = 0;
        // Ten bytes at most, at shifts 0 to 63; if the tenth still announces another, the number
        // is refused.
        for (int shift = 0; shift < 64; shift += 7) {
            if (!Need(1)) return 0;
            const auto byte = static_cast<uint8_t>(_bytes[_at++]);
            v |= static_cast<uint64_t>(byte & 0x7f) << shift;
            if (!(byte & 0x80)) return v;
        }
        Fail("a number is longer than 64 bits");
        return 0;
    }
    int64_t Signed() { return Unzigzag(Varint()); }
    template <class T>
    T Fixed() {
        // All bytes are checked before the first is read, so a failed read leaves the position
        // where it was.
        if (!Need(sizeof(T))) return 0;
        T v = 0;
        for (size_t i = 0; i < sizeof(T); ++i)
            v |= static_cast<T>(static_cast<uint8_t>(_bytes[_at + i])) << (8 * i);
        _at += sizeof(T);
        return v;
    }
    float F32() { return std::bit_cast<float>(Fixed<uint32_t>()); }
    double F64() { return std::bit_cast<double>(Fixed<uint64_t>()); }
    std::string String() {
        const uint64_t size = Varint();
        // After a failed length read the size is 0, but Need still returns false because the
        // failure sticks.
        if (!Need(size)) return {};
        std::string text(_bytes.substr(_at, size));
        _at += size;
        return text;
    }
    /// A count of items that take at least one byte each: more than the bytes left is a lie.
    uint64_t Count() {
        const uint64_t n = Varint();
        if (Ok() && n > _bytes.size() - _at)
            Fail("a count of " + std::to_string(n) + " is more than the block holds");
        return Ok() ? n : 0;
    }
    // The range is tested on the 64-bit value before it is narrowed, so the bounds passed in must
    // themselves fit an int.
    int Int(int64_t low, int64_t high, const char* what) {
        const int64_t v = Signed();
        if (Ok() && (v < low || v > high))
            Fail(std::string(what) + " " + std::to_string(v) + " is out of range");
        return Ok() ? static_cast<int>(v) : 0;
    }
    // The limit is exclusive: Below(3, ...) takes 0, 1 and 2. Callers cast the result straight to
    // an enum, so this check is what keeps those casts in range.
    uint64_t Below(uint64_t limit, const char* what) {
        const uint64_t v = Varint();
        if (Ok() && v >= limit) Fail(std::string(what) + " " + std::to_string(v) + " is out of range");
        return Ok() ? v : 0;
    }
    bool Flag(const char* what) { return Below(2, what) != 0; }
    // Unlike Int and Below, this returns the offending value itself when the check fails; callers
    // have to go by Ok().
    float Finite(const char* what) {
        const float v = F32();
        if (Ok() && !std::isfinite(v)) Fail(std::string(what) + " is not a finite number");
        return v;
    }

    void Fail(const std::string& why) {
        // The prefix makes the message non-empty whatever the reason says, which matters because
        // an empty _error is what Ok() takes for success.
        if (_error.empty()) _error = _where + ": " + why;
    }
    bool Ok() const { return _error.empty(); }
    bool AtEnd() const { return _at == _bytes.size(); }
    const std::string& Error() const { return _error; }

private:
    bool Need(uint64_t n) {
        if (!Ok()) return false;
        // Compares with the bytes left and not with _at + n, which could wrap for a huge length.
        // The subtraction cannot wrap, as _at never passes the end.
        if (n > _bytes.size() - _at) {
            Fail("a field runs past the block's end");
            return false;
        }
        return true;
    }

    std::string_view _bytes;
    size_t _at = 0;
    std::string _where;
    std::string _error;
};

// DecodeStart reads these fields back in exactly this order; a field added, moved or encoded
// differently here has to change there too.
std::string EncodeStart(const StartState& s) {
    std::string out;
    PutString(out, s.revision);
    PutFixed(out, s.seed);
    PutSigned(out, s.utcStartMicros);
    // Bit 0 is autoplay and bit 1 offline, so both together give 3; the reader refuses 4 and
    // above.
    PutVarint(out, (s.autoplay ? 1u : 0u) | (s.offline ? 2u : 0u));
    PutF32(out, s.botSkill);
    PutString(out, s.deviceId);
    PutString(out, s.scene);
    PutString(out, s.level);
    PutString(out, s.configOverrides);
    PutVarint(out, s.files.size());
    for (const DataFile& f : s.files) {
        PutString(out, f.name);
        PutString(out, f.bytes);
    }
    PutVarint(out, s.preferences.size());
    for (const PreferenceValue& p : s.preferences) {
        PutString(out, p.key);
        PutVarint(out, static_cast<uint8_t>(p.type));
        PutVarint(out, p.isProtected ? 1 : 0);
        // The stored type decides which encoding follows. Int and Long are written alike, but the
        // reader also holds an Int to the 32-bit range.
        switch (p.type) {
            case PrefType::Int:
            case PrefType::Long:
                PutSigned(out, p.number);
                break;
            case PrefType::Float:
                // Just the low 32 bits of the number are kept, at fixed width; the reader puts
                // them back unsigned.
                PutFixed(out, static_cast<uint32_t>(p.number));
                break;
            case PrefType::Bool:
                PutVarint(out, p.number != 0 ? 1 : 0);
                break;
            case PrefType::String:
                PutString(out, p.text);
                break;
        }
    }
    return out;
}

// The mirror of EncodeStart. After a failure it still returns a partly filled state, so the caller
// must check the reader before using it.
StartState DecodeStart(FieldReader& in) {
    StartState s;
    s.revision = in.String();
    s.seed = in.Fixed<uint64_t>();
    s.utcStartMicros = in.Signed();
    const uint64_t flags = in.Below(4, "the flags");
    s.autoplay = (flags & 1) != 0;
    s.offline = (flags & 2) != 0;
    s.botSkill = in.Finite("the bot's skill");
    s.deviceId = in.String();
    s.scene = in.String();
    s.level = in.String();
    s.configOverrides = in.String();
    const uint64_t files = in.Count();
    // Testing Ok() in the loop ends it at the first bad entry; otherwise a failed read would go on
    // adding empty files up to the count.
    for (uint64_t i = 0; i < files && in.Ok(); ++i) {
        DataFile f;
        f.name = in.String();
        f.bytes = in.String();
        // Only plain names: a recording never writes outside the folder it is restored into.
        if (in.Ok() && (f.name.empty() || f.name == "." || f.name == ".." ||
                        f.name.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos))
            in.Fail("the data file name '" + f.name + "' is not a plain file name");
        s.files.push_back(std::move(f));
    }
    const uint64_t prefs = in.Count();
    for (uint64_t i = 0; i < prefs && in.Ok(); ++i) {
        PreferenceValue p;
        p.key = in.String();
        const uint64_t type = in.Varint();
        // Checked before the cast so that the switch below works on a known type. A bad one fails
        // the reader, and ParseRecording then drops the whole result.
        if (in.Ok() &&
            (type < static_cast<uint64_t>(PrefType::Int) || type > static_cast<uint64_t>(PrefType::String)))
            in.Fail("preference '" + p.key + "' has the unknown type " + std::to_string(type));
        p.type = static_cast<PrefType>(type);
        p.isProtected = in.Flag("a protection flag");
        switch (p.type) {
            case PrefType::Int:
                p.number = in.Int(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                                  "an int preference");
                break;
            case PrefType::Long:
                p.number = in.Signed();
                break;
            case PrefType::Float:
                p.number = in.Fixed<uint32_t>();
                break;
            case PrefType::Bool:
                p.number = in.Flag("a bool preference") ? 1 : 0;
                break;
            case PrefType::String:
                p.text = in.String();
                break;
        }
        s.preferences.push_back(std::move(p));
    }
    return s;
}

// Reads one event and appends it to the list for its kind, dated with the frame DecodeFrames
// worked out. Order is kept within a list but not between lists. A bad event may still be
// appended; the caller discards the recording when the reader has failed.
bool ReadEvent(FieldReader& in, uint64_t frame, Recording& r) {
    const uint64_t type = in.Varint();
    switch (type) {
        case kFrameMicros:
            // Must stay the same multiplication that AddFrameLength tested with. Dividing by 1e6
            // could differ in the last bit, and the frame would get another length than the one
            // recorded.
            r.frameLengths.push_back({frame, static_cast<double>(in.Varint()) * 1e-6});
            break;
        case kFrameSeconds: {
            const double seconds = in.F64();
            // Written as a negated test so that NaN fails along with infinity and negative
            // lengths; zero is allowed.
            if (in.Ok() && !(std::isfinite(seconds) && seconds >= 0.0))
                in.Fail("a frame length is not a length");
            r.frameLengths.push_back({frame, seconds});
            break;
        }
        case kPointer:
        case kHover: {
            QueuedInput e;
            e.type = type == kPointer ? QueuedInput::Type::Pointer : QueuedInput::Type::Hover;
            if (type == kPointer) {
                e.pointer.kind = static_cast<PointerInput::Kind>(in.Below(4, "a pointer change"));
                e.pointer.pointerId = in.Int(std::numeric_limits<int32_t>::min(),
                                             std::numeric_limits<int32_t>::max(), "a pointer id");
            } else {
                // A hover is stored as a position alone, so its kind and pointer id are filled in
                // here.
                e.pointer.kind = PointerInput::Kind::Move;
                e.pointer.pointerId = MousePointerId;
            }
            e.pointer.position.x = in.Finite("a pointer's x");
            e.pointer.position.y = in.Finite("a pointer's y");
            r.input.push_back({frame, e});
            break;
        }
        case kKey: {
            QueuedInput e;
            e.type = QueuedInput::Type::Key;
            e.key = static_cast<KeyCode>(in.Below(static_cast<uint64_t>(KeyCode::Count), "a key code"));
            e.down = in.Flag("a key's state");
            r.input.push_back({frame, e});
            break;
        }
        case kButton: {
            QueuedInput e;
            e.type = QueuedInput::Type::Button;
            e.button = static_cast<int>(in.Below(3, "a mouse button"));
            e.down = in.Flag("a button's state");
            r.input.push_back({frame, e});
            break;
        }
        case kScreen: {
            ScreenState s;
            // The limit lets 0 to 65536 through; the check below then refuses 0. AddScreen clamps
            // to 1 to 65536 to match.
            s.width = static_cast<int>(in.Below(65537, "a screen width"));
            s.height = static_cast<int>(in.Below(65537, "a screen height"));
            s.dpi = in.Finite("a screen's dpi");
            if (in.Ok() && (s.width < 1 || s.height < 1 || s.dpi <= 0.0f)) in.Fail("a screen size is empty");
            r.screens.push_back({frame, s});
            break;
        }
        case kPointerCapture:
            r.pointerCaptures.push_back({frame, in.Flag("a pointer capture")});
            break;
        case kFocus:
        case kPause: {
            const bool value = in.Flag("an application event");
            r.applicationEvents.push_back(
                {frame, {type == kFocus ? ApplicationEventKind::Focus : ApplicationEventKind::Pause, value}});
            break;
        }
        case kQuit:
            // A quit has no stored value; false just fills the field.
            r.applicationEvents.push_back({frame, {ApplicationEventKind::Quit, false}});
            break;
        case kReachability:
            r.reachability.push_back(
                {frame, static_cast<NetworkReachability>(in.Below(3, "a reachability"))});
            break;
        case kWebReply: {
            WebReply w;
            w.serial = in.Varint();
            w.url = in.String();
            // DataProcessingError serves as the highest accepted result, so an enumerator with a
            // larger value would be refused until this limit is raised.
            const uint64_t result =
                in.Below(static_cast<uint64_t>(WebResult::DataProcessingError) + 1, "a web result");
            if (in.Ok() && result == static_cast<uint64_t>(WebResult::InProgress))
                in.Fail("a web reply is still in progress");
            w.result = static_cast<WebResult>(result);
            // Read as a zigzag number although it cannot be negative, because AddWebReply writes
            // it with PutSigned.
            w.status = in.Int(0, 999, "an HTTP status");
            w.error = in.String();
            w.text = in.String();
            r.webReplies.push_back({frame, std::move(w)});
            break;
        }
        case kDebugUse: {
            DebugOptionUse u;
            u.kind = static_cast<DebugOptionUse::Kind>(in.Below(3, "a debug panel use"));
            u.category = in.String();
            u.name = in.String();
            u.value = in.Int(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                             "a debug panel value");
            r.debugUses.push_back({frame, std::move(u)});
            break;
        }
        default:
            // Events carry no length, so an unknown type cannot be skipped: where the next event
            // starts is unknown.
            in.Fail("unknown event type " + std::to_string(type));
    }
    return in.Ok();
}

// Decodes one 'F' block: first frame, frame count, a digest byte per frame, the checkpoints, then
// the events. The frames must follow on from those already in the recording. Events at frame 0,
// before any frame has run, are accepted in the first block alone.
bool DecodeFrames(FieldReader& in, bool firstBlock, Recording& r) {
    const uint64_t first = in.Varint();
    if (in.Ok() && first != r.frameCount + 1)
        in.Fail("frames start at " + std::to_string(first) + " where " + std::to_string(r.frameCount + 1) +
                " was next");
    // Every block but the last holds CheckpointInterval frames and ends on its checkpoint.
    if (in.Ok() && r.frameCount % CheckpointInterval != 0) in.Fail("frames follow a block that was not full");
    // Count() fits here because each frame takes one digest byte.
    const uint64_t count = in.Count();
    if (in.Ok() && count > CheckpointInterval)
        in.Fail("a block holds " + std::to_string(count) + " frames, more than " +
                std::to_string(CheckpointInterval));
    for (uint64_t i = 0; i < count && in.Ok(); ++i)
        r.digests.push_back(static_cast<uint8_t>(in.Fixed<uint8_t>()));
    // Frames 1 to 3 give first 1, count 3 and last 3. With no frames, last is one less than first.
    const uint64_t last = first + count - 1;  // the block's last frame (first - 1 when empty)
    const uint64_t checkpoints = in.Count();
    // A full block carries exactly one checkpoint and a shorter one none, so a missing or extra
    // checkpoint shows as damage.
    if (in.Ok() && checkpoints != (count == CheckpointInterval ? 1u : 0u))
        in.Fail("a block of " + std::to_string(count) + " frames holds " + std::to_string(checkpoints) +
                " checkpoints");
    for (uint64_t i = 0; i < checkpoints && in.Ok(); ++i) {
        Checkpoint c;
        c.frame = in.Varint();
        c.hash = in.Fixed<uint64_t>();
        if (in.Ok() && c.frame != last)
            in.Fail("a checkpoint at frame " + std::to_string(c.frame) + " is not its block's last frame");
        // The check above has already tied c.frame to the block's last frame, so this index falls
        // on the newest digest. A digest is the low byte of the frame's full hash.
        if (in.Ok() && static_cast<uint8_t>(c.hash) != r.digests[c.frame - 1])
            in.Fail("the checkpoint at frame " + std::to_string(c.frame) + " disagrees with its digest");
        r.checkpoints.push_back(c);
    }
    const uint64_t events = in.Count();
    // Each event stores the distance from the one before, starting at the frame before the block.
    // In a first block the steps 0, 1, 0, 2 give the frames 0, 1, 1, 3.
    uint64_t frame = first - 1;
    for (uint64_t i = 0; i < events && in.Ok(); ++i) {
        const uint64_t step = in.Varint();
        // Tested as a difference, since adding a huge step first could wrap around and pass. The
        // frame never exceeds last, so the difference cannot wrap.
        if (in.Ok() && step > last - frame) in.Fail("an event lies past its block's last frame");
        frame += step;
        if (in.Ok() && frame < first && !(firstBlock && frame == 0))
            in.Fail("an event at frame " + std::to_string(frame) + " lies outside its block");
        if (!ReadEvent(in, frame, r)) break;
    }
    // After a failed read this number may be nonsense; ParseRecording refuses the file before
    // using it.
    r.frameCount = first + count - 1;
    return in.Ok();
}

std::string FormatVersionText(uint16_t version) { return "format " + std::to_string(version); }

}  // namespace

// --- RecordingWriter ------------------------------------------------------------------------

RecordingWriter::RecordingWriter(std::filesystem::path path, std::FILE* file)
    : _path(std::move(path)), _file(file) {}

// Closes a recording that nobody finished. A failure here can reach no caller, and after an
// explicit Finish this does nothing.
RecordingWriter::~RecordingWriter() { (void)Finish(); }

Result<std::unique_ptr<RecordingWriter>> RecordingWriter::Create(const std::filesystem::path& file,
                                                                 const StartState& start) {
    // An existing file at this path is emptied, even if the start block then cannot be written.
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (!f)
        return Error{"cannot write the recording " + file.string() + ": " + std::strerror(errno) +
                     " (is the folder there and writable?)"};
    std::unique_ptr<RecordingWriter> writer(new RecordingWriter(file, f));
    std::string head(kMagic, sizeof(kMagic));
    PutFixed(head, RecordingFormatVersion);
    if (std::fwrite(head.data(), 1, head.size(), f) != head.size() ||
        !writer->WriteBlock('S', EncodeStart(start))) {
        // Marking the writer finished makes the destructor's Finish return at once; without it,
        // Finish would try to write more blocks and close the same file again.
        writer->_finished = true;
        std::fclose(f);
        writer->_file = nullptr;
        return Error{"cannot write the recording " + file.string() + " (is the disk full?)"};
    }
    return writer;
}

// Compresses one block and writes it with its header. The first failure sets _failed and stops all
// later writes, so nothing follows a partly written block; the game carries on and Finish reports
// the error.
bool RecordingWriter::WriteBlock(char kind, const std::string& raw) {
    if (_failed || !_file) return false;
    uLongf storedSize = compressBound(static_cast<uLong>(raw.size()));
    // Room for the header is kept in front of the compressed bytes, so that both go out in one
    // write. The size is zlib's worst case; compress2 then sets storedSize to what it used, and
    // just that much is written.
    _stored.resize(kBlockHeaderBytes + storedSize);
    auto* stored = reinterpret_cast<Bytef*>(_stored.data() + kBlockHeaderBytes);
    if (compress2(stored, &storedSize, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), Z_BEST_SPEED) != Z_OK) {
        _failed = true;
        Console::Warning("Recording: a block could not be compressed; " + _path.string() + " ends here");
        return false;
    }
    std::string header;
    header += kind;
    PutFixed(header, static_cast<uint32_t>(raw.size()));
    PutFixed(header, static_cast<uint32_t>(storedSize));
    // The checksum covers the raw bytes, so the reader can verify it after inflating.
    PutFixed(header, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(raw.data()),
                                                 static_cast<uInt>(raw.size()))));
    std::copy(header.begin(), header.end(), _stored.begin());
    const size_t total = kBlockHeaderBytes + storedSize;
    // Flushing each block hands it to the system at once, so if the game stops abruptly the blocks
    // already written can still be read as an unfinished recording.
    if (std::fwrite(_stored.data(), 1, total, _file) != total || std::fflush(_file) != 0) {
        _failed = true;
        Console::Warning("Recording: cannot write to " + _path.string() + " (" + std::strerror(errno) +
                         "); the recording stops here, the game goes on");
        return false;
    }
    return true;
}

// Writes the step and type that start an event; the caller then appends the fields ReadEvent
// expects. An event should not be dated past the frame now running: its block could be written
// before that frame is reached, and the reader would refuse it.
void RecordingWriter::BeginEvent(uint64_t frame, uint8_t type) {
    // Something that arrives between two frames (a tool reading the network) belongs to the next.
    if (_lastFrame > 0 && frame <= _lastFrame) frame = _lastFrame + 1;
    // Steps are unsigned, so an event dated earlier than the one before it takes that one's frame;
    // a negative difference would wrap to a huge step.
    if (frame < _lastEventFrame) frame = _lastEventFrame;
    // The same starting point as in DecodeFrames: the frame before the block for its first event,
    // the previous event after that.
    const uint64_t from = _eventCount == 0 ? _blockFirstFrame - 1 : _lastEventFrame;
    PutVarint(_events, frame - from);
    _events += static_cast<char>(type);
    _lastEventFrame = frame;
    ++_eventCount;
}

void RecordingWriter::AddFrameLength(uint64_t frame, double seconds) {
    const double micros = std::round(seconds * 1e6);
    // Whole microseconds go out as a short varint, but only if multiplying back gives the very
    // same double. 0.5 s becomes 500000, three bytes; 1/60 s rounds to 16667, which does not give
    // it back, so it takes the eight-byte form. The upper bound keeps the cast to an integer
    // within range.
    if (micros >= 0.0 && micros < 1e12 && micros * 1e-6 == seconds) {
        BeginEvent(frame, kFrameMicros);
        PutVarint(_events, static_cast<uint64_t>(micros));
    } else {
        BeginEvent(frame, kFrameSeconds);
        PutF64(_events, seconds);
    }
}

void RecordingWriter::AddInput(uint64_t frame, const QueuedInput& e) {
    switch (e.type) {
        case QueuedInput::Type::Pointer:
            BeginEvent(frame, kPointer);
            PutVarint(_events, static_cast<uint8_t>(e.pointer.kind));
            PutSigned(_events, e.pointer.pointerId);
            PutF32(_events, e.pointer.position.x);
            PutF32(_events, e.pointer.position.y);
            break;
        case QueuedInput::Type::Hover:
            // No kind or pointer id is written: the reader supplies fixed ones for a hover.
            BeginEvent(frame, kHover);
            PutF32(_events, e.pointer.position.x);
            PutF32(_events, e.pointer.position.y);
            break;
        case QueuedInput::Type::Key:
            BeginEvent(frame, kKey);
            PutVarint(_events, static_cast<uint64_t>(e.key));
            PutVarint(_events, e.down ? 1 : 0);
            break;
        case QueuedInput::Type::Button:
            BeginEvent(frame, kButton);
            // The reader accepts buttons 0 to 2, so a higher number is stored as 2 and does not
            // make the file unreadable.
            PutVarint(_events, static_cast<uint64_t>(std::clamp(e.button, 0, 2)));
            PutVarint(_events, e.down ? 1 : 0);
            break;
    }
}

void RecordingWriter::AddScreen(uint64_t frame, const ScreenState& s) {
    BeginEvent(frame, kScreen);
    PutVarint(_events, static_cast<uint64_t>(std::clamp(s.width, 1, 65536)));
    PutVarint(_events, static_cast<uint64_t>(std::clamp(s.height, 1, 65536)));
    // Stored as given, without a clamp: the dpi has to be finite and above zero, or the reader
    // refuses the recording.
    PutF32(_events, s.dpi);
}

void RecordingWriter::AddPointerCapture(uint64_t frame, bool captured) {
    BeginEvent(frame, kPointerCapture);
    PutVarint(_events, captured ? 1 : 0);
}

void RecordingWriter::AddApplicationEvent(uint64_t frame, const ApplicationEvent& e) {
    switch (e.kind) {
        case ApplicationEventKind::Focus:
        case ApplicationEventKind::Pause:
            BeginEvent(frame, e.kind == ApplicationEventKind::Focus ? kFocus : kPause);
            PutVarint(_events, e.value ? 1 : 0);
            break;
        case ApplicationEventKind::Quit:
            BeginEvent(frame, kQuit);
            break;
    }
}

void RecordingWriter::AddReachability(uint64_t frame, NetworkReachability reachability) {
    BeginEvent(frame, kReachability);
    PutVarint(_events, static_cast<uint64_t>(reachability));
}

// Meant for a completed reply: the reader refuses one whose result is InProgress.
void RecordingWriter::AddWebReply(uint64_t frame, const WebReply& w) {
    BeginEvent(frame, kWebReply);
    PutVarint(_events, w.serial);
    PutString(_events, w.url);
    PutVarint(_events, static_cast<uint64_t>(w.result));
    PutSigned(_events, std::clamp<long>(w.status, 0, 999));
    PutString(_events, w.error);
    PutString(_events, w.text);
}

void RecordingWriter::AddDebugUse(uint64_t frame, const DebugOptionUse& u) {
    BeginEvent(frame, kDebugUse);
    PutVarint(_events, static_cast<uint64_t>(u.kind));
    PutString(_events, u.category);
    PutString(_events, u.name);
    PutSigned(_events, u.value);
}

// Closes a frame and everything recorded for it. Frames must arrive one by one, starting at 1; a
// repeated or skipped number, or a call after Finish, is ignored without a message.
void RecordingWriter::EndFrame(uint64_t frame, uint64_t stateHash) {
    if (_finished || frame != _lastFrame + 1) return;
    _lastFrame = frame;
    _lastHash = stateHash;
    // Marks how far the events of completed frames reach, so that Finish can cut off those of a
    // frame that never ended.
    _endedEventBytes = _events.size();
    _endedEventCount = _eventCount;
    _endedLastEventFrame = _lastEventFrame;
    // Each frame keeps just the low byte of its hash; the full hash is stored at checkpoints and
    // in the end block.
    _digests += static_cast<char>(static_cast<uint8_t>(stateHash));
    // The block must be written exactly here: the reader demands that every block but the last is
    // full and ends on its checkpoint.
    if (frame % CheckpointInterval == 0) {
        PutVarint(_checkpoints, frame);
        PutFixed(_checkpoints, stateHash);
        ++_checkpointCount;
        WriteFramesBlock();
    }
}

// Joins the buffers in the order DecodeFrames reads them, writes the block and starts the next
// one. The buffers are cleared even if the write fails, as _failed then blocks further output.
void RecordingWriter::WriteFramesBlock() {
    const uint64_t frames = _lastFrame + 1 - _blockFirstFrame;
    // Nothing is written when Finish comes right after a checkpoint, so no empty block appears.
    if (frames > 0 || _eventCount > 0) {
        _block.clear();
        PutVarint(_block, _blockFirstFrame);
        PutVarint(_block, frames);
        _block += _digests;
        PutVarint(_block, _checkpointCount);
        _block += _checkpoints;
        PutVarint(_block, _eventCount);
        _block += _events;
        WriteBlock('F', _block);
    }
    _blockFirstFrame = _lastFrame + 1;
    _events.clear();
    _digests.clear();
    _checkpoints.clear();
    _eventCount = _checkpointCount = 0;
    // These marks count into the buffer just cleared. Left at their old values, they would make
    // Finish grow _events with zero bytes in place of trimming it.
    _endedEventBytes = 0;
    _endedEventCount = 0;
}

Result<bool> RecordingWriter::Finish(bool writeEnd) {
    // A repeated call writes nothing and answers with a plain flag; the Error with its message
    // comes from the first call alone.
    if (_finished) return !_failed;
    _finished = true;
    // Events of a frame that never ended were seen by no frame: they go.
    _events.resize(_endedEventBytes);
    // The count must shrink with the bytes, since the reader decodes exactly this many events and
    // then expects the block to end.
    _eventCount = _endedEventCount;
    _lastEventFrame = _endedLastEventFrame;
    WriteFramesBlock();
    // Without an end block the file can be read only with allowUnfinished.
    if (writeEnd) {
        std::string end;
        PutVarint(end, _lastFrame);
        PutFixed(end, _lastHash);
        WriteBlock('E', end);
    }
    const bool closed = _file && std::fclose(_file) == 0;
    _file = nullptr;
    if (_failed || !closed)
        return Error{"the recording " + _path.string() + " is incomplete (see the warning above)"};
    return true;
}

// --- Reading ----------------------------------------------------------------------------------

Result<Recording> ParseRecording(std::string_view bytes, const std::string& name, bool allowUnfinished) {
    // Walks the file block by block and stops at the first thing that does not fit, naming the
    // byte where the block starts.
    auto refuse = [&](const std::string& why) {
        return Error{"the recording " + name + " is refused: " + why};
    };
    // The length is tested first, so the comparison and the version read below stay within the
    // bytes.
    if (bytes.size() < sizeof(kMagic) + 2 || !std::equal(kMagic, kMagic + sizeof(kMagic), bytes.begin()))
        return refuse("it is not a recording of this game (it does not begin with \"BRAWNREC\")");
    FieldReader head(bytes.substr(sizeof(kMagic), 2), "its header");
    const auto version = head.Fixed<uint16_t>();
    // Older versions other than 0 pass and are decoded with the current layout, so a change of
    // layout needs more than a higher version number: the decoders would have to tell the versions
    // apart.
    if (version > RecordingFormatVersion)
        return refuse("it was made by a newer build (" + FormatVersionText(version) + "; this build reads " +
                      FormatVersionText(RecordingFormatVersion) +
                      "): replay it with the build that recorded it");
    if (version == 0) return refuse("its format version 0 is not one this game ever wrote");

    Recording r;
    bool sawStart = false, sawEnd = false;
    size_t at = sizeof(kMagic) + 2;
    std::string raw;
    while (at < bytes.size()) {
        const std::string where = "the block at byte " + std::to_string(at);
        // Tested at the top of the loop, so even a single byte after the end block is refused.
        if (sawEnd) return refuse("bytes follow its end block (at byte " + std::to_string(at) + ")");
        if (bytes.size() - at < kBlockHeaderBytes)
            return refuse(where + " is cut short: the file is truncated");
        FieldReader header(bytes.substr(at, kBlockHeaderBytes), where);
        const char kind = static_cast<char>(header.Fixed<uint8_t>());
        const auto rawSize = header.Fixed<uint32_t>();
        const auto storedSize = header.Fixed<uint32_t>();
        const auto crc = header.Fixed<uint32_t>();
        if (kind != 'S' && kind != 'F' && kind != 'E')
            return refuse(where + " is of no known kind: the file is corrupted");
        // The size limits come before the buffer is resized, so a damaged header cannot cause a
        // huge allocation.
        if (rawSize > kMaxBlockBytes)
            return refuse(where + " claims " + std::to_string(rawSize) + " bytes: the file is corrupted");
        at += kBlockHeaderBytes;
        if (storedSize > bytes.size() - at) return refuse(where + " is cut short: the file is truncated");
        // Widened to 64 bits because the product can exceed 32. For example, 100 stored bytes may
        // claim 103200 raw bytes at most.
        if (rawSize > uint64_t{storedSize} * kMaxInflation)
            return refuse(where + " claims " + std::to_string(rawSize) + " bytes, more than its " +
                          std::to_string(storedSize) + " stored bytes can hold: the file is corrupted");
        // One buffer serves all blocks. The decoded strings are copies, so nothing in the
        // recording points into it when the next block overwrites it.
        raw.resize(rawSize);
        uLongf inflated = rawSize;
        const int z = uncompress(reinterpret_cast<Bytef*>(raw.data()), &inflated,
                                 reinterpret_cast<const Bytef*>(bytes.data() + at), storedSize);
        // The size is compared as well, since a stream that inflates to fewer bytes than claimed
        // still returns Z_OK.
        if (z != Z_OK || inflated != rawSize ||
            crc32(0, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uInt>(rawSize)) != crc)
            return refuse(where + " fails its check: the file is corrupted");
        at += storedSize;

        FieldReader in(raw, where);
        if (kind == 'S') {
            if (sawStart) return refuse(where + " is a second start block: the file is corrupted");
            r.start = DecodeStart(in);
            sawStart = true;
        } else if (!sawStart) {
            return refuse(where + " comes before the start block: the file is corrupted");
        } else if (kind == 'F') {
            // The result can be ignored, as the check of the reader after these branches catches a
            // failure from any block kind.
            DecodeFrames(in, r.digests.empty() && r.frameCount == 0, r);
        } else {
            const uint64_t frames = in.Varint();
            r.finalHash = in.Fixed<uint64_t>();
            if (in.Ok() && frames != r.frameCount)
                in.Fail("the end counts " + std::to_string(frames) + " frames where the blocks hold " +
                        std::to_string(r.frameCount));
            // The end's frame count was just matched with the blocks, so with frames above 0 there
            // is a last digest to compare.
            if (in.Ok() && frames > 0 && static_cast<uint8_t>(r.finalHash) != r.digests.back())
                in.Fail("the final hash disagrees with the last frame's digest");
            if (in.Ok() && frames == 0 && r.finalHash != 0)  // no frame ended: no state was hashed
                in.Fail("the end carries a state hash though no frame ended");
            sawEnd = true;
        }
        // Leftover bytes mean that writer and reader disagree about the fields, even though the
        // checksum matched.
        if (in.Ok() && !in.AtEnd()) in.Fail("bytes are left over after its fields");
        if (!in.Ok()) return refuse(in.Error() + ": the file is corrupted");
    }
    if (!sawStart) return refuse("it holds no start block: the file is truncated");
    // Reached when the file stops exactly between two blocks. A cut inside a block is refused in
    // the loop above, even with allowUnfinished.
    if (!sawEnd) {
        const std::string stops =
            "it stops after frame " + std::to_string(r.frameCount) +
            " without its end: the file is truncated (the game was stopped while recording, "
            "or the file was cut)";
        if (!allowUnfinished) return refuse(stops);
        r.finished = false;
        // Without an end block the full last hash is known only if the final frame is a
        // checkpoint; the digests hold just one byte of it, so otherwise it is 0.
        r.finalHash = r.checkpoints.empty() || r.checkpoints.back().frame != r.frameCount
                          ? 0
                          : r.checkpoints.back().hash;
    }
    return r;
}

Result<Recording> ReadRecording(const std::filesystem::path& file, bool allowUnfinished) {
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec) return Error{"cannot read the recording " + file.string() + ": " + ec.message()};
    if (size > kMaxFileBytes)
        return Error{"the recording " + file.string() + " is refused: at " + std::to_string(size) +
                     " bytes it is larger than any recording this game writes"};
    std::ifstream in(file, std::ios::binary);
    std::string bytes(static_cast<size_t>(size), '\0');
    // Fails if the file has become shorter since its size was taken. An empty file reads without
    // error here and is then refused by ParseRecording as too short.
    if (!in || !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
        return Error{"cannot read the recording " + file.string()};
    return ParseRecording(bytes, file.string(), allowUnfinished);
}

// --- Writing a whole recording ----------------------------------------------------------------

Result<bool> WriteRecording(const std::filesystem::path& file, const Recording& r) {
    // Feeds a recording in memory through RecordingWriter, so blocks, checkpoints and steps come
    // out by the same rules as in a live game. Each list must be sorted by frame, because one
    // index walks through it once. Events of different kinds in the same frame are written list by
    // list, in the order below.
    auto created = RecordingWriter::Create(file, r.start);
    if (!created) return Error{created.ErrorMessage()};
    RecordingWriter& writer = **created;
    size_t lengths = 0, input = 0, screens = 0, captures = 0, app = 0, reach = 0, replies = 0, uses = 0,
           checkpoint = 0;
    // Starts at 0 to pick up the events from before the first frame. Events dated after the last
    // frame are not written.
    for (uint64_t frame = 0; frame <= r.frameCount; ++frame) {
        for (; lengths < r.frameLengths.size() && r.frameLengths[lengths].frame <= frame; ++lengths)
            writer.AddFrameLength(frame, r.frameLengths[lengths].value);
        for (; input < r.input.size() && r.input[input].frame <= frame; ++input)
            writer.AddInput(frame, r.input[input].value);
        for (; screens < r.screens.size() && r.screens[screens].frame <= frame; ++screens)
            writer.AddScreen(frame, r.screens[screens].value);
        for (; captures < r.pointerCaptures.size() && r.pointerCaptures[captures].frame <= frame; ++captures)
            writer.AddPointerCapture(frame, r.pointerCaptures[captures].value);
        for (; app < r.applicationEvents.size() && r.applicationEvents[app].frame <= frame; ++app)
            writer.AddApplicationEvent(frame, r.applicationEvents[app].value);
        for (; reach < r.reachability.size() && r.reachability[reach].frame <= frame; ++reach)
            writer.AddReachability(frame, r.reachability[reach].value);
        for (; replies < r.webReplies.size() && r.webReplies[replies].frame <= frame; ++replies)
            writer.AddWebReply(frame, r.webReplies[replies].value);
        for (; uses < r.debugUses.size() && r.debugUses[uses].frame <= frame; ++uses)
            writer.AddDebugUse(frame, r.debugUses[uses].value);
        // Frame 0 has events but no state, so there is no digest to look up and no frame to end.
        if (frame == 0) continue;
        // A digest byte can stand in for the hash: EndFrame keeps just the low byte on ordinary
        // frames, so 0xA7 is written back as 0xA7. Frames whose full hash is stored get it below.
        uint64_t hash = frame - 1 < r.digests.size() ? r.digests[frame - 1] : 0;
        // Passes over checkpoints dated before this frame, so the index rests on the next one that
        // could match.
        for (; checkpoint < r.checkpoints.size() && r.checkpoints[checkpoint].frame < frame; ++checkpoint) {
        }
        if (checkpoint < r.checkpoints.size() && r.checkpoints[checkpoint].frame == frame)
            hash = r.checkpoints[checkpoint].hash;
        // The end block stores the hash of the last EndFrame call, so the last frame needs the
        // full final hash here.
        if (frame == r.frameCount && r.finished) hash = r.finalHash;
        writer.EndFrame(frame, hash);
    }
    // An unfinished recording is written without an end block, so it reads back as unfinished.
    return writer.Finish(r.finished);
}

}  // namespace Platform
