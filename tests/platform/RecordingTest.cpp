// The recording file: everything a run can hold comes back as it went in, a damaged or
// foreign file is refused with the reason, and the start state restores into a fresh store.

#include "platform/replay/Recording.h"

#include <gtest/gtest.h>

#include <bit>

#include "platform/core/Console.h"
#include "platform/core/GameObject.h"
#include "platform/replay/StartState.h"
#include "tests/support/RecordingBlock.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestWebServer.h"
#include "tests/support/WebTestLoop.h"

using namespace Platform;
using TestSupport::ReadFileBytes;
using TestSupport::WriteFileBytes;

namespace {

// Only the type and the pointer part are set. The key, button and down fields stay as QueuedInput
// starts them, and ExpectSame compares those too, so they must come back from the file unchanged.
QueuedInput Pointer(PointerInput::Kind kind, int id, float x, float y) {
    QueuedInput e;
    e.type = QueuedInput::Type::Pointer;
    e.pointer = {kind, id, {x, y}};
    return e;
}

// Leaves the pointer part as QueuedInput starts it. A press and its release are two separate
// events that differ in down.
QueuedInput Key(KeyCode key, bool down) {
    QueuedInput e;
    e.type = QueuedInput::Type::Key;
    e.key = key;
    e.down = down;
    return e;
}

// 130 frames (three blocks, the last one short) with every kind of event, frame 0 included.
Recording SampleRecording() {
    Recording r;
    r.start.revision = "0123456789ab-modified";
    r.start.seed = 0xfedcba9876543210ull;
    r.start.utcStartMicros = -5;  // signed: before 1970 still round-trips
    r.start.autoplay = true;
    r.start.botSkill = 0.75f;
    r.start.deviceId = "0123456789abcdef0123456789abcdef";
    r.start.scene = "Scenes/Main";
    r.start.configOverrides = R"({"gm":{"gameId":77}})";
    // The length is given because the text holds a zero byte: 7 characters of JSON, the zero and
    // 0xff make 9. Built from the bare literal, the string would stop after 7 and no longer prove
    // that file contents are kept as raw bytes.
    r.start.files = {{"attribution.json", std::string("{\"a\":1}\0\xff", 9)}};
    // One value of each kind at an awkward edge. The lowest int is written as a subtraction
    // because 2147483648 does not fit an int before the minus applies. The float travels as its
    // bits, since -0.0f equals 0.0f in a plain comparison and a lost sign would go unnoticed.
    r.start.preferences = {
        {"CurrencyAmount", PrefType::Int, true, -2147483647 - 1, {}},
        {"Ratio", PrefType::Float, false, std::bit_cast<uint32_t>(-0.0f), {}},
        {"Ticks", PrefType::Long, true, INT64_MIN, {}},
        {"Vibration", PrefType::Bool, false, 1, {}},
        {"Name", PrefType::String, true, 0, std::string("a\0b", 3)},
    };
    // Blocks hold 60 frames, so 130 frames split into 1 to 60, 61 to 120 and a short last block of
    // 121 to 130.
    r.frameCount = 130;
    // One byte for each frame, with frame f at index f - 1. The cast keeps the low 8 bits: frame 7
    // gives 259, stored as 3.
    for (uint64_t f = 1; f <= r.frameCount; ++f) r.digests.push_back(static_cast<uint8_t>(f * 37));
    // A checkpoint's lowest byte is the digest of its own frame, which keeps the sample
    // consistent. Frame 60 is digests[59], 60 * 37 = 2220, low byte 0xac, so the first hash ends
    // in ac.
    r.checkpoints = {{60, 0x1111111111111100ull | r.digests[59]},
                     {120, 0x2222222222222200ull | r.digests[119]}};
    // The last frame follows the same rule as the checkpoints: 130 * 37 = 4810, whose low byte is
    // 0xca.
    r.finalHash = 0x3333333333333300ull | r.digests[129];
    r.frameLengths = {{1, 1.0 / 60.0}, {2, 0.016667}, {90, 0.25}};  // exact bits, whole µs, whole µs
    // Events sit on the first frame of a block (1 and 61) and on the very last frame (130), where
    // an error in splitting the run would show. Frames 1 and 61 carry two events each, so the
    // order within a frame has to survive as well. The negative id and the far-off position check
    // that neither is clamped.
    r.input = {{1, Pointer(PointerInput::Kind::Down, 0, 270.0f, 351.0f)},
               {1, Pointer(PointerInput::Kind::Move, 0, 270.5f, 351.0f)},
               {61, Pointer(PointerInput::Kind::Cancel, -1, -3.0f, 1e9f)},
               {61, Key(KeyCode::F1, true)},
               {130, Key(KeyCode::F1, false)}};
    QueuedInput hover;
    hover.type = QueuedInput::Type::Hover;
    hover.pointer = {PointerInput::Kind::Move, MousePointerId, {5.0f, 6.0f}};
    r.input.push_back({130, hover});
    QueuedInput button;
    button.type = QueuedInput::Type::Button;
    button.button = 2;
    button.down = true;
    r.input.push_back({130, button});
    // Frame 0 comes before the first frame that ends, so this entry has to be kept even though no
    // digest belongs to it.
    r.screens = {{0, {540, 1170, 160.0f}}, {75, {1080, 2340, 320.5f}}};
    r.pointerCaptures = {{3, true}, {4, false}};
    // Two events share frame 10, and the comparison goes by index, so focus must still come before
    // pause after reading.
    r.applicationEvents = {{10, {ApplicationEventKind::Focus, false}},
                           {10, {ApplicationEventKind::Pause, true}},
                           {130, {ApplicationEventKind::Quit, false}}};
    r.reachability = {{0, NetworkReachability::ReachableViaLocalAreaNetwork},
                      {59, NetworkReachability::NotReachable}};
    // The second reply failed with status 0 yet has a body. Its 3000 equal bytes also matter for
    // the size limit in the round-trip test: a file under 800 bytes can hold them only compressed.
    r.webReplies = {
        {7,
         {1, "https://127.0.0.1:8443/initialize", WebResult::Success, 200, "", R"({"ServerReturnCode":0})"}},
        {8,
         {2, "https://127.0.0.1:8443/updateSession", WebResult::ConnectionError, 0, "Failed to connect",
          std::string(3000, '\x01')}}};
    // Covers a negative value and empty strings, which must not be dropped or shift the fields
    // after them.
    r.debugUses = {{20, {DebugOptionUse::Kind::Press, "Currency", "Add 1000", 0}},
                   {21, {DebugOptionUse::Kind::SetInt, "Level", "Player level", -7}},
                   {22, {DebugOptionUse::Kind::Close, "", "", 0}}};
    return r;
}

// Compares two lists entry by entry, taking the value test from the caller. Order counts: the same
// entries in another order fail.
template <class T, class Same>
void ExpectSameList(const std::vector<AtFrame<T>>& a, const std::vector<AtFrame<T>>& b, Same same,
                    const char* what) {
    // A fatal check leaves this helper alone, so the loop never indexes past the shorter list
    // while ExpectSame still goes on to the next list.
    ASSERT_EQ(a.size(), b.size()) << what;
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].frame, b[i].frame) << what << " " << i;
        EXPECT_TRUE(same(a[i].value, b[i].value)) << what << " " << i;
    }
}

// Compares the contents of two recordings but not the finished flag, which the tests check
// themselves. A field added to Recording needs a line here, or the round trip will not notice its
// loss.
void ExpectSame(const Recording& a, const Recording& b) {
    EXPECT_EQ(a.start, b.start);
    EXPECT_EQ(a.frameCount, b.frameCount);
    EXPECT_EQ(a.finalHash, b.finalHash);
    EXPECT_EQ(a.digests, b.digests);
    // Stops the whole comparison on a mismatch, because the loop below indexes both lists by the
    // first one's size.
    ASSERT_EQ(a.checkpoints.size(), b.checkpoints.size());
    for (size_t i = 0; i < a.checkpoints.size(); ++i) {
        EXPECT_EQ(a.checkpoints[i].frame, b.checkpoints[i].frame);
        EXPECT_EQ(a.checkpoints[i].hash, b.checkpoints[i].hash);
    }
    // Compares bits rather than values, so a frame length that was rounded on its way through the
    // file fails even in its last bit.
    ExpectSameList(
        a.frameLengths, b.frameLengths,
        [](double x, double y) { return std::bit_cast<uint64_t>(x) == std::bit_cast<uint64_t>(y); },
        "frame length");
    // Names each field instead of the one the event type uses, so a reader that leaves stray
    // values in the unused fields is caught too.
    ExpectSameList(
        a.input, b.input,
        [](const QueuedInput& x, const QueuedInput& y) {
            return x.type == y.type && x.pointer.kind == y.pointer.kind &&
                   x.pointer.pointerId == y.pointer.pointerId && x.pointer.position == y.pointer.position &&
                   x.key == y.key && x.button == y.button && x.down == y.down;
        },
        "input");
    ExpectSameList(a.screens, b.screens, std::equal_to<>(), "screen");
    ExpectSameList(a.pointerCaptures, b.pointerCaptures, std::equal_to<>(), "capture");
    ExpectSameList(
        a.applicationEvents, b.applicationEvents,
        [](const ApplicationEvent& x, const ApplicationEvent& y) {
            return x.kind == y.kind && x.value == y.value;
        },
        "application event");
    ExpectSameList(a.reachability, b.reachability, std::equal_to<>(), "reachability");
    ExpectSameList(
        a.webReplies, b.webReplies,
        [](const WebReply& x, const WebReply& y) {
            return x.serial == y.serial && x.url == y.url && x.result == y.result && x.status == y.status &&
                   x.error == y.error && x.text == y.text;
        },
        "web reply");
    ExpectSameList(
        a.debugUses, b.debugUses,
        [](const DebugOptionUse& x, const DebugOptionUse& y) {
            return x.kind == y.kind && x.category == y.category && x.name == y.name && x.value == y.value;
        },
        "debug use");
}

// Where each block begins: after the 10-byte head, each is a 13-byte header and its stored bytes.
std::vector<size_t> BlockStarts(const std::string& file) {
    // Needs an intact file: it follows the stored sizes without checking them against the file's
    // length. The loop condition makes sure that a full header is there before its bytes are read.
    std::vector<size_t> starts;
    for (size_t at = 10; at + 13 <= file.size();) {
        starts.push_back(at);
        uint32_t stored = 0;
        // The stored size is four bytes at offset 5 of the header, lowest byte first: 2c 01 00 00
        // is 0x12c, or 300. The inner cast to uint8_t keeps a byte of 0x80 or more from turning
        // negative and filling the upper bits.
        for (int i = 0; i < 4; ++i)
            stored |= static_cast<uint32_t>(static_cast<uint8_t>(file[at + 5 + i])) << (8 * i);
        // Steps over the header and its stored bytes: a block at 10 with 300 stored bytes puts the
        // next one at 323.
        at += 13 + stored;
    }
    return starts;
}

// Gives each test a folder of its own and a path in it. _dir has to be declared before _file,
// because members are initialized in that order and _file is built from _dir.
class RecordingFile : public ::testing::Test {
protected:
    TestSupport::TempDir _dir{"recording"};
    std::filesystem::path _file = _dir / "run.rec";
};

TEST_F(RecordingFile, EverythingARunHoldsComesBackAsItWentIn) {
    const Recording written = SampleRecording();
    ASSERT_TRUE(WriteRecording(_file, written));
    auto read = ReadRecording(_file);
    ASSERT_TRUE(read) << read.ErrorMessage();
    // ExpectSame leaves this flag out; it tells a recording with an end block from one that was
    // cut off.
    EXPECT_TRUE(read->finished);
    ExpectSame(written, *read);
    // Frame lengths of whole microseconds take a few bytes, not a double each.
    EXPECT_LT(ReadFileBytes(_file).size(), 800u);
}

TEST_F(RecordingFile, DamagedForeignOrNewerFilesAreRefusedWithTheReason) {
    ASSERT_TRUE(WriteRecording(_file, SampleRecording()));
    const std::string good = ReadFileBytes(_file);
    const std::vector<size_t> blocks = BlockStarts(good);
    // The cases below index into this list and take its last entry as the end block, so a
    // different block count has to stop the test here.
    ASSERT_EQ(blocks.size(), 5u) << "start, three frame blocks, end";
    std::string newer = good;
    // The format version is two bytes at offset 8, lowest first, so this turns version 1 into 2.
    newer[8] = 2;
    std::string flipped = good;
    // The first frame block starts at blocks[1]. Skipping its 13-byte header and five more lands
    // on a stored byte, so the damage is in the data and not in a size.
    const size_t inFrames = blocks[1] + 13 + 5;
    // The exclusive or changes exactly one bit, whatever the byte was.
    flipped[inFrames] = static_cast<char>(flipped[inFrames] ^ 0x40);
    std::string lengthLie = good;
    lengthLie[10 + 1] = '\x7f';  // the start block's raw size
    // A few stored bytes that claim 256 MiB: the reader allocated the claim before inflating.
    std::string bigClaim = good;
    // Lowest byte first, these four bytes read 0x0fffffff, one less than 256 MiB. The length
    // argument makes the replacement exactly as long as the field it overwrites, so nothing after
    // it moves.
    bigClaim.replace(10 + 1, 4, std::string("\xff\xff\xff\x0f", 4));
    // No frame ended, yet the end names a state hash: it read, and wrote back as another file.
    const std::string hashOfNothing =
        good.substr(0, blocks[1]) + TestSupport::RecordingBlock('E', std::string("\0\x01\0\0\0\0\0\0\0", 9));

    // Each case pairs the bytes of a file with a piece of the message it must give. A piece is
    // enough, so the wording around it may change.
    const struct {
        const char* name;
        std::string bytes;
        const char* expected;
    } cases[] = {
        {"empty", "", "not a recording of this game"},
        {"another file", "PK\x03\x04 a zip file, not a recording", "not a recording of this game"},
        {"a newer format", newer, "made by a newer build (format 2; this build reads format 1)"},
        {"format 0", good.substr(0, 8) + std::string("\0\0", 2) + good.substr(10), "format version 0"},
        {"cut in the header", good.substr(0, 9), "not a recording of this game"},
        {"cut before any block", good.substr(0, 10), "no start block"},
        {"cut in a block header", good.substr(0, 16), "the file is truncated"},
        {"cut in a block", good.substr(0, good.size() / 2), "the file is truncated"},
        {"cut before the end block", good.substr(0, blocks.back()), "without its end: the file is truncated"},
        {"a flipped bit", flipped, "the file is corrupted"},
        {"a size that lies", lengthLie, "the file is corrupted"},
        {"a size its stored bytes cannot hold", bigClaim, "stored bytes can hold: the file is corrupted"},
        {"bytes after the end", good + "x", "bytes follow its end block"},
        {"a hash of no frame", hashOfNothing, "a state hash though no frame ended"},
    };
    // The cases reuse one path, and each write has to replace the one before it. The case name is
    // printed with a failure, since the line number is the same for all of them.
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteFileBytes(_file, c.bytes));
        auto read = ReadRecording(_file);
        EXPECT_FALSE(read) << c.name;
        EXPECT_NE(read.ErrorMessage().find(c.expected), std::string::npos)
            << c.name << ": " << read.ErrorMessage();
    }
}

TEST_F(RecordingFile, ADataFileNameThatLeavesItsFolderIsRefused) {
    // A parent folder, an absolute path, a subfolder, the parent alone and an empty name.
    // "sub/file" stays below its folder and is refused as well: the rule is a plain name, not
    // merely a path that stays inside.
    for (const char* name : {"../prefs.sqlite", "/etc/passwd", "sub/file", "..", ""}) {
        Recording r = SampleRecording();
        r.start.files = {{name, "x"}};
        // Writing succeeds on purpose. The name is checked on reading, which is where a file from
        // elsewhere would come in.
        ASSERT_TRUE(WriteRecording(_file, r));
        auto read = ReadRecording(_file);
        EXPECT_FALSE(read) << name;
        EXPECT_NE(read.ErrorMessage().find("not a plain file name"), std::string::npos)
            << read.ErrorMessage();
    }
}

// A recording whose game died stops at its last whole block: refused unless asked for, then
// played as far as it goes. Blocks reach the disk as they are written.
TEST_F(RecordingFile, AWriterCutOffAfterABlockLeavesAFileThatReplaysAsFarAsItGoes) {
    // Only the start state of the sample is used; frames and input come from the loop below.
    auto writer = RecordingWriter::Create(_file, SampleRecording().start);
    ASSERT_TRUE(writer);
    // 70 frames fill one block of 60 and leave 10 waiting in the writer. Key A goes down on odd
    // frames and up on even ones, one event a frame, so the event count equals the number of
    // frames kept.
    for (uint64_t frame = 1; frame <= 70; ++frame) {
        (*writer)->AddInput(frame, Key(KeyCode::A, frame % 2 == 1));
        (*writer)->EndFrame(frame, 0xabc00 + frame);
    }
    const std::string cut = ReadFileBytes(_file);    // as a crash would leave it
    (*writer)->AddInput(71, Key(KeyCode::B, true));  // frame 71 never ends: its input goes
    // Finishing writes the 10 waiting frames as a short block and then the end block, which is
    // what the copy taken above lacks.
    ASSERT_TRUE((*writer)->Finish());

    ASSERT_TRUE(WriteFileBytes(_dir / "cut.rec", cut));
    EXPECT_FALSE(ReadRecording(_dir / "cut.rec"));
    // The second argument asks for an unfinished recording; without it the same file was just
    // refused.
    auto partial = ReadRecording(_dir / "cut.rec", true);
    ASSERT_TRUE(partial) << partial.ErrorMessage();
    EXPECT_FALSE(partial->finished);
    EXPECT_EQ(partial->frameCount, 60u);
    // With no end block to name a final hash, the last frame that was kept supplies it: frame 60,
    // whose hash is 0xabc00 + 60.
    EXPECT_EQ(partial->finalHash, 0xabc00u + 60);
    EXPECT_EQ(partial->input.size(), 60u);

    auto whole = ReadRecording(_file);
    ASSERT_TRUE(whole) << whole.ErrorMessage();
    EXPECT_EQ(whole->frameCount, 70u);
    EXPECT_EQ(whole->finalHash, 0xabc00u + 70);
    EXPECT_EQ(whole->input.size(), 70u);
    // The last event is frame 70's A. A B here would mean that the input of the frame that never
    // ended got into the file.
    EXPECT_EQ(whole->input.back().value.key, KeyCode::A);
}

// --- Start state --------------------------------------------------------------------------------

TEST(StartState, PreferencesComeBackUnderANewSecretAndATamperedOneStaysUnverified) {
    TestSupport::TempDir dir("start-state");
    // Declared outside the block so that the values outlive the first store, which is closed
    // before the second one opens.
    std::vector<PreferenceValue> captured;
    {
        auto store = PreferenceStore::Open(dir / "player.sqlite");
        ProtectedPreferences checks(*store, dir / "player.key");
        checks.SetInt("CurrencyAmount", 373);
        checks.SetString("Name", "Ada");
        checks.SetInt("PlayerLevel", 3);
        store->SetInt("PlayerLevel", 99);  // edited by hand: its check no longer holds
        store->SetFloat("Volume", 0.25f);
        captured = CapturePreferences(*store, &checks);
    }
    // The four keys set above and nothing more, so whatever the checks keep beside them must not
    // show up as a preference.
    ASSERT_EQ(captured.size(), 4u);
    EXPECT_EQ(captured[0].key, "CurrencyAmount") << "in key order";
    EXPECT_TRUE(captured[0].isProtected);
    EXPECT_FALSE(captured[2].isProtected) << captured[2].key;

    // A second store with another key file, so protected values can verify here only if restoring
    // them makes new checks.
    auto store = PreferenceStore::Open(dir / "replay.sqlite");
    ProtectedPreferences checks(*store, dir / "replay.key");
    RestorePreferences(captured, *store, checks);
    EXPECT_EQ(checks.GetInt("CurrencyAmount"), 373);
    EXPECT_EQ(checks.GetString("Name"), "Ada");
    EXPECT_FLOAT_EQ(store->GetFloat("Volume"), 0.25f);
    EXPECT_EQ(store->GetInt("PlayerLevel"), 99);
    EXPECT_FALSE(checks.Verifies("PlayerLevel")) << "the edited value reads as missing, as it did";
    // Capturing again gives the same list, including which values were protected. The hand-edited
    // one has therefore not gained a valid check by being restored.
    EXPECT_EQ(CapturePreferences(*store, &checks), captured);
}

TEST(StartState, TheConfigurationLeavesItsSecretsOut) {
    // Removed are the names with "secret" in upper or lower case, plus devKey and gameKey.
    // "keyboard" stays although it starts with "key". An object that loses its entries remains as
    // {}, and the keys come out sorted without spaces, so the result can be compared as text.
    EXPECT_EQ(ConfigWithoutSecrets(R"({"gm": {"trackerUrl": "https://x", "secretKey": "s", "gameId": 7},
                                       "sdk": {"appsFlyer": {"devKey": "d", "desktopAttributionFile": "a.json"},
                                               "gameAnalytics": {"gameKey": "g", "SecretKey": "t"}},
                                       "mySecretThing": 1, "keyboard": true})"),
              R"({"gm":{"gameId":7,"trackerUrl":"https://x"},"keyboard":true,)"
              R"("sdk":{"appsFlyer":{"desktopAttributionFile":"a.json"},"gameAnalytics":{}}})");
    EXPECT_EQ(ConfigWithoutSecrets(""), "");
    LogCapture log;
    // Valid JSON whose top level is not an object has no named settings to keep, so the result is
    // empty.
    EXPECT_EQ(ConfigWithoutSecrets("[1, 2]"), "");
}

// --- The wire --------------------------------------------------------------------------------------

struct Host : Component {};

// Takes the pointer by value so that the coroutine's own frame holds the request while it waits. A
// reference could dangle once the caller's expression ends.
Routine Post(std::shared_ptr<WebRequest> request) {
    Platform::WaitInstruction transfer = request->Send();
    co_yield transfer;
}

// What came off the wire in one run is what the next run gets, on the same frame, without a
// byte sent.
TEST(RecordedWire, RepliesComeBackOnTheirFramesAndNothingIsSent) {
    TestSupport::TestWebServer server;
    server.Reply("/a", {.status = 200, .body = "first"});
    server.Reply("/b", {.status = 503, .body = "busy"});
    // Outlives the first engine: filled by its observer, then played into the second one.
    std::vector<AtFrame<WebReply>> wire;
    {
        Engine engine;
        engine.GetService<WebService>().SetReplyObserver([&](const WebReply& reply) {
            // Tags the reply with the frame it arrived in, which the second half uses as its
            // delivery time.
            wire.push_back({engine.FrameCount(), reply});
        });
        auto a = WebRequest::Post(server.BaseUrl() + "/a", {});
        auto b = WebRequest::Post(server.BaseUrl() + "/b", {});
        GameObject* host = GameObject::Create("host");
        host->AddComponent<Host>()->StartRoutine(Post(a));
        host->GetComponent<Host>()->StartRoutine(Post(b));
        ASSERT_TRUE(TestSupport::RunUntil(
            engine, [&] { return a->IsDone() && b->IsDone(); }, 60.0));
    }
    ASSERT_EQ(wire.size(), 2u);  // in the order they ended, which the wire decides
    // Either reply may end first, so the one for /b is looked up by its URL instead of its
    // position.
    const WebReply& busy = wire[0].value.url.ends_with("/b") ? wire[0].value : wire[1].value;
    EXPECT_EQ(busy.serial, 2u) << "numbered in the order they left";
    EXPECT_EQ(busy.status, 503);
    EXPECT_EQ(busy.text, "busy");
    // Taken after the recorded run and before the replay, so that any request sent during the
    // replay raises the count.
    const size_t sent = server.Requests("/a").size() + server.Requests("/b").size();

    Engine engine;
    WebService& web = engine.GetService<WebService>();
    size_t next = 0;
    bool allDelivered = true;
    // Hands over each reply once its frame has come. The position in next is kept between calls,
    // so none is delivered twice, and the list is already in frame order because the observer
    // appended to it as frames passed.
    web.ReplaceWire([&](WebService& service) {
        for (; next < wire.size() && wire[next].frame <= engine.FrameCount(); ++next)
            allDelivered = service.Deliver(wire[next].value) && allDelivered;
    });
    // Created and started in the same order as in the recorded run, since replies are matched by
    // the serial number as well as the URL.
    auto a = WebRequest::Post(server.BaseUrl() + "/a", {});
    auto b = WebRequest::Post(server.BaseUrl() + "/b", {});
    GameObject* host = GameObject::Create("host");
    host->AddComponent<Host>()->StartRoutine(Post(a));
    host->GetComponent<Host>()->StartRoutine(Post(b));
    auto frameOf = [&](std::string_view path) {
        return wire[0].value.url.ends_with(path) ? wire[0].frame : wire[1].frame;
    };
    const uint64_t aAt = frameOf("/a"), bAt = frameOf("/b");
    while (engine.FrameCount() < std::max(aAt, bAt)) {
        engine.Tick();
        // Checks both directions each frame, so a reply that is early fails as surely as a late
        // one. With /a on frame 3 and /b on 5, frame 4 must show a done and b not.
        EXPECT_EQ(a->IsDone(), engine.FrameCount() >= aAt) << "frame " << engine.FrameCount();
        EXPECT_EQ(b->IsDone(), engine.FrameCount() >= bAt) << "frame " << engine.FrameCount();
    }
    EXPECT_TRUE(allDelivered);
    EXPECT_EQ(a->Text(), "first");
    // The exchange itself worked, but status 503 makes the result an error, as it would straight
    // from the server.
    EXPECT_EQ(b->Result(), WebResult::ProtocolError);
    EXPECT_EQ(b->ResponseCode(), 503);
    EXPECT_EQ(server.Requests("/a").size() + server.Requests("/b").size(), sent)
        << "nothing reached the server";

    // A reply for a request the game did not send (or sent elsewhere) is not taken.
    WebReply stray = wire[0].value;
    stray.url = server.BaseUrl() + "/a";
    stray.serial = 1;
    EXPECT_FALSE(web.Deliver(stray)) << "request 1 is done already";
    auto c = WebRequest::Post(server.BaseUrl() + "/c", {});
    host->GetComponent<Host>()->StartRoutine(Post(c));
    // The request needs to be on its way before a reply can be tried on it. The replaced wire has
    // nothing left to deliver, so c stays open.
    engine.RunFrames(2);
    // Now the serial matches an open request and only the URL differs, which shows that the serial
    // alone is not enough.
    stray.serial = c->Serial();
    EXPECT_FALSE(web.Deliver(stray)) << "the recorded URL is another one";
    EXPECT_FALSE(c->IsDone());
}

}  // namespace
