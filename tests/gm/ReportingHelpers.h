#pragma once
// Small helpers shared by the reporting tests: booting the client, the replies the service
// gives, and reading what the client stored.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/utils/InternetConnectionController.h"
#include "foundation/utils/Value.h"
#include "gm/ZepGm.h"
#include "gm/ZepGmConfig.h"
#include "gm/ZepGmControllerBase.h"
#include "gm/ZepGmPlayerProgress.h"
#include "gm/ZepGmReporting.h"
#include "platform/core/Console.h"
#include "platform/prefs/PreferenceStore.h"
#include "platform/web/WebRequest.h"
#include "tests/support/GmTestWorld.h"

namespace ReportingTesting {

inline constexpr const char* kOk = R"({"ServerReturnCode":0})";

/// A handshake reply for player 4242 with these game settings (and empty remote settings).
inline std::string Handshake(std::string_view gameSettings = R"({"trackProgress":true})") {
    return TestSupport::HandshakeReply(R"("settings":"{}")", gameSettings);
}

/// The facade and the handshake the way the controller starts them, without the controller.
inline void Boot(bool persistentProgress = false, bool legacyMarketing = false, bool initialize = true) {
    ZephyrUtils::InternetConnectionController::Initialize();
    ZephyrGM::ZepGm::Create(
        ZephyrGM::ZepGmGameSettings("local.store.id", legacyMarketing, false, persistentProgress));
    if (initialize) ZephyrGM::ZepGm::Initialize(std::make_shared<ZephyrGM::ZepGmConfig>(77, "s3cr3t-k3y"));
}

inline void Initialize() {
    ZephyrGM::ZepGm::Initialize(std::make_shared<ZephyrGM::ZepGmConfig>(77, "s3cr3t-k3y"));
}

/// The GM controller of the first scene, run until the client and the controller are ready.
inline ZephyrGM::ZepGmController* StartController(TestSupport::GmTestWorld& world) {
    auto* controller = Platform::GameObject::Create("GM")->AddComponent<ZephyrGM::ZepGmController>();
    EXPECT_TRUE(world.RunUntil(
        [] { return ZephyrGM::ZepGm::IsInitialized() && ZephyrGM::ZepGmControllerBase::IsInitialized(); },
        30.0));
    world.RunFor(0.1);  // past the first frame, so pause and focus are forwarded
    return controller;
}

inline ZephyrGM::ZepGmPlayerProgress& Progress() { return *ZephyrGM::ZepGm::PlayerProgress(); }
inline ZephyrGM::ZepGmSessionReporting& Sessions() {
    return ZephyrGM::ZepGm::Reporting()->SessionReporting();
}

inline Platform::PreferenceStore& Store() { return Platform::Prefs::Get(); }
inline std::string Stored(const char* key) { return Store().GetString(key); }

/// Timeouts of the requests that left for a path ending in `endpoint`.
struct RequestLog {
    std::vector<int> timeouts;
    std::vector<double> times;
    void Watch(TestSupport::GmTestWorld& world, std::string endpoint) {
        world.Engine().GetService<Platform::WebService>().RequestStarted.Subscribe(
            [this, &world, endpoint](const Platform::WebRequest& r) {
                if (r.Url().ends_with(endpoint)) {
                    timeouts.push_back(r.Timeout());
                    times.push_back(world.Now());
                }
            });
    }
};

/// The fields of a recorded form, by name, in order.
inline std::vector<std::string> Names(const TestSupport::RecordedRequest& r) { return r.FormNames(); }

inline std::vector<std::string> Framed(std::vector<std::string> fields) {
    std::vector<std::string> all{"clientApiVersion", "secretKey", "gameId"};
    all.insert(all.end(), fields.begin(), fields.end());
    return all;
}

/// A parsed JSON value (null when it is not JSON).
inline ZephyrUtils::Value Json(const std::string& text) {
    return ZephyrUtils::Json::Parse(text).value_or(ZephyrUtils::Value());
}

}  // namespace ReportingTesting
