// screens-preview as a developer runs it: refusals with a reason and a non-zero exit, a
// help text that lists every option, and a PNG written where asked.

#include <gtest/gtest.h>

#include "platform/render/Texture.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

using TestSupport::ProcessResult;

namespace {

// Puts the program's path in front of the arguments and selects SDL's offscreen video driver, so
// the tests need no display. The list is taken by value because it is changed here.
ProcessResult Preview(std::vector<std::string> args) {
    args.insert(args.begin(), TestSupport::BuiltProgram("screens-preview").string());
    return TestSupport::RunProcess(args, {}, {"SDL_VIDEODRIVER=offscreen"});
}

}  // namespace

TEST(ScreensPreview, BadOptionsAreRefusedWithTheirReason) {
    struct Case {
        std::vector<std::string> args;
        std::string reason;
    };
    // Each reason is a fragment of the message. An option at the end of the line ("--claim-at",
    // "--out") lacks its value, while "-1" is read as a value and refused for being negative.
    const Case cases[] = {
        {{"--at", "abc"}, "--at needs a time in seconds"},
        {{"--at", "-1"}, "--at needs a time in seconds"},
        {{"--claim-at"}, "--claim-at needs a time in seconds"},
        {{"--level", "two"}, "--level needs a whole number"},
        {{"--level", "0"}, "at least 1"},
        {{"--coins", "12x"}, "--coins needs a whole number"},
        {{"--size", "540"}, "--size needs a size like 540x1170"},
        {{"--panel", "shop"}, "--panel is loading, ingame or gameover"},
        {{"--out"}, "--out needs a file name"},
        {{"--frobnicate"}, "unknown option '--frobnicate'"},
    };
    for (const Case& c : cases) {
        const ProcessResult run = Preview(c.args);
        // Exit code 2 stands for a bad command line; a run that starts but cannot write its file
        // ends with 1, as the last test shows.
        EXPECT_EQ(run.exitCode, 2) << c.args[0] << "\n" << run.Output();
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << c.args[0] << ": " << run.err;
    }
}

TEST(ScreensPreview, HelpListsEveryOptionTheProgramTakes) {
    const ProcessResult help = Preview({"--help"});
    ASSERT_EQ(help.exitCode, 0) << help.Output();
    // Compared in both directions below, so an option can neither be missing from the help nor be
    // listed without being accepted.
    const std::set<std::string> listed = TestSupport::OptionsListedIn(help.out);
    // Every option the program accepts has its own line.
    for (const char* option : {"--panel", "--won", "--lost", "--ads", "--level", "--coins", "--reward",
                               "--at", "--claim-at", "--size", "--out", "--help"}) {
        EXPECT_TRUE(listed.count(option)) << option << " is not listed:\n" << help.out;
    }
    // And the program takes every option it lists.
    EXPECT_EQ(TestSupport::OptionsRefused(Preview, listed), std::vector<std::string>{})
        << "listed, yet unknown";
}

TEST(ScreensPreview, WritesThePngOrSaysWhyNot) {
    TestSupport::TempDir dir("screens-preview");
    const auto file = dir / "lost.png";
    const ProcessResult ok = Preview(
        {"--panel", "gameover", "--lost", "--at", "0.5", "--size", "270x585", "--out", file.string()});
    ASSERT_EQ(ok.exitCode, 0) << ok.Output();
    EXPECT_EQ(ok.err, "") << "a good run says only what it wrote, on its output";
    // Loading the file back proves that it is a readable image; its size must be the 270x585 asked
    // for, not a default.
    auto png = Platform::Texture::LoadFile(file);
    ASSERT_TRUE(png.Ok()) << png.ErrorMessage();
    EXPECT_EQ((*png)->Width(), 270);
    EXPECT_EQ((*png)->Height(), 585);

    // The parent folder does not exist, so the options are valid and only the writing can fail.
    const auto unwritable = (dir / "no-such-folder" / "x.png").string();
    const ProcessResult refused = Preview({"--at", "0.1", "--out", unwritable});
    EXPECT_EQ(refused.exitCode, 1) << refused.Output();
    EXPECT_NE(refused.err.find(unwritable), std::string::npos) << refused.err;
}
