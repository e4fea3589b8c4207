#pragma once
// Creative mode's environment presets: the looks a creative level (one whose template sets
// "_isCreativeMode") can be filmed in. A preset says whether the buildings, the sea and the fog
// are there and how they, the buildings' ground and the sky look.
//
// When presets apply (our choice; nothing in the game flow applies one): the preset at
// `_presetIndex` when the controller starts, and the next one (UpdateIndex, wrapping) each time
// `_presetKeyCode` goes down, F2 by default (F1 opens the debug panel). The level's default
// environment (its grass and trees) shows whenever the preset has no sea: the sea stands in for
// the land around the road. The scene's fog and sky are put back as they were when the controller
// goes with its level.
//
// Template fields: "_presetList" (presets, below), "_sea", "_buildings", "_insideBuildings",
// "_buildingsGround" (an object with a SpriteRenderer), "_defaultEnvironment" (object paths),
// "_presetKeyCode" (a key name, "F2"), "_presetIndex".

#include <memory>
#include <string>
#include <vector>

#include "platform/core/GameObject.h"
#include "platform/core/Math.h"
#include "platform/core/Template.h"
#include "platform/input/Input.h"

namespace Platform {
class Material;
}

namespace Brawnfield {

/// One look of the creative environment. Template fields are the members' names, materials as
/// material objects or paths, colours as "#RRGGBB"; "Name" is shown when it is applied.
struct CreativePreset {
    std::string Name;
    std::shared_ptr<Platform::Material> _skyboxMaterial;
    std::shared_ptr<Platform::Material> _seaMaterial;
    std::shared_ptr<Platform::Material> _buildingMaterial;
    Platform::Color _buildingsGroundColor{1.0f, 1.0f, 1.0f, 1.0f};
    /// Carried for the platform's look; the road keeps its own materials (SetPlatformMaterials).
    std::shared_ptr<Platform::Material> _platformStripes1, _platformStripes2;
    std::shared_ptr<Platform::Material> _platformSides1, _platformSides2;
    Platform::Color _fogColor{0.5f, 0.5f, 0.5f, 1.0f};
    bool _hasBuildings = false;
    bool _hasSea = false;
    bool _hasFog = false;

    void Fields(Platform::FieldVisitor& f);
    friend bool operator==(const CreativePreset&, const CreativePreset&) = default;
};

class CreativeController : public Platform::Component {
public:
    /// index + 1, back to 0 when it reaches `listCount`.
    static void UpdateIndex(int& index, int listCount);

    /// Applies preset `index` of the list (buildings, sea, fog, sky); out of range logs and does nothing.
    void ApplyPreset(int index);
    /// The key's work: UpdateIndex, then ApplyPreset.
    void NextPreset();

    /// Shows the buildings when the preset has them, with its material and ground colour.
    void SetBuildings(const CreativePreset& preset);
    /// Every renderer under `_insideBuildings`, at any depth, gets `material`.
    void SetBuildingsMaterial(const std::shared_ptr<Platform::Material>& material);
    /// Tints `_buildingsGround`'s sprite.
    void SetBuildingsGroundColor(Platform::Color groundColor);
    /// Shows the sea when the preset has it, with its material (and the default environment otherwise).
    void SetSea(const CreativePreset& preset);
    void SetSeaMaterial(const std::shared_ptr<Platform::Material>& material);
    /// The scene's fog on or off; when on, in the preset's colour.
    void SetFog(const CreativePreset& preset);
    /// The scene's sky (null keeps the one there is).
    void SetSkyboxMaterial(const std::shared_ptr<Platform::Material>& material);
    /// Leaves the road as it is: a preset's platform materials are not applied.
    void SetPlatformMaterials(const CreativePreset& preset);

    int PresetIndex() const { return _presetIndex; }
    const std::vector<CreativePreset>& Presets() const { return _presetList; }
    Platform::KeyCode PresetKeyCode() const { return _presetKeyCode; }

    void Start() override;
    void Update() override;
    void OnDestroy() override;
    void Fields(Platform::FieldVisitor& f) override;

private:
    std::vector<CreativePreset> _presetList;
    Platform::Ref<Platform::GameObject> _sea, _buildings, _insideBuildings, _buildingsGround,
        _defaultEnvironment;
    Platform::KeyCode _presetKeyCode = Platform::KeyCode::F2;
    int _presetIndex = 0;

    // The scene's look before the first preset, put back when the controller goes.
    bool _saved = false;
    bool _savedFog = false;
    Platform::Color _savedFogColor{};
    std::shared_ptr<Platform::Material> _savedSky;
};

/// Registers "CreativeController".
void RegisterCreativeComponents();

}  // namespace Brawnfield
