/*
 * Switches a level's surroundings between configured looks by changing scene objects and the
 * global render settings. Start stores the present fog and sky and applies the initial preset; a
 * key press seen in Update advances the index and goes through the same ApplyPreset, which hands
 * one preset to the setters in turn. The setters accept missing object references, so a template
 * may wire only part of the scene. OnDestroy writes the stored fog, fog colour and sky back,
 * because those settings are global and not part of the controller's objects.
 */
#include "gameplay/creative/CreativeController.h"

#include "platform/core/Console.h"
#include "platform/core/Format.h"
#include "platform/render/Camera.h"
#include "platform/render/Material.h"
#include "platform/render/Renderers.h"

namespace Brawnfield {

using Platform::GameObject;

void CreativePreset::Fields(Platform::FieldVisitor& f) {
    // The strings are the keys used in templates, so renaming one here stops existing templates
    // from matching it, even if the member keeps its name.
    f.Field("Name", Name);
    f.Field("_skyboxMaterial", _skyboxMaterial);
    f.Field("_seaMaterial", _seaMaterial);
    f.Field("_buildingMaterial", _buildingMaterial);
    f.Field("_buildingsGroundColor", _buildingsGroundColor);
    f.Field("_platformStripes1", _platformStripes1);
    f.Field("_platformStripes2", _platformStripes2);
    f.Field("_platformSides1", _platformSides1);
    f.Field("_platformSides2", _platformSides2);
    f.Field("_fogColor", _fogColor);
    f.Field("_hasBuildings", _hasBuildings);
    f.Field("_hasSea", _hasSea);
    f.Field("_hasFog", _hasFog);
}

void CreativeController::Fields(Platform::FieldVisitor& f) {
    f.Field("_presetList", _presetList);
    f.Field("_sea", _sea);
    f.Field("_buildings", _buildings);
    f.Field("_insideBuildings", _insideBuildings);
    f.Field("_buildingsGround", _buildingsGround);
    f.Field("_defaultEnvironment", _defaultEnvironment);
    f.Field("_presetKeyCode", _presetKeyCode);
    f.Field("_presetIndex", _presetIndex);
}

void CreativeController::UpdateIndex(int& index, int listCount) {
    // With three presets the index runs 0, 1, 2, 0. Any result at or past the count falls back to
    // 0, so a list of one stays at 0.
    ++index;
    if (index >= listCount) index = 0;
}

void CreativeController::Start() {
    // Captured before ApplyPreset, which overwrites fog and sky; read any later, the stored values
    // would be the preset's own.
    _savedFog = Platform::RenderSettings::Fog();
    _savedFogColor = Platform::RenderSettings::FogColor();
    _savedSky = Platform::RenderSettings::Skybox();
    _saved = true;
    if (_presetList.empty()) {
        Platform::Console::Warning("CreativeController on '" + GetGameObject().Name() +
                                   "' has no presets (\"_presetList\"); the level keeps its look");
        return;
    }
    // An index outside the list only logs, and _presetIndex keeps it. One past the end recovers on
    // the next key press: 7 in a list of three becomes 8, then 0.
    ApplyPreset(_presetIndex);
}

void CreativeController::Update() {
    // Without the empty check each press on an empty list would reach ApplyPreset and log its
    // warning.
    if (!_presetList.empty() && Platform::Input::GetKeyDown(_presetKeyCode)) NextPreset();
}

void CreativeController::OnDestroy() {
    // Until Start has run the stored values are just the members' defaults, and writing them would
    // switch the scene's fog off.
    if (!_saved) return;
    Platform::RenderSettings::SetFog(_savedFog);
    Platform::RenderSettings::SetFogColor(_savedFogColor);
    Platform::RenderSettings::SetSkybox(_savedSky);
}

void CreativeController::NextPreset() {
    UpdateIndex(_presetIndex, static_cast<int>(_presetList.size()));
    ApplyPreset(_presetIndex);
}

void CreativeController::ApplyPreset(int index) {
    if (index < 0 || index >= static_cast<int>(_presetList.size())) {
        Platform::Console::Warning(
            Platform::Format("CreativeController: there is no preset {0} of {1}", index, _presetList.size()));
        return;
    }
    // Stored here as well as in NextPreset, so a direct call also moves the point the key
    // continues from: after ApplyPreset(2) in a list of four, the key goes to 3.
    _presetIndex = index;
    // The reference stays valid through the calls below because none of the setters changes
    // _presetList.
    const CreativePreset& preset = _presetList[static_cast<size_t>(index)];
    SetBuildings(preset);
    SetSea(preset);
    SetFog(preset);
    SetSkyboxMaterial(preset._skyboxMaterial);
    SetPlatformMaterials(preset);
    Platform::Console::Log(Platform::Format("Creative preset {0} of {1}: {2}", index + 1, _presetList.size(),
                                            preset.Name.empty() ? "(unnamed)" : preset.Name));
}

void CreativeController::SetBuildings(const CreativePreset& preset) {
    GameObject* buildings = _buildings.Get();
    if (!buildings) {
        if (preset._hasBuildings)
            Platform::Console::Warning(
                "CreativeController: the preset shows buildings but there are none (\"_buildings\")");
        return;
    }
    buildings->SetActive(preset._hasBuildings);
    // Hidden buildings are not restyled; a later preset that shows them sets the ground colour
    // again, and the material if it has one.
    if (!preset._hasBuildings) return;
    SetBuildingsMaterial(preset._buildingMaterial);
    SetBuildingsGroundColor(preset._buildingsGroundColor);
}

void CreativeController::SetBuildingsMaterial(const std::shared_ptr<Platform::Material>& material) {
    GameObject* inside = _insideBuildings.Get();
    // A null material means no change, so the renderers keep what they were last given.
    if (!inside || !material) return;
    for (Platform::Renderer* renderer : inside->GetComponentsInChildren<Platform::Renderer>(true))
        renderer->SetSharedMaterial(material);
}

void CreativeController::SetBuildingsGroundColor(Platform::Color groundColor) {
    GameObject* ground = _buildingsGround.Get();
    auto* sprite = ground ? ground->GetComponent<Platform::SpriteRenderer>() : nullptr;
    // A missing ground object and one without a sprite both end here, but only the second is
    // reported.
    if (!sprite) {
        if (ground)
            Platform::Console::Warning("CreativeController: the buildings' ground has no SpriteRenderer");
        return;
    }
    sprite->SetColor(groundColor);
}

void CreativeController::SetSea(const CreativePreset& preset) {
    // Switched before the sea is looked up, so the land follows the preset even when no sea object
    // is wired.
    if (GameObject* land = _defaultEnvironment.Get()) land->SetActive(!preset._hasSea);
    GameObject* sea = _sea.Get();
    if (!sea) {
        if (preset._hasSea)
            Platform::Console::Warning(
                "CreativeController: the preset shows the sea but there is none (\"_sea\")");
        return;
    }
    sea->SetActive(preset._hasSea);
    if (preset._hasSea) SetSeaMaterial(preset._seaMaterial);
}

void CreativeController::SetSeaMaterial(const std::shared_ptr<Platform::Material>& material) {
    GameObject* sea = _sea.Get();
    auto* renderer = sea ? sea->GetComponent<Platform::Renderer>() : nullptr;
    if (renderer && material) renderer->SetSharedMaterial(material);
}

void CreativeController::SetFog(const CreativePreset& preset) {
    Platform::RenderSettings::SetFog(preset._hasFog);
    // The colour is left alone while the fog is off; a preset that turns it on brings its own.
    if (preset._hasFog) Platform::RenderSettings::SetFogColor(preset._fogColor);
}

void CreativeController::SetSkyboxMaterial(const std::shared_ptr<Platform::Material>& material) {
    if (material) Platform::RenderSettings::SetSkybox(material);
}

void CreativeController::SetPlatformMaterials(const CreativePreset&) {
    // The road is built in code with its own look; the stripe and side materials are carried
    // in the presets for a road that has such parts.
}

void RegisterCreativeComponents() {
    Platform::ComponentRegistry::Register<CreativeController>("CreativeController");
}

}  // namespace Brawnfield
