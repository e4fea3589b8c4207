// gameplay-preview as a developer runs it: refusals with a reason, a help text that lists every
// option it takes, and a PNG of a level written where asked.

#include <gtest/gtest.h>

#include "platform/render/Texture.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

using TestSupport::ProcessResult;

namespace {

// The program's path goes in front of the arguments, and SDL's offscreen video driver lets it run
// without a display.
ProcessResult Preview(std::vector<std::string> args) {
    args.insert(args.begin(), TestSupport::BuiltProgram("gameplay-preview").string());
    return TestSupport::RunProcess(args, {}, {"SDL_VIDEODRIVER=offscreen"});
}

}  // namespace

TEST(GameplayPreview, BadOptionsAreRefusedWithTheirReason) {
    struct Case {
        std::vector<std::string> args;
        std::string reason;
    };
    // The cases cover a value just past the range (11 for 0..10), a negative time, a missing
    // value, too few parts in an offset or size, and an option that does not exist.
    const Case cases[] = {
        {{"--legs", "11"}, "--legs needs a level 0..10"},
        {{"--head", "x"}, "--head needs a level 0..10"},
        {{"--at", "-1"}, "--at needs a time in seconds"},
        {{"--distance"}, "--distance needs a distance in metres"},
        {{"--camera", "1,2"}, "--camera needs an offset like 0,3,-5"},
        {{"--size", "540"}, "--size needs a size like 540x1170"},
        {{"--preset", "0"}, "--preset needs a preset number, 1 or more"},
        {{"--frobnicate"}, "unknown option '--frobnicate'"},
    };
    for (const Case& c : cases) {
        const ProcessResult run = Preview(c.args);
        // Exit code 2 means the command line was refused; the last test expects 1 when the options
        // are fine but the level cannot be found.
        EXPECT_EQ(run.exitCode, 2) << c.args[0] << "\n" << run.Output();
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << c.args[0] << ": " << run.err;
    }
}

TEST(GameplayPreview, HelpListsEveryOptionItTakes) {
    const ProcessResult help = Preview({"--help"});
    ASSERT_EQ(help.exitCode, 0) << help.Output();
    const std::set<std::string> listed = TestSupport::OptionsListedIn(help.out);
    // The exact count makes this test fail when an option is added to or dropped from the help, so
    // the number has to change along with it.
    EXPECT_EQ(listed.size(), 16u) << help.out;
    // Preview itself is passed as the runner for the listed options; an empty result means that
    // none of them was refused as unknown.
    EXPECT_EQ(TestSupport::OptionsRefused(Preview, listed), std::vector<std::string>{})
        << "listed, yet unknown";
}

TEST(GameplayPreview, WritesAFrameOfALevelOrSaysWhyNot) {
    TestSupport::TempDir dir("gameplay-preview");
    const auto file = dir / "grown.png";
    const ProcessResult ok =
        Preview({"--level", "1", "--arms", "10", "--at", "0.3", "--size", "270x585", "--out", file.string()});
    ASSERT_EQ(ok.exitCode, 0) << ok.Output();
    EXPECT_EQ(ok.err, "") << "a good run says only what it wrote, on its output";
    // The file is loaded back as a texture, so it must be a readable image and not just exist. Its
    // size must be the requested 270 by 585.
    auto png = Platform::Texture::LoadFile(file);
    ASSERT_TRUE(png.Ok()) << png.ErrorMessage();
    EXPECT_EQ((*png)->Width(), 270);
    EXPECT_EQ((*png)->Height(), 585);

    const ProcessResult missing = Preview({"--level", "Nowhere", "--out", (dir / "x.png").string()});
    EXPECT_EQ(missing.exitCode, 1) << missing.Output();
    // The message must name the resource that was looked for, built from the level's name, so the
    // developer sees what is missing.
    EXPECT_NE(missing.err.find("Levels/Level_Nowhere"), std::string::npos) << missing.err;
}
