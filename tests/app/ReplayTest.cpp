// Recording a run and replaying it, as the launcher does: the real game and bot, headless and
// offscreen, against the development server in-process and then without any server; a
// recording edited by one frame; damaged recordings refused without touching the player's data.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "app/GameSession.h"
#include "platform/replay/Recording.h"
#include "platform/replay/SessionReplayer.h"
#include "tests/app/BotRun.h"
#include "tests/gm/DevServerHelpers.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"
#include "tests/support/WebTestLoop.h"

using namespace Brawnfield::App;
namespace fs = std::filesystem;

namespace {

Options Recorded(const TestSupport::TempDir& dir, const fs::path& file) {
    // The player's data goes into a subfolder, apart from the recording and config files that the
    // tests put in dir itself.
    Options o = TestSupport::HeadlessBotRun(dir / "player", 5);
    o.record = file.string();
    // A small screen: the offscreen replay draws every frame of it.
    o.windowWidth = 270;
    o.windowHeight = 585;
    return o;
}

// Plays `levels` levels with the bot while recording, waiting on the wire like the game's own loop.
std::vector<LevelReport> RecordLevels(const Options& options, int levels) {
    GameSession session(options);
    session.OnLevelReport = nullptr;
    EXPECT_TRUE(session.Boot());
    EXPECT_TRUE(TestSupport::RunUntil(
        session.Engine(), [&] { return session.Reports().size() >= static_cast<size_t>(levels); }, 400.0));
    // One more Tick follows Quit before the recording is finished, and the tests read the file
    // back only after that.
    session.Engine().Quit();
    session.Engine().Tick();
    EXPECT_TRUE(session.FinishRecording());
    return session.Reports();
}

struct Replayed {
    // -1 stays when the session does not boot, which sets it apart from the codes the tests expect
    // of Run: 0 for a clean replay, 3 for a divergence.
    int exitCode = -1;
    std::vector<LevelReport> reports;
    uint64_t framesPlayed = 0, checkpointsMatched = 0;
    std::optional<Platform::ReplayDivergence> divergence;
    fs::path dataDir;
};

Replayed Replay(const fs::path& file, bool offscreen) {
    // No seed, level count or bot options are set: they come from the recording, and the command
    // line refuses them beside --replay.
    Options o;
    o.replay = file.string();
    o.verify = true;
    o.headless = !offscreen;
    o.offscreen = offscreen;
    Replayed out;
    GameSession session(o);
    session.OnLevelReport = nullptr;
    // Replay() is used only past this point, after a successful boot. An ASSERT cannot stand here,
    // as it needs a function that returns void.
    if (!session.Boot()) return out;
    out.exitCode = session.Run();
    // The results are copied out after Run ends, because the session, and with it the temporary
    // data folder, is gone once this function returns.
    out.reports = session.Reports();
    out.framesPlayed = session.Replay()->FramesPlayed();
    out.checkpointsMatched = session.Replay()->CheckpointsMatched();
    out.divergence = session.Replay()->Divergence();
    out.dataDir = session.DataDirectory();
    return out;
}

void ExpectSameLevels(const std::vector<LevelReport>& replayed, const std::vector<LevelReport>& recorded) {
    ASSERT_EQ(replayed.size(), recorded.size());
    for (size_t i = 0; i < replayed.size(); ++i) {
        EXPECT_EQ(replayed[i].name, recorded[i].name);
        EXPECT_EQ(replayed[i].coinsEarned, recorded[i].coinsEarned);
        EXPECT_EQ(replayed[i].currency, recorded[i].currency);
        // Play time is compared exactly, without a tolerance: a replay has to reproduce the same
        // numbers, not come close to them.
        EXPECT_EQ(replayed[i].playSeconds, recorded[i].playSeconds);
    }
}

TEST(Replay, ABotRunOfTwoLevelsAgainstTheDevelopmentServerReplaysWithoutItHeadlessAndOffscreen) {
    TestSupport::TempDir dir("replay-e2e");
    const fs::path file = dir / "run.rec";
    std::vector<LevelReport> recorded;
    size_t reportsStored = 0;
    {
        // Declared before the server, so it is destroyed after it: the server does not lose its
        // folder while it lives.
        TestSupport::TempDir serverDir("replay-e2e-server");
        auto server = DevServer::Start(DevServer::Options(serverDir.Path(), /*https=*/true));
        ASSERT_TRUE(server);
        const fs::path config = dir / "override.json";
        // Written after the server has started, as its address and certificate path are known only
        // then. The stream closes at the end of the statement, before the session reads the file.
        std::ofstream(config) << R"({"gm": {"trackerUrl": ")" << server->BaseUrl()
                              << R"(", "trustedCaFile": ")" << server->CaCertificate().string()
                              << R"(", "gameId": 77, "secretKey": "s3cr3t-k3y"}})";
        Options options = Recorded(dir, file);
        options.configFile = config.string();
        recorded = RecordLevels(options, 2);
        ASSERT_EQ(recorded.size(), 2u);
        reportsStored = static_cast<size_t>(
            DevServer::Number(serverDir / "data" / "reports.sqlite", "SELECT COUNT(*) FROM reports"));
    }  // the server is gone
    EXPECT_GT(reportsStored, 0u);

    auto recording = Platform::ReadRecording(file);
    ASSERT_TRUE(recording) << recording.ErrorMessage();
    EXPECT_GE(recording->webReplies.size(), reportsStored) << "the server's replies are in the recording";
    EXPECT_GT(recording->checkpoints.size(), 40u);
    EXPECT_EQ(recording->start.configOverrides.find("s3cr3t"), std::string::npos) << "no secret is recorded";
    // This shows that overrides were recorded at all; an empty text would pass the check above.
    EXPECT_NE(recording->start.configOverrides.find("trackerUrl"), std::string::npos);
    // The last frame is checked too and adds one unless a checkpoint already falls on it. With 40
    // checkpoints, 2450 frames give 41, as 2450 % 60 is 50, while 2400 frames give 40.
    const uint64_t checkpoints = recording->checkpoints.size() + (recording->frameCount % 60 != 0 ? 1 : 0);

    for (const bool offscreen : {false, true}) {
        SCOPED_TRACE(offscreen ? "offscreen" : "headless");
        const Replayed replay = Replay(file, offscreen);
        EXPECT_EQ(replay.exitCode, 0);
        EXPECT_FALSE(replay.divergence)
            << "diverged at frame " << replay.divergence->frame << ": " << replay.divergence->what;
        EXPECT_EQ(replay.framesPlayed, recording->frameCount);
        EXPECT_EQ(replay.checkpointsMatched, checkpoints) << "every checkpoint and the last frame";
        ExpectSameLevels(replay.reports, recorded);
        // An empty path would also pass the next check, as nothing exists under it.
        EXPECT_FALSE(replay.dataDir.empty());
        EXPECT_FALSE(fs::exists(replay.dataDir)) << "the temporary saved game goes with the replay";
    }
}

TEST(Replay, AnInputEventMovedByOneFrameIsCaughtAtTheCheckpointThatFollowsIt) {
    TestSupport::TempDir dir("replay-moved");
    const fs::path file = dir / "run.rec";
    Options options = Recorded(dir, file);
    options.offline = true;
    ASSERT_EQ(RecordLevels(options, 1).size(), 1u);
    auto recording = Platform::ReadRecording(file);
    ASSERT_TRUE(recording) << recording.ErrorMessage();

    EXPECT_FALSE(Replay(file, false).divergence) << "the recording as made replays";

    // The bot's steering moves halfway through the level, clear of a checkpoint, each delayed by a
    // frame in turn. A delay the game absorbs (the next move carries the finger to the same place
    // before a physics step reads it) changes nothing and replays clean; the first one that
    // changes the run must be caught on its frame and at the checkpoint that follows it, with
    // the one before matching.
    const Platform::Recording original = *recording;
    int tried = 0;
    for (size_t i = 0; i < original.input.size() && tried < 20; ++i) {
        const auto& e = original.input[i];
        // Keeps pointer moves from frame 600 on that lie 3 to 50 frames past a multiple of 60.
        // Frame 725 passes (725 % 60 is 5), 721 and 775 do not (1 and 55). The move, its delay and
        // a divergence up to two frames later thus fall between the same two checkpoints.
        if (e.frame < 600 || e.frame % 60 < 3 || e.frame % 60 > 50 ||
            e.value.type != Platform::QueuedInput::Type::Pointer ||
            e.value.pointer.kind != Platform::PointerInput::Kind::Move)
            continue;
        ++tried;
        const uint64_t moved = e.frame;
        Platform::Recording edited = original;
        edited.input[i].frame += 1;
        // Later events of the old frame must now come before the delayed one, so the list is put
        // back in frame order. A stable sort leaves events of one frame in the order they had.
        std::stable_sort(edited.input.begin(), edited.input.end(),
                         [](const auto& x, const auto& y) { return x.frame < y.frame; });
        const fs::path editedFile = dir / "edited.rec";
        ASSERT_TRUE(Platform::WriteRecording(editedFile, edited));
        const Replayed replay = Replay(editedFile, false);
        // An absorbed delay must still end with exit code 0; then the next move is tried.
        if (!replay.divergence) {
            EXPECT_EQ(replay.exitCode, 0);
            continue;
        }
        SCOPED_TRACE("the move of frame " + std::to_string(moved));
        EXPECT_EQ(replay.exitCode, 3);
        // For a move at frame 725 this is (12 + 1) * 60 = 780, so checkpoint 720 must be the last
        // that matched.
        const uint64_t expected = (moved / 60 + 1) * 60;
        EXPECT_GE(replay.divergence->frame, moved) << "nothing differs before the move";
        EXPECT_LE(replay.divergence->frame, moved + 2);
        EXPECT_EQ(replay.divergence->checkpointFrame, expected);
        EXPECT_EQ(replay.divergence->lastMatchedCheckpoint, expected - 60);
        EXPECT_NE(replay.divergence->recordedHash, replay.divergence->replayedHash);
        // One caught move is enough. Leaving the loop without one, whether after 20 tries or for
        // lack of moves, fails the test.
        return;
    }
    ADD_FAILURE() << "none of " << tried << " delayed moves changed the run";
}

// The launcher itself: a recording it made replays; damaged ones, the player's own folder and a
// folder in use are refused, and nothing lands in the player's data folder or the temporary one.
TEST(Replay, TheLauncherRefusesDamagedRecordingsAndNeverWritesThePlayersData) {
    TestSupport::TempDir dir("replay-launcher");
    // Home and temp lie inside the test's folder, so what the program writes to either can be
    // seen. The player's folder is not created here: its mere existence at the end would mean that
    // a run wrote there.
    const fs::path home = dir / "home";
    const fs::path players = home / ".local" / "share" / "Brawnfield";
    const fs::path temp = dir / "tmp";
    fs::create_directories(home);
    fs::create_directories(temp);
    // No display: a replay without --headless plays headless.
    const std::vector<std::string> env = {"HOME=" + home.string(), "XDG_DATA_HOME", "TMPDIR=" + temp.string(),
                                          "SDL_VIDEODRIVER",       "DISPLAY",       "WAYLAND_DISPLAY"};
    const std::string program = TestSupport::BuiltProgram("brawnfield").string();
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), program);
        return TestSupport::RunProcess(args, dir.Path(), env);
    };

    const fs::path good = dir / "good.rec";
    const auto recorded = run({"--headless", "--autoplay", "--levels", "1", "--offline", "--seed", "3",
                               "--data-dir", (dir / "tester").string(), "--record", good.string()});
    ASSERT_EQ(recorded.exitCode, 0) << recorded.Output();
    const std::string bytes = TestSupport::ReadFileBytes(good);
    ASSERT_GT(bytes.size(), 100u);

    // A bit flipped inside the first frame block's stored bytes (after the start block).
    uint32_t startStored = 0;
    // The length of the first block's stored bytes sits at offset 15: 10 bytes of file header,
    // then 5 into the block's header, lowest byte first. Bytes 2C 01 00 00 give 300. The cast to
    // uint8_t comes first because a signed char above 7F would spread its sign over the higher
    // bits.
    for (int i = 0; i < 4; ++i)
        startStored |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[15 + i])) << (8 * i);
    // Skips the file header (10), the start block's header and bytes (13 + 300), the next block's
    // header (13) and 3 bytes more: 339 in this example.
    const size_t inFrames = 10 + 13 + startStored + 13 + 3;
    ASSERT_LT(inFrames, bytes.size());
    std::string corrupted = bytes;
    // One bit changes and the length does not, so the damage can show only in the content.
    corrupted[inFrames] = static_cast<char>(corrupted[inFrames] ^ 0x10);
    std::string newer = bytes;
    // Byte 8 holds the format number, which the refusal must quote as 9.
    newer[8] = 9;
    const struct {
        const char* name;
        std::string bytes;
        const char* expected;
    } damaged[] = {
        {"truncated", bytes.substr(0, bytes.size() - 7), "truncated"},
        {"cut at a block", bytes.substr(0, bytes.size() / 3), "truncated"},
        {"corrupted", corrupted, "corrupted"},
        {"newer", newer, "made by a newer build (format 9"},
    };
    for (const auto& d : damaged) {
        const fs::path file = dir / (std::string(d.name) + ".rec");
        ASSERT_TRUE(TestSupport::WriteFileBytes(file, d.bytes));
        const auto refused = run({"--replay", file.string(), "--headless", "--verify"});
        EXPECT_EQ(refused.exitCode, 1) << d.name << "\n" << refused.Output();
        EXPECT_NE(refused.err.find("is refused"), std::string::npos) << d.name << "\n" << refused.Output();
        EXPECT_NE(refused.err.find(d.expected), std::string::npos) << d.name << "\n" << refused.Output();
    }

    // A game killed while recording leaves whole blocks without the end: refused, or played as
    // far as it goes when asked.
    size_t lastBlock = 10;
    // Walks from block to block to find where the last one begins. With stored lengths 300, 500
    // and 20 the starts are 10, 323 and 836, and the walk ends at 869; cutting at 836 drops the
    // closing block and leaves the others whole.
    for (size_t at = 10; at + 13 <= bytes.size();) {
        lastBlock = at;
        uint32_t stored = 0;
        for (int i = 0; i < 4; ++i)
            stored |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 5 + i])) << (8 * i);
        at += 13 + stored;
    }
    const fs::path killed = dir / "killed.rec";
    ASSERT_TRUE(TestSupport::WriteFileBytes(killed, bytes.substr(0, lastBlock)));
    const auto unfinished = run({"--replay", killed.string(), "--headless"});
    EXPECT_EQ(unfinished.exitCode, 1) << unfinished.Output();
    EXPECT_NE(unfinished.err.find("--partial replays the"), std::string::npos) << unfinished.Output();
    const auto partial = run({"--replay", killed.string(), "--headless", "--partial", "--verify"});
    EXPECT_EQ(partial.exitCode, 0) << partial.Output();
    EXPECT_EQ(TestSupport::LinesWith(partial.out, "Verified: the state matched").size(), 1u)
        << partial.Output();

    // Both the player's folder itself and a path deep inside it must be refused; neither exists
    // yet.
    for (const fs::path& own : {players, players / "replays" / "one"}) {
        const auto refused = run({"--replay", good.string(), "--headless", "--data-dir", own.string()});
        EXPECT_EQ(refused.exitCode, 1) << refused.Output();
        EXPECT_NE(refused.err.find("never uses the player's own data folder"), std::string::npos)
            << refused.Output();
    }
    fs::create_directories(dir / "busy");
    std::ofstream(dir / "busy" / "keep.txt") << "mine";
    const auto busy = run({"--replay", good.string(), "--headless", "--data-dir", (dir / "busy").string()});
    EXPECT_EQ(busy.exitCode, 1) << busy.Output();
    EXPECT_NE(busy.err.find("is not empty"), std::string::npos) << busy.Output();
    EXPECT_EQ(TestSupport::ReadFileBytes(dir / "busy" / "keep.txt"), "mine");

    const auto replayed =
        run({"--replay", good.string(), "--verify", "--data-dir", (dir / "replay").string()});
    EXPECT_EQ(replayed.exitCode, 0) << replayed.Output();
    EXPECT_EQ(TestSupport::LinesWith(replayed.out, "Verified: the state matched the recording").size(), 1u)
        << replayed.Output();
    EXPECT_EQ(TestSupport::LinesWith(replayed.out, "State hash at frame").size(), 1u) << replayed.Output();
    EXPECT_TRUE(fs::exists(dir / "replay" / "prefs.sqlite")) << "--data-dir keeps the replay's saved game";

    // These two checks stand last because they judge the whole series of runs, the refused ones
    // included.
    EXPECT_FALSE(fs::exists(players)) << "nothing was written to the player's data folder";
    EXPECT_TRUE(fs::is_empty(temp)) << "no temporary folder was left behind";
}

}  // namespace
