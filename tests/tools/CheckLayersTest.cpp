// tools/check-layers (CI runs it over the tree) over a small tree with one include of each
// kind it must refuse, beside includes it must let through.

#include <gtest/gtest.h>

#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// BRAWN_SOURCE_DIR is a compile-time macro, so the script is found from whatever folder the test
// is started in.
const fs::path kScript = fs::path(BRAWN_SOURCE_DIR) / "tools" / "check-layers";

// The temporary tree starts empty, so the parent folders come first. A failed ASSERT_TRUE leaves
// only this helper: the failure is recorded, but the calling test goes on.
void Write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(TestSupport::WriteFileBytes(file, text));
}

}  // namespace

// All files go into one tree and the script runs over it once, so the test also shows that one
// refusal does not hide the others.
TEST(CheckLayers, RefusesEveryIncludeThatBreaksTheLayeringAndOnlyThose) {
    TestSupport::TempDir tree("check-layers");
    const char* allowed[][2] = {
        {"platform/render/Gl.cpp", "#include <SDL.h>\n#include <epoxy/gl.h>\n"},
        {"foundation/log/Log.cpp", "#include \"platform/core/Console.h\"\n#include <vector>\n"},
        {"gm/Gm.cpp", "#include \"foundation/log/ZepLog.h\"\n#include <nlohmann/json.hpp>\n"},
        {"screens/Panel.cpp", "#include \"gameplay/data/PlayerData.h\"\n"},  // one library with gameplay
        {"gameplay/Flow.cpp", "#include \"screens/Screens.h\"\n#include \"analytics/A.h\"\n"},
        {"app/Main.cpp", "#include \"platform/core/Engine.h\"\n#include \"Local.h\"\n"},
        {"tests/gm/T.cpp", "#include <sqlite3.h>\n#include \"app/GameSession.h\"\n"},
    };
    const char* refused[][3] = {
        {"gm/Up.h", "#include \"gameplay/level/Level.h\"\n", "gm/Up.h:1:"},
        {"numbers/Beside.cpp", "// a comment\n#include \"gm/ZepGm.h\"\n", "numbers/Beside.cpp:2:"},
        {"foundation/Window.h", "#include <SDL2/SDL.h>\n", "foundation/Window.h:1:"},
        {"gameplay/Net.cpp", "  #  include <curl/curl.h>\n", "gameplay/Net.cpp:1:"},
        {"analytics/Db.cpp", "#include \"sqlite3.h\"\n", "analytics/Db.cpp:1:"},
        {"navigation/Test.cpp", "#include \"tests/support/TempDir.h\"\n", "navigation/Test.cpp:1:"},
        {"platform/Top.cpp", "#include \"app/Options.h\"\n", "platform/Top.cpp:1:"},
    };
    for (const auto& [file, text] : allowed) Write(tree / file, text);
    for (const auto& [file, text, where] : refused) Write(tree / file, text);

    const auto run = TestSupport::RunProcess({kScript.string(), tree.Path().string()});
    EXPECT_EQ(run.exitCode, 1) << run.Output();
    // Exactly one line per bad include: a missing report and a doubled one both fail.
    for (const auto& [file, text, where] : refused)
        EXPECT_EQ(TestSupport::LinesWith(run.err, where).size(), 1u) << where << "\n" << run.err;
    // The path is searched without a line number, so a mention of an allowed file anywhere on
    // stderr fails.
    for (const auto& [file, text] : allowed)
        EXPECT_TRUE(TestSupport::LinesWith(run.err, file).empty()) << file << " is allowed\n" << run.err;
}
