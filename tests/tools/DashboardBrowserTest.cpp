// The development server's dashboard in a real browser (headless Chromium) while the real game
// plays against the server: what the game reports appears on the open page, and a fault
// switched on the page fails the next request.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/support/HeadlessBrowser.h"
#include "tests/support/Process.h"
#include "tests/tools/DevServerFixture.h"

using namespace DevServerTesting;
using nlohmann::json;
using TestSupport::HeadlessBrowser;

namespace {

/// A script that gives the text of every cell of a table's body, row by row.
std::string CellsOf(const std::string& table) {
    return "[...document.querySelectorAll('#" + table +
           " tbody tr')].map((row) => [...row.cells].map((cell) => cell.textContent))";
}

/// A script that is true when a row of `table` has `first` in its first cell and, when given,
/// `text` in cell `column`.
std::string HasRow(const std::string& table, const std::string& first, int column = 0,
                   const std::string& text = "") {
    return CellsOf(table) + ".some((cells) => cells[0] === " + json(first).dump() + " && (cells[" +
           std::to_string(column) + "] || '').includes(" + json(text).dump() + "))";
}

class DashboardInBrowser : public DevServerTest {
protected:
    /// Plays `levels` levels headless with the bot, the game's tracker pointed at this server.
    TestSupport::ProcessResult PlayTheGame(int levels) {
        // Settings the game plays with (the fixture's ask for a newer client than this one).
        WriteText(settingsFile, R"({"gameSettings": {"trackProgress": true}, "settings": {},
                                    "abTest": {"abTestId": 3, "groupCount": 2}})");
        const auto config = temp.Path() / "game-config.json";
        WriteText(config, json{{"gm",
                                {{"trackerUrl", server->BaseUrl()},
                                 {"gameId", kGameId},
                                 {"secretKey", kSecretKey},
                                 {"trustedCaFile", server->CaCertificate().string()}}}}
                              .dump());
        return TestSupport::RunProcess(
            {TestSupport::BuiltProgram("brawnfield").string(), "--headless", "--autoplay", "--levels",
             std::to_string(levels), "--seed", "7", "--data-dir", (temp.Path() / "game").string(), "--config",
             config.string()},
            {}, {}, 120.0);
    }
};

TEST_F(DashboardInBrowser, ShowsTheGameAsItPlaysAndSwitchesAFaultFromThePage) {
    if (HeadlessBrowser::Executable().empty()) {
        if (std::getenv("CI")) FAIL() << "no Chromium on the CI machine: tools/install-deps installs it";
        GTEST_SKIP() << "no Chromium here: tools/install-deps installs it";
    }
    auto launched = HeadlessBrowser::Launch(1400, 1700);
    ASSERT_TRUE(launched) << launched.ErrorMessage();
    HeadlessBrowser& browser = **launched;
    // The server's certificate comes from its own CA, which a developer's browser trusts once
    // ca.pem is imported (or the warning is clicked through).
    ASSERT_TRUE(browser.IgnoreCertificateErrors());
    auto opened = browser.Open(server->BaseUrl() + "/");
    ASSERT_TRUE(opened) << opened.ErrorMessage() << browser.Diagnostics();
    ASSERT_TRUE(browser.WaitFor("document.querySelector('#live').textContent === 'live'"))
        << browser.Diagnostics();
    EXPECT_TRUE(browser.WaitFor(HasRow("players", "nothing yet")));

    // Two levels, so that the first one's time is reported (and answered) while the second plays.
    const auto run = PlayTheGame(2);
    ASSERT_EQ(run.exitCode, 0) << run.Output();
    const auto players = Db("SELECT player_id FROM players");
    ASSERT_EQ(players.size(), 1u) << run.Output();
    const std::string player = players[0][0];

    // The open page shows the player, the session and level 1's row without being reloaded.
    EXPECT_TRUE(browser.WaitFor(HasRow("players", player, 5, "test 3")))
        << browser.Evaluate(CellsOf("players"))->dump();
    EXPECT_TRUE(browser.WaitFor(HasRow("sessions", player, 1, player + "_")))
        << browser.Evaluate(CellsOf("sessions"))->dump();
    ASSERT_TRUE(browser.WaitFor(CellsOf("progress") + ".some((c) => c[0] === '" + player +
                                "' && c[1] === 'L001' && c[2] === 'completed' && c[3] === '1')"))
        << browser.Evaluate(CellsOf("progress"))->dump() << browser.Diagnostics();
    EXPECT_TRUE(browser.WaitFor(HasRow("requests", "1", 2, "POST /initialize")));
    const auto screenshot = temp.Path() / "dashboard.png";
    ASSERT_TRUE(browser.Screenshot(screenshot));
    EXPECT_TRUE(ReadText(screenshot).starts_with("\x89PNG"));
    if (const char* keep = std::getenv("BRAWN_DASHBOARD_SCREENSHOT"); keep && *keep)
        fs::copy_file(screenshot, keep, fs::copy_options::overwrite_existing);

    // A fault chosen and applied with the mouse on the page fails the next request, which the
    // page then shows failing.
    ASSERT_TRUE(
        browser.Evaluate("(() => { const s = document.querySelector('#fault-status'); s.value = '500';"
                         " s.dispatchEvent(new Event('change', {bubbles: true})); return true; })()"));
    ASSERT_TRUE(browser.Click("#fault-apply"));
    ASSERT_TRUE(browser.WaitFor("document.querySelector('#faults-now').textContent === 'on: fail 500'"))
        << browser.Diagnostics();
    EXPECT_EQ(server->Faults().failStatus, 500);
    const HttpReply failed = Post("initialize", Device("another-device"));
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(failed.Json()["ServerReturnCode"], -1);
    EXPECT_TRUE(browser.WaitFor(CellsOf("requests") + "[0][3] === '500 injected'"))
        << browser.Evaluate(CellsOf("requests") + ".slice(0, 3)")->dump();
    ASSERT_TRUE(browser.Click("#fault-clear"));
    for (int i = 0; i < 200 && server->Faults() != GmDevServer::FaultSettings{}; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_EQ(server->Faults(), GmDevServer::FaultSettings{});
    EXPECT_EQ(Post("initialize", Device("another-device")).status, 200);

    // A player's link shows that player's rows only.
    ASSERT_TRUE(browser.WaitFor(CellsOf("players") + ".length === 2"));
    ASSERT_TRUE(browser.Click("#players a.player[href='#player=" + player + "']"));
    EXPECT_TRUE(browser.WaitFor("location.hash === '#player=" + player + "' && " + CellsOf("players") +
                                ".length === 1 && " + CellsOf("requests") + ".every((c) => c[5] === '" +
                                player + "')"))
        << browser.Evaluate(CellsOf("requests"))->dump();

    // With a request's fields open, the page shows the key field but never the key.
    ASSERT_TRUE(browser.Click("#requests tbody tr.request"));
    ASSERT_TRUE(browser.WaitFor("document.querySelector('#requests tr.detail')"));
    const auto page = browser.Evaluate("document.documentElement.outerHTML");
    ASSERT_TRUE(page && page->is_string());
    EXPECT_NE(page->get<std::string>().find("secretKey"), std::string::npos);
    EXPECT_EQ(page->get<std::string>().find(kSecretKey), std::string::npos);
    EXPECT_EQ(browser.Diagnostics().find("exception:"), std::string::npos) << browser.Diagnostics();
}

}  // namespace
