#include <gtest/gtest.h>

#include "app/Options.h"

using namespace Brawnfield::App;

TEST(LauncherOptions, ParsesAndRefuses) {
    auto ok = ParseOptions(
        {"--headless", "--levels", "3", "--seed", "42", "--data-dir", "/tmp/x", "--screenshot", "a.png"});
    ASSERT_TRUE(ok.options) << ok.error;
    EXPECT_TRUE(ok.options->headless);
    EXPECT_EQ(ok.options->levels, 3);
    EXPECT_EQ(ok.options->seed, 42u);
    EXPECT_EQ(ok.options->dataDir, "/tmp/x");
    EXPECT_EQ(ok.options->frames, 1) << "a screenshot without --frames captures the first frame";
    for (const auto& bad : std::vector<std::vector<std::string>>{
             {"--levels"}, {"--levels", "-1"}, {"--frames", "x"}, {"--nope"}, {"--config"}}) {
        EXPECT_FALSE(ParseOptions(bad).options) << bad[0];
    }
    EXPECT_NE(UsageText().find("--offline"), std::string::npos);
}
