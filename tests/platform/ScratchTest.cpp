/*
 * Prints layout and mesh data for a person to read instead of comparing it with expected values.
 * One test loads a scene, runs a frame and lists the door canvas with its children; the other
 * builds the mesh of a radially filled image and lists its vertices and indices.
 */
#include <gtest/gtest.h>
#include <iostream>
#include "platform/core/Engine.h"
#include "platform/core/Template.h"
#include "platform/render/Camera.h"
#include "platform/render/RenderService.h"
#include "platform/ui/Ui.h"
using namespace Platform;
TEST(Scratch, Door) {
    Engine engine;
    // Registration comes before the load, because an unregistered component type makes a build
    // fail.
    RegisterRenderComponents(); RegisterUiComponents();
    auto roots = Resources::LoadScene("Scenes/RenderDemo");
    ASSERT_TRUE(roots.Ok());
    engine.Tick();
    GameObject* door = engine.Find("Door canvas");
    auto* c = door->GetComponent<Canvas>();
    std::cout << "mode " << int(c->GetRenderMode()) << " pos " << door->GetTransform().Position().x << "," << door->GetTransform().Position().y << " scale " << door->GetTransform().LocalScale().x << "\n";
    for (auto* child : door->GetTransform().Children()) {
        auto p = child->GetTransform().Position();
        auto* rt = child->GetComponent<RectTransform>();
        std::cout << child->Name() << " world " << p.x << "," << p.y << "," << p.z << " rect " << rt->GetRect().width << "x" << rt->GetRect().height << "\n";
    }
}
TEST(Scratch, Radial) {
    Engine engine;
    GameObject* go = GameObject::Create("img");
    auto* img = go->AddComponent<Image>();
    img->SetType(ImageType::Filled);
    img->SetFillMethod(FillMethod::Radial360);
    img->SetFillAmount(0.7f);
    UiMeshBuilder b;
    // Fills the builder directly for a 100 by 100 rectangle centred on the origin, without a
    // canvas or a frame.
    img->PopulateMesh(b, Rect{-50, -50, 100, 100}, GraphicContext{});
    for (auto& v : b.vertices) std::cout << v.position.x << "," << v.position.y << "  ";
    std::cout << "\n";
    for (auto i : b.indices) std::cout << i << " ";
    std::cout << "\n";
}
