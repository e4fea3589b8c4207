// Creative mode's environment presets on a small level of their own: the key cycles them, each
// shows and tints the scenery it names and sets the scene's fog and sky, and the scene gets its
// own look back when the level goes.

#include "tests/gameplay/GameplayWorld.h"

#include "gameplay/creative/CreativeController.h"
#include "platform/render/Camera.h"
#include "platform/render/Material.h"
#include "platform/render/Renderers.h"

using namespace Brawnfield;
using namespace GameplayTesting;
using Platform::Color;
using Platform::GameObject;
using Platform::RenderSettings;

namespace {

// Builds a small scene from JSON text, cycles its presets with simulated key taps and reads the
// result from object activity, colours and the global RenderSettings. Paths in the text start at
// the root object, as do those given to Part and Tint. The presets leave out different fields, so
// absent values are covered too: City has no sea, Sea has no fog and Harbour has no sky. The test
// puts its own sky and fog in place before loading, since the controller changes these shared
// settings and has to restore them when the level is destroyed.
const char* kCreativeLevel = R"({ "name": "Creative Level",
    "components": [ { "type": "CreativeController", "_presetKeyCode": "F2",
        "_sea": "Sea", "_buildings": "Buildings", "_insideBuildings": "Buildings/Inside",
        "_buildingsGround": "Buildings/Ground", "_defaultEnvironment": "Land",
        "_presetList": [
          { "Name": "City", "_hasBuildings": true, "_buildingMaterial": { "color": "#808080" },
            "_buildingsGroundColor": "#FF0000", "_hasFog": true, "_fogColor": "#112233",
            "_skyboxMaterial": { "shader": "SkyGradient", "topColor": "#0000FF" } },
          { "Name": "Sea", "_hasSea": true, "_seaMaterial": { "color": "#00FFFF" },
            "_skyboxMaterial": { "shader": "SkyGradient", "topColor": "#00FF00" } },
          { "Name": "Harbour", "_hasBuildings": true, "_buildingMaterial": { "color": "#A05030" },
            "_buildingsGroundColor": "#00FF00", "_hasSea": true, "_hasFog": true, "_fogColor": "#FFAA00" } ] } ],
    "children": [
      { "name": "Sea", "components": [ { "type": "MeshFilter", "mesh": "Plane" }, { "type": "MeshRenderer" } ] },
      { "name": "Land" },
      { "name": "Buildings", "children": [
          { "name": "Ground", "components": [ { "type": "SpriteRenderer", "sprite": "Sprites/Scenery/QuayGround" } ] },
          { "name": "Inside", "children": [
              { "name": "Block", "components": [ { "type": "MeshFilter", "mesh": "Cube" }, { "type": "MeshRenderer" } ],
                "children": [ { "name": "Roof", "components": [ { "type": "MeshFilter", "mesh": "Cube" }, { "type": "MeshRenderer" } ] } ] } ] } ] } ] })";

class CreativeTest : public GameplayWorld {
protected:
    GameObject* Part(const char* path) const { return root->GetTransform().Find(path); }
    // The path has to lead to an object with a MeshRenderer that has a material; the buildings'
    // ground is a sprite and is read through its SpriteRenderer instead.
    Color Tint(const char* path) const {
        return Part(path)->GetComponent<Platform::MeshRenderer>()->SharedMaterial()->GetColor();
    }

    // Set by the test and not in a SetUp, because the scene's sky and fog have to be there before
    // the level loads.
    GameObject* root = nullptr;
};

TEST_F(CreativeTest, TheKeyCyclesThePresetsAndTheSceneGetsItsLookBack) {
    const auto sceneSky = Platform::Material::CreateSky(Platform::Colors::White, Platform::Colors::White,
                                                        Platform::Colors::White);
    RenderSettings::SetSkybox(sceneSky);
    RenderSettings::SetFog(true);
    // A colour none of the presets uses, so the check at the end can't pass on a preset's
    // leftover.
    RenderSettings::SetFogColor({0.5f, 0.6f, 0.7f, 1.0f});
    root = LoadText(kCreativeLevel, "creative level");
    ASSERT_NE(root, nullptr);
    auto* creative = root->GetComponent<CreativeController>();
    engine.Tick();

    // The first preset, from the start.
    EXPECT_EQ(creative->PresetIndex(), 0);
    EXPECT_TRUE(Part("Buildings")->ActiveSelf());
    EXPECT_FALSE(Part("Sea")->ActiveSelf());
    EXPECT_TRUE(Part("Land")->ActiveSelf()) << "the land shows where there is no sea";
    // #808080 is 128 in each channel, and 128 / 255 is 0.5019608.
    EXPECT_EQ(Tint("Buildings/Inside/Block/Roof"), Color(0.5019608f, 0.5019608f, 0.5019608f, 1.0f))
        << "every renderer under the buildings, at any depth";
    EXPECT_EQ(Tint("Buildings/Inside/Block"), Tint("Buildings/Inside/Block/Roof"));
    // The ground takes _buildingsGroundColor, not the grey of the building material.
    EXPECT_EQ(Part("Buildings/Ground")->GetComponent<Platform::SpriteRenderer>()->GetColor(),
              Color(1, 0, 0, 1));
    EXPECT_TRUE(RenderSettings::Fog());
    EXPECT_EQ(RenderSettings::FogColor(), Color(0x11 / 255.0f, 0x22 / 255.0f, 0x33 / 255.0f, 1.0f));
    EXPECT_EQ(RenderSettings::Skybox()->TopColor(), Color(0, 0, 1, 1));

    // The key: the next one.
    Platform::SimulatedKeyboard::Tap(Platform::KeyCode::F2);
    // The tap is only simulated input; the preset changes when the next tick handles it.
    engine.Tick();
    EXPECT_EQ(creative->PresetIndex(), 1);
    EXPECT_FALSE(Part("Buildings")->ActiveSelf());
    EXPECT_TRUE(Part("Sea")->ActiveSelf());
    EXPECT_FALSE(Part("Land")->ActiveSelf());
    EXPECT_EQ(Tint("Sea"), Color(0, 1, 1, 1));
    // The Sea preset doesn't mention fog, and that turns it off even though the scene itself had
    // it on.
    EXPECT_FALSE(RenderSettings::Fog());
    EXPECT_EQ(RenderSettings::Skybox()->TopColor(), Color(0, 1, 0, 1));

    // A preset without a sky keeps the one there is; past the last one the first comes back.
    Platform::SimulatedKeyboard::Tap(Platform::KeyCode::F2);
    engine.Tick();
    EXPECT_EQ(creative->PresetIndex(), 2);
    EXPECT_TRUE(Part("Buildings")->ActiveSelf() && Part("Sea")->ActiveSelf());
    // The green is still the Sea preset's sky, not the white one the scene started with.
    EXPECT_EQ(RenderSettings::Skybox()->TopColor(), Color(0, 1, 0, 1));
    EXPECT_EQ(RenderSettings::FogColor(), Color(1.0f, 0xAA / 255.0f, 0.0f, 1.0f));
    Platform::SimulatedKeyboard::Tap(Platform::KeyCode::F1);  // the debug panel's key does nothing here
    engine.Tick();
    EXPECT_EQ(creative->PresetIndex(), 2);
    Platform::SimulatedKeyboard::Tap(Platform::KeyCode::F2);
    engine.Tick();
    // Index 2 was the last of three, so the next step wraps to 0.
    EXPECT_EQ(creative->PresetIndex(), 0);

    Platform::Destroy(root);
    engine.Tick();
    // Compared with the sky set at the start. Several presets have been shown since, so the look
    // to restore has to be the one from before the first of them, not from before the latest
    // change.
    EXPECT_EQ(RenderSettings::Skybox(), sceneSky);
    EXPECT_TRUE(RenderSettings::Fog());
    EXPECT_EQ(RenderSettings::FogColor(), Color(0.5f, 0.6f, 0.7f, 1.0f));
}

}  // namespace
