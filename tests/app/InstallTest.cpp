// The installed game: `cmake --install` into a prefix that is then moved, and the Debian
// package unpacked; each tree plays a level headless from wherever it lies, with its own
// resources and fonts, not the source tree's.

#include <gtest/gtest.h>

#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using TestSupport::ProcessResult;
using TestSupport::RunProcess;

namespace {

// Plays level 1 with the program of an installed tree, started from an unrelated folder.
void ExpectTreePlaysALevel(const fs::path& prefix, const fs::path& scratch) {
    const fs::path resources = prefix / "share" / "brawnfield" / "resources";
    EXPECT_TRUE(fs::is_regular_file(resources / "Fonts" / "DejaVuSans.ttf"));
    EXPECT_TRUE(fs::is_regular_file(resources / "Fonts" / "DejaVuSans-Bold.ttf"));
    EXPECT_TRUE(fs::is_regular_file(resources / "Fonts" / "LICENSE"))
        << "the fonts travel with their licence";

    const ProcessResult run =
        RunProcess({(prefix / "bin" / "brawnfield").string(), "--headless", "--autoplay", "--levels", "1",
                    "--offline", "--log-level", "info", "--data-dir", (scratch / "data").string()},
                   scratch);
    ASSERT_EQ(run.exitCode, 0) << run.Output();
    EXPECT_EQ(TestSupport::LinesWith(run.out, "Level 1 (Level_1): ").size(), 1u) << run.out;
    EXPECT_EQ(TestSupport::LinesWith(run.err, "info: Resources: " + resources.string()).size(), 1u)
        << "the resources beside the program, not the source tree's:\n"
        << run.err;
}

}  // namespace

TEST(InstallTree, APrefixMovedElsewhereStillPlays) {
    TestSupport::TempDir dir("install-tree");
    const ProcessResult install = RunProcess(
        {BRAWN_CMAKE_COMMAND, "--install", BRAWN_BINARY_DIR, "--prefix", (dir / "staged").string()});
    ASSERT_EQ(install.exitCode, 0) << install.Output();
    // Nothing in the tree may point back at where it was installed.
    fs::rename(dir / "staged", dir / "moved");
    ExpectTreePlaysALevel(dir / "moved", dir.Path());
}

TEST(InstallTree, TheDebianPackageUnpacksToATreeThatPlays) {
    const fs::path dpkgDeb = "/usr/bin/dpkg-deb";
    if (!fs::exists(dpkgDeb)) GTEST_SKIP() << "no dpkg-deb here";
    TestSupport::TempDir dir("install-deb");
    const ProcessResult pack =
        RunProcess({BRAWN_CPACK_COMMAND, "--config", fs::path(BRAWN_BINARY_DIR) / "CPackConfig.cmake", "-B",
                    dir / "out"},
                   {}, {}, 300.0);
    ASSERT_EQ(pack.exitCode, 0) << pack.Output();
    fs::path package;
    for (const auto& entry : fs::directory_iterator(dir / "out"))
        if (entry.path().extension() == ".deb") package = entry.path();
    ASSERT_FALSE(package.empty()) << pack.out;

    const ProcessResult depends = RunProcess({dpkgDeb, "--field", package, "Depends"});
    EXPECT_NE(depends.out.find("libsdl2"), std::string::npos)
        << "dependencies come from the libraries: " << depends.out;

    ASSERT_EQ(RunProcess({dpkgDeb, "-x", package, dir / "root"}).exitCode, 0);
    ExpectTreePlaysALevel(dir / "root" / "usr", dir.Path());
}
