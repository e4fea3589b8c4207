#pragma once
// Fakes of the outside SDKs for tests: each records its calls as readable lines into one
// shared journal, and lets the test play the SDK's side (deliver conversion data, finish
// initialization, cover and uncover the game).
//
//     auto journal = std::make_shared<TestSupport::SdkJournal>();
//     TestSupport::FakeSdks sdks = TestSupport::InstallFakeSdks(journal);
//     ... ZepAnalyticsController::Report("Test Event 1", std::nullopt, params) ...
//     EXPECT_EQ(journal->Of("GameAnalytics"), (Lines{"NewDesignEvent(Test Event 1:TestKey1_TestValue1)"}));
//
// Values print as: texts in quotes, numbers in decimal, true/false, none for a missing value.
// The fakes belong to Platform::Sdk::Sdks: a Sdks::Reset() (a relaunch) drops them.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sdk/Sdk.h"

namespace TestSupport {

using Lines = std::vector<std::string>;

struct SdkJournal {
    /// "Sdk.Call(arguments)" in call order.
    Lines calls;
    /// The calls of one SDK without its prefix ("NewDesignEvent(FirstOpen)").
    Lines Of(std::string_view sdk) const;
    size_t Count(std::string_view line) const;
};

class FakeAttribution final : public Platform::Sdk::AttributionSdk {
public:
    explicit FakeAttribution(std::shared_ptr<SdkJournal> journal) : _journal(std::move(journal)) {}
    void SetIsDebug(bool on) override;
    void SetCustomerUserId(const std::string& id) override;
    void SetCollectAndroidId(bool collect) override;
    void InitSdk(const std::string& devKey, const std::string& appId,
                 Platform::Sdk::AttributionListener listener) override;
    void StartSdk() override;
    std::string GetAppsFlyerId() override { return "af-install-1"; }
    void SendEvent(const std::string& name, const std::optional<Platform::Sdk::TextFields>& values) override;

    /// The SDK's side: the listener's conversion-data callback with this text.
    void DeliverConversionData(const std::string& json);
    const Platform::Sdk::AttributionListener& Listener() const { return _listener; }
    /// The developer key initSDK was given (the fake keeps it; the journal does not).
    const std::string& DevKey() const { return _devKey; }

private:
    std::shared_ptr<SdkJournal> _journal;
    Platform::Sdk::AttributionListener _listener;
    std::string _devKey;
};

class FakeSocial final : public Platform::Sdk::SocialSdk {
public:
    explicit FakeSocial(std::shared_ptr<SdkJournal> journal) : _journal(std::move(journal)) {}
    bool IsInitialized() const override { return _initialized; }
    void Init(std::function<void()> onInitComplete, std::function<void(bool)> onHideGame) override;
    void ActivateApp() override;
    void SetAdvertiserTrackingEnabled(bool enabled) override;

    /// The SDK's side: initialization ends (successfully or not) and the completion runs.
    void CompleteInit(bool success);
    /// The SDK's side: its screens cover the game (false) or leave it (true).
    void HideGame(bool isGameShown);
    void SetInitialized(bool initialized) { _initialized = initialized; }

private:
    std::shared_ptr<SdkJournal> _journal;
    bool _initialized = false;
    std::function<void()> _onInitComplete;
    std::function<void(bool)> _onHideGame;
};

/// The installed fakes; valid until the next Sdks::Reset().
struct FakeSdks {
    FakeAttribution* attribution = nullptr;
    FakeSocial* social = nullptr;
};

/// Installs fakes of all four SDKs, recording into `journal`.
FakeSdks InstallFakeSdks(std::shared_ptr<SdkJournal> journal);

}  // namespace TestSupport
