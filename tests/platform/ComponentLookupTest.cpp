/*
 * Compares component lookups by type with the answers that plain casts and a fresh walk of the
 * tree give. The first test puts components with one and with two base classes on two objects,
 * then checks the returned pointers, also after a component is marked for destruction. The second
 * keeps two lists of child components over one scene, changes the scene step by step and compares
 * the lists with a new search after each step. Both tests build the Engine before any GameObject.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/core/ChildComponents.h"
#include "platform/core/Engine.h"

using namespace Platform;

namespace {

struct Shape : Component {};
struct Box : Shape {};
struct Ball : Shape {};
// A second base ahead of Component: its part and the Component part lie at different offsets.
struct Damageable {
    virtual ~Damageable() = default;
    int hits = 0;
};
// Shape is reached through Box, but Damageable is no Component, so a search for it has to cross
// from one base of Crate to the other, and the pointer changes its address on the way.
struct Crate : Damageable, Box {};
struct Marker : Component {};

TEST(ComponentLookup, FindsWhatDynamicCastFindsOnEveryLookupOfAClass) {
    Engine engine;
    GameObject* a = GameObject::Create("a");
    GameObject* b = GameObject::Create("b");
    a->AddComponent<Marker>();
    Crate* crateA = a->AddComponent<Crate>();
    Crate* crateB = b->AddComponent<Crate>();
    Ball* ball = b->AddComponent<Ball>();
    // Twice over, and on a second object of the same class: the answers remembered per class
    // must still point into the right object.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(a->GetComponent<Shape>(), static_cast<Shape*>(crateA));
        EXPECT_EQ(a->GetComponent<Box>(), static_cast<Box*>(crateA));
        EXPECT_EQ(a->GetComponent<Damageable>(), static_cast<Damageable*>(crateA));
        EXPECT_EQ(b->GetComponent<Damageable>(), static_cast<Damageable*>(crateB));
        EXPECT_EQ(a->GetComponent<const Crate>(), crateA);
        EXPECT_EQ(a->GetComponent<Ball>(), nullptr);
        EXPECT_EQ(b->GetComponent<Ball>(), ball);
        // The order is that in which the components were added to the object: the crate, then the
        // ball.
        EXPECT_EQ(b->GetComponents<Shape>(), (std::vector<Shape*>{crateB, ball}));
        EXPECT_EQ(a->GetComponents<Component>().size(), 2u);
    }
    // A write through the found pointer lands in this crate's own Damageable part, which a wrong
    // offset or a pointer into the other object would miss.
    b->GetComponent<Damageable>()->hits = 3;
    EXPECT_EQ(crateB->hits, 3);
    EXPECT_EQ(crateA->hits, 0);
    Destroy(crateB);  // marked: no longer found, though it lives to the end of the frame
    EXPECT_EQ(b->GetComponent<Damageable>(), nullptr);
    EXPECT_EQ(b->GetComponent<Shape>(), ball);
}

TEST(ComponentLookup, AKeptListOfChildComponentsFollowsEveryChangeOfTheScene) {
    Engine engine;
    GameObject* root = GameObject::Create("root");
    GameObject* left = GameObject::Create("left", root);
    GameObject* right = GameObject::Create("right", root);
    GameObject* outside = GameObject::Create("outside");
    left->AddComponent<Box>();
    right->AddComponent<Ball>();
    outside->AddComponent<Box>();
    // One list skips inactive children and the other takes them in, so deactivating a child
    // changes the first while the second keeps its content.
    ChildComponents<Shape> kept, keptWithInactive;

    struct Change {
        std::string name;
        std::function<void()> apply;
    };
    // The steps build on one another, so their order matters: "outside" has to move under right
    // before its destruction can affect root. At the end left stands alone with its Box and the
    // Ball of "new", while root keeps just the Box added to right.
    const std::vector<Change> changes = {
        {"nothing", [] {}},
        {"a component added", [&] { right->AddComponent<Box>(); }},
        {"a child deactivated", [&] { left->SetActive(false); }},
        {"a child activated", [&] { left->SetActive(true); }},
        {"an object moved in", [&] { outside->GetTransform().SetParent(right); }},
        {"children reordered", [&] { right->GetTransform().SetSiblingIndex(0); }},
        {"an object made below", [&] { GameObject::Create("new", left)->AddComponent<Ball>(); }},
        {"a component marked for destruction", [&] { Destroy(right->GetComponent<Ball>()); }},
        {"an object marked for destruction", [&] { Destroy(outside); }},
        {"the frame ended", [&] { engine.Tick(); }},
        {"an object moved out", [&] { left->GetTransform().SetParent(nullptr); }},
    };
    // Asking after each step leaves both lists filled with the previous state, so a change that
    // goes unnoticed shows up as an old answer.
    for (const Change& change : changes) {
        change.apply();
        EXPECT_EQ(kept.Of(*root), root->GetComponentsInChildren<Shape>()) << "after " << change.name;
        EXPECT_EQ(keptWithInactive.Of(*root, true), root->GetComponentsInChildren<Shape>(true))
            << "after " << change.name;
    }
    // Another root: its own list.
    EXPECT_EQ(kept.Of(*left), left->GetComponentsInChildren<Shape>());
}

}  // namespace
