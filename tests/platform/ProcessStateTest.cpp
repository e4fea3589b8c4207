#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/core/ProcessState.h"

using namespace Platform;

namespace {

std::vector<std::string>& Ran() {
    static std::vector<std::string> ran;
    return ran;
}

// Registered in an order that matches neither the layers nor the names.
const ProcessReset kEngine{"test reset b", ResetStage::Engine, [] { Ran().push_back("engine b"); }};
const ProcessReset kGameB{"test reset b (game)", ResetStage::Game, [] { Ran().push_back("game b"); }};
const ProcessReset kFoundation{"test reset a", ResetStage::Foundation,
                               [] { Ran().push_back("foundation a"); }};
const ProcessReset kGameA{"test reset a (game)", ResetStage::Game, [] { Ran().push_back("game a"); }};

TEST(ProcessState, ResetsRunFromTheTopLayerDownAndByNameWithinALayer) {
    Ran().clear();
    ResetProcessState();
    EXPECT_EQ(Ran(), (std::vector<std::string>{"game a", "game b", "foundation a", "engine b"}));

    // The engine's own facades registered themselves from their files, after the foundation's.
    const std::vector<std::string> names = ProcessResetNames();
    const auto at = [&](const std::string& name) { return std::find(names.begin(), names.end(), name); };
    ASSERT_NE(at("Prefs"), names.end());
    EXPECT_LT(at("test reset a"), at("Prefs"));
}

}  // namespace
