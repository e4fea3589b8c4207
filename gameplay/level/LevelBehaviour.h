#pragma once
// A level: the root component of every level template. Gameplay pieces reach the loaded
// level (and through it the player) with BrawnfieldLevelBehaviour::Instance().

#include <functional>
#include <memory>
#include <string>

#include "platform/core/Event.h"
#include "platform/core/GameObject.h"

namespace Platform {
class Material;
}

namespace Brawnfield {

class PlayerBehaviour;

/// The game's panel content types.
struct GameContentTypes {
    static constexpr const char* GameOverPanel = "GameOverPanel";
    static constexpr const char* InGamePanel = "InGamePanel";
    static constexpr const char* LoadingPanel = "LoadingPanel";
};

class LevelBehaviour : public Platform::Component {
public:
    /// At the start of Initialize.
    static Platform::Event<>& Started();
    /// At once when Complete is called (the player stops on it).
    static Platform::Event<>& CompleteCalled();
    /// After the completion delay, with the result.
    static Platform::Event<bool>& Completed();

    /// Raises Started, puts the level's sky into the scene, then runs `onInitialized`.
    void Initialize(std::function<void()> onInitialized);
    /// The one way a level ends: CompleteCalled now, confetti on success, Completed after
    /// `delayTime` seconds of real time.
    void Complete(bool isSuccess, float delayTime);
    virtual void Dispose() {}

    /// The level's sky material (null keeps the scene's sky).
    const std::shared_ptr<Platform::Material>& Skybox() const { return _skybox; }

    void Fields(Platform::FieldVisitor& f) override;

    /// Clears the static events (a fresh process).
    static void ResetEvents();

protected:
    std::shared_ptr<Platform::Material> _skybox;
};

class BrawnfieldLevelBehaviour : public LevelBehaviour {
public:
    /// The level now loaded (set when its component wakes). Transient.
    static BrawnfieldLevelBehaviour* Instance() { return _instance.Get(); }

    Platform::Ref<PlayerBehaviour> Player;
    bool IsCreativeMode() const { return _isCreativeMode; }
    /// The flag is only ever what the level template holds.
    void SetIsCreativeMode(bool) {}
    bool FirstSectorCreated = false;
    bool IsEndGameStarted = false;

    void Awake() override;
    void Fields(Platform::FieldVisitor& f) override;

private:
    bool _isCreativeMode = false;
    inline static Platform::Ref<BrawnfieldLevelBehaviour> _instance;
};

}  // namespace Brawnfield
