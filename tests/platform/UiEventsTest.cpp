// Raycasts and the pointer event sequence of the UI event system, headless, driven by the
// simulated pointer through the real frame loop.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/Console.h"
#include "platform/render/Camera.h"
#include "platform/render/RenderService.h"
#include "tests/platform/UiFixtures.h"

using namespace Platform;
using namespace Platform::Testing;

namespace {

using Log = std::vector<std::string>;

// Recorders on different objects can be given the same log, so a test can check the order of
// events across objects as well as within one. There is no drag handler here, which leaves a drag
// free to go to a parent that has one.
struct PressRecorder : Component,
                       IPointerEnterHandler,
                       IPointerExitHandler,
                       IPointerDownHandler,
                       IPointerUpHandler,
                       IPointerClickHandler {
    Log* log;
    std::string id;
    PressRecorder(Log* l, std::string i) : log(l), id(std::move(i)) {}
    void OnPointerEnter(PointerEventData&) override { log->push_back(id + ".enter"); }
    void OnPointerExit(PointerEventData&) override { log->push_back(id + ".exit"); }
    void OnPointerDown(PointerEventData&) override { log->push_back(id + ".down"); }
    void OnPointerUp(PointerEventData&) override { log->push_back(id + ".up"); }
    void OnPointerClick(PointerEventData&) override { log->push_back(id + ".click"); }
};

// The enter, exit and click interfaces are not implemented, so logs from this recorder start at
// the press and show no hover events. It copies the event data as well as logging names, so a test
// can check positions and deltas after the frame has run.
struct DragRecorder : Component,
                      IPointerDownHandler,
                      IPointerUpHandler,
                      IInitializePotentialDragHandler,
                      IBeginDragHandler,
                      IDragHandler,
                      IEndDragHandler {
    Log* log;
    std::string id;
    // Read when a potential drag is initialised, so a test has to change it before the press it
    // should affect.
    bool useThreshold = true;
    // One copy per OnDrag call, in order of delivery. Storing copies keeps the position and delta
    // of an earlier move readable after later moves.
    std::vector<PointerEventData> drags;
    PointerEventData begin;
    DragRecorder(Log* l, std::string i) : log(l), id(std::move(i)) {}
    void OnPointerDown(PointerEventData&) override { log->push_back(id + ".down"); }
    void OnPointerUp(PointerEventData&) override { log->push_back(id + ".up"); }
    // Answers through the event data and writes nothing to the log, so expected sequences go from
    // "down" straight to "begin".
    void OnInitializePotentialDrag(PointerEventData& d) override { d.useDragThreshold = useThreshold; }
    void OnBeginDrag(PointerEventData& d) override {
        begin = d;
        log->push_back(id + ".begin");
    }
    void OnDrag(PointerEventData& d) override {
        drags.push_back(d);
        log->push_back(id + ".drag");
    }
    void OnEndDrag(PointerEventData&) override { log->push_back(id + ".end"); }
};

// A 400 × 300 screen whose canvas units are pixels.
struct UiScene : ::testing::Test {
    Engine engine;
    GameObject* canvas = nullptr;
    Log log;
    void SetUp() override {
        // At() has the centre of this size, (200, 150), written into it, so the two must change
        // together.
        Screen::Set(400, 300, 160.0f);
        canvas = MakeCanvas();
        auto* scaler = canvas->AddComponent<CanvasScaler>();
        scaler->SetUiScaleMode(ScaleMode::ConstantPixelSize);
    }
    // Screen position of a point relative to the screen centre.
    static Vec2 At(float x, float y) { return {200.0f + x, 150.0f + y}; }
    // Relies on RaycastAll sorting its hits with the topmost first. The list is empty where
    // nothing is hit, so that case is answered before front() is used.
    std::string TopName(Vec2 p) {
        auto hits = EventSystem::Get().RaycastAll(p);
        return hits.empty() ? "" : hits.front().gameObject->Name();
    }
};

}  // namespace

// --- Raycasts ---------------------------------------------------------------------------------

TEST_F(UiScene, LaterSiblingsAndChildrenAreOnTop) {
    // Along y = 0, "back" covers x from -100 to 100, "front" from -50 to 150 and "backChild" from
    // -75 to -25. The probe points are picked from these spans: -90 meets "back" alone, -60 adds
    // its child, -40 meets the three of them, and 60 meets "back" and "front".
    Image* back = MakeImage(canvas, "back", {0, 0}, {200, 200});
    MakeImage(canvas, "front", {50, 0}, {200, 200});
    MakeImage(&back->GetGameObject(), "backChild", {-50, 0}, {50, 50});
    EXPECT_EQ(TopName(At(60, 0)), "front");
    EXPECT_EQ(TopName(At(-90, 0)), "back");
    EXPECT_EQ(TopName(At(-60, 0)), "backChild");  // a child draws over its parent
    EXPECT_EQ(TopName(At(-40, 0)), "front");      // and under its parent's later siblings
    // Reordering a parent takes its subtree along, so the order from the bottom becomes front,
    // back, backChild.
    back->GetGameObject().GetTransform().SetAsLastSibling();
    EXPECT_EQ(TopName(At(60, 0)), "back");
    EXPECT_EQ(TopName(At(-40, 0)), "backChild");
    EXPECT_EQ(EventSystem::Get().RaycastAll(At(-40, 0)).size(), 3u);  // all three, top first
    // Still on the screen, whose right edge is at 200, but past the right edge of "front" at 150.
    EXPECT_EQ(TopName(At(190, 0)), "");
}

TEST_F(UiScene, HigherSortingOrderWinsWhateverTheCreationOrder) {
    // The fixture's canvas was created earlier with the default order 0. Order 5 puts this one
    // above it and -1 puts it below, while the creation order stays the same.
    GameObject* top = MakeCanvas("top", 5);
    MakeImage(top, "onTop", {0, 0}, {100, 100});
    MakeImage(canvas, "below", {0, 0}, {100, 100});
    EXPECT_EQ(TopName(At(0, 0)), "onTop");
    top->GetComponent<Canvas>()->SetSortingOrder(-1);
    EXPECT_EQ(TopName(At(0, 0)), "below");

    // A nested canvas with its own sorting leaves its parent canvas' order.
    Image* panel = MakeImage(top, "nestedPanel", {0, 0}, {60, 60});
    // The parent canvas is at -1 by now, so without its own sorting the panel would stay under
    // "below". With the override its order 10 is compared directly with the other canvas' 0.
    auto* nested = panel->GetGameObject().AddComponent<Canvas>();
    nested->SetOverrideSorting(true);
    nested->SetSortingOrder(10);
    EXPECT_EQ(TopName(At(0, 0)), "nestedPanel");
}

TEST_F(UiScene, WhatIsNotARaycastTargetIsSeenThrough) {
    Image* catcher =
        MakeImage(canvas, "catcher", {0, 0}, {400, 300}, Colors::Clear);  // invisible but catching
    // Created after the catcher and therefore drawn over it, so the catcher can be the top hit
    // only if the ray passes through the label.
    Image* label = MakeImage(canvas, "label", {0, 0}, {100, 100});
    label->SetRaycastTarget(false);
    EXPECT_EQ(TopName(At(0, 0)), "catcher");

    // Stretched over the canvas but without a graphic of its own, so it only carries the
    // CanvasGroup and offers nothing to hit itself.
    GameObject* group = MakeRect(canvas, "group", {0, 0}, {1, 1}, {0, 0}, {0, 0});
    MakeImage(group, "inGroup", {0, 0}, {50, 50});
    auto* cg = group->AddComponent<CanvasGroup>();
    cg->SetBlocksRaycasts(false);
    EXPECT_EQ(TopName(At(0, 0)), "catcher");
    GameObject* inner = MakeRect(group, "inner", {0, 0}, {1, 1}, {0, 0}, {0, 0});
    MakeImage(inner, "ignoresParents", {0, 0}, {20, 20});
    // The outer group still lets rays through. Ignoring parent groups cuts this subtree off from
    // that setting, so its image can be hit although it sits inside the outer group.
    auto* innerGroup = inner->AddComponent<CanvasGroup>();
    innerGroup->SetIgnoreParentGroups(true);
    EXPECT_EQ(TopName(At(0, 0)), "ignoresParents");

    inner->SetActive(false);
    EXPECT_EQ(TopName(At(0, 0)), "catcher");
    // Disables the Image component while its object stays active. The label and the outer group
    // are still passed through, so nothing is left to hit.
    catcher->SetEnabled(false);
    EXPECT_EQ(TopName(At(0, 0)), "");
}

TEST_F(UiScene, MasksHideTheirChildrenOutsideTheMask) {
    // The mask spans x from -50 to 50 and its content from -150 to 150. A probe at 120 is
    // therefore inside the content's rectangle but outside the mask, and it hits again once the
    // mask is disabled.
    Image* window = MakeImage(canvas, "window", {0, 0}, {100, 100}, {1, 1, 1, 0.2f});
    window->GetGameObject().AddComponent<Mask>();
    MakeImage(&window->GetGameObject(), "content", {0, 0}, {300, 40});
    EXPECT_EQ(TopName(At(0, 0)), "content");
    EXPECT_EQ(TopName(At(120, 0)), "");  // content is there, but clipped away
    window->GetGameObject().GetComponent<Mask>()->SetEnabled(false);
    EXPECT_EQ(TopName(At(120, 0)), "content");
}

TEST_F(UiScene, WorldSpaceCanvasesAreHitThroughTheMainCameraBelowScreenCanvases) {
    RenderService::Get();  // the headless renderer provides the camera ray
    GameObject* cam = GameObject::Create("camera");
    cam->SetTag("MainCamera");
    cam->AddComponent<Camera>();
    GameObject* world = GameObject::Create("world");
    // The camera stays at its default place at the origin, so the canvas is straight ahead at z =
    // 10. The scale of 0.01 turns its 200 units into 2 world units, small enough for the probe
    // near the right screen edge to miss it.
    world->GetTransform().SetPosition({0, 0, 10});
    world->GetTransform().SetLocalScale(Vec3(0.01f));
    world->AddComponent<RectTransform>()->SetSizeDelta({200, 200});
    world->AddComponent<Canvas>()->SetRenderMode(RenderMode::WorldSpace);
    MakeImage(world, "sign", {0, 0}, {200, 200});
    // The screen centre looks straight at the sign.
    auto hits = EventSystem::Get().RaycastAll(At(0, 0));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].gameObject->Name(), "sign");
    EXPECT_NEAR(hits[0].distance, 10.0f - 0.3f, 1e-3f);  // from the near plane
    EXPECT_EQ(TopName(At(190, 0)), "");
    // Lies over the same screen point as the sign, so the next check compares a screen canvas with
    // a world canvas and not two positions.
    MakeImage(canvas, "hud", {0, 0}, {50, 50});
    EXPECT_EQ(TopName(At(0, 0)), "hud");
}

// --- Pointer events ---------------------------------------------------------------------------

TEST_F(UiScene, TapOnAButtonDeliversTheFullSequenceOnTheNextFrame) {
    Image* image = MakeImage(canvas, "button", {0, 0}, {100, 50});
    auto* button = image->GetGameObject().AddComponent<Button>();
    // On the same object as the Button, so both receive the pointer events: the recorder shows the
    // sequence and the counter shows whether the button accepted the click.
    image->GetGameObject().AddComponent<PressRecorder>(&log, "b");
    int clicks = 0;
    button->OnClick().Subscribe([&] { ++clicks; });

    // Queues a press and a release together, and a single Tick delivers both. The default pointer
    // is a finger, so the sequence ends with an exit once it lifts.
    SimulatedPointer::Tap(At(10, 5));
    EXPECT_TRUE(log.empty());  // nothing until the next frame
    engine.Tick();
    EXPECT_EQ(log, (Log{"b.enter", "b.down", "b.up", "b.click", "b.exit"}));
    EXPECT_EQ(clicks, 1);

    button->SetInteractable(false);
    SimulatedPointer::Tap(At(10, 5));
    engine.Tick();
    EXPECT_EQ(clicks, 1);  // handlers still run, but a disabled button does not click
    button->SetInteractable(true);
    // The button's own flag is on again, so what stops this click is the group on the canvas,
    // which acts on everything below it.
    canvas->AddComponent<CanvasGroup>()->SetInteractable(false);
    SimulatedPointer::Tap(At(10, 5));
    engine.Tick();
    EXPECT_EQ(clicks, 1);
}

TEST_F(UiScene, ButtonsTintTheirGraphicByState) {
    Image* image = MakeImage(canvas, "button", {0, 0}, {100, 50});
    auto* button = image->GetGameObject().AddComponent<Button>();
    const ColorBlock colors = button->Colors();
    engine.Tick();
    EXPECT_EQ(image->TransitionTint(), colors.normalColor);
    SimulatedPointer::Press(At(0, 0));
    engine.Tick();
    EXPECT_EQ(image->TransitionTint(), colors.pressedColor);
    SimulatedPointer::Release();
    engine.Tick();
    EXPECT_EQ(image->TransitionTint(), colors.normalColor);  // a lifted finger leaves
    // The presses above came from a finger, which stops hovering when lifted. A mouse pointer can
    // rest on the button unpressed, which is what brings out the highlighted colour.
    SimulatedPointer::Move(At(0, 0), MousePointerId);
    engine.Tick();
    EXPECT_EQ(image->TransitionTint(), colors.highlightedColor);
    auto* group = canvas->AddComponent<CanvasGroup>();
    // The mouse is still over the button, so this also shows that the disabled tint takes
    // precedence over the highlighted one.
    group->SetInteractable(false);
    engine.Tick();
    EXPECT_EQ(image->TransitionTint(), colors.disabledColor);
    EXPECT_EQ(image->GetColor(), Colors::White);  // the colour itself is left alone
}

TEST_F(UiScene, ReleasingAwayFromThePressedObjectDoesNotClick) {
    // The images span x from -150 to -50 and from 50 to 150, with a gap between them, so the
    // pointer is over one at most.
    Image* a = MakeImage(canvas, "a", {-100, 0}, {100, 100});
    Image* b = MakeImage(canvas, "b", {100, 0}, {100, 100});
    a->GetGameObject().AddComponent<PressRecorder>(&log, "a");
    b->GetGameObject().AddComponent<PressRecorder>(&log, "b");
    SimulatedPointer::Press(At(-100, 0));
    engine.Tick();
    SimulatedPointer::Move(At(100, 0));
    engine.Tick();
    SimulatedPointer::Release();
    engine.Tick();
    // The release goes to "a", where the press began, although the pointer is over "b". Since the
    // two differ there is no click, and "b" sees just the enter and exit.
    EXPECT_EQ(log, (Log{"a.enter", "a.down", "a.exit", "b.enter", "a.up", "b.exit"}));

    // Sliding back onto the pressed object before releasing does click.
    log.clear();
    SimulatedPointer::Press(At(-100, 0));
    // Queued in the same frame as the press, yet the log shows the same steps as with a frame
    // between them: queued moves are handled in order and not merged into the last position.
    SimulatedPointer::Move(At(100, 0));
    engine.Tick();
    SimulatedPointer::Move(At(-90, 0));
    SimulatedPointer::Release();
    engine.Tick();
    EXPECT_EQ(log, (Log{"a.enter", "a.down", "a.exit", "b.enter", "b.exit", "a.enter", "a.up", "a.click",
                        "a.exit"}));
}

TEST_F(UiScene, DragBeginsAtTheThresholdAndReportsPositionDeltaAndPressPosition) {
    Image* catcher = MakeImage(canvas, "catcher", {0, 0}, {400, 300}, Colors::Clear);
    auto* drag = catcher->GetGameObject().AddComponent<DragRecorder>(&log, "c");
    // The distances below are chosen for this value, so the test stops here if the default
    // changes.
    ASSERT_EQ(EventSystem::Get().PixelDragThreshold(), 10);

    SimulatedPointer::Press({100, 100});
    engine.Tick();
    // The offset from the press is (6, 8) and sqrt(36 + 64) = 10, so the threshold is inclusive.
    // This one move produces both the begin and the first drag, and that drag's delta covers the
    // whole way from the press.
    SimulatedPointer::Move({106, 108});  // 10 px away exactly: the drag begins
    engine.Tick();
    EXPECT_EQ(log, (Log{"c.down", "c.begin", "c.drag"}));
    ASSERT_EQ(drag->drags.size(), 1u);
    EXPECT_EQ(drag->begin.pressPosition, Vec2(100, 100));
    EXPECT_EQ(drag->drags[0].position, Vec2(106, 108));
    EXPECT_EQ(drag->drags[0].delta, Vec2(6, 8));

    SimulatedPointer::Move({110, 108});
    engine.Tick();
    SimulatedPointer::Move({110, 98});
    engine.Tick();
    ASSERT_EQ(drag->drags.size(), 3u);
    EXPECT_EQ(drag->drags[1].delta, Vec2(4, 0));  // each drag carries only its own move
    EXPECT_EQ(drag->drags[2].delta, Vec2(0, -10));
    EXPECT_EQ(drag->drags[2].pressPosition, Vec2(100, 100));
    // The release itself adds no further drag. The pressed object gets its up before the drag's
    // end.
    SimulatedPointer::Release();
    engine.Tick();
    EXPECT_EQ(log, (Log{"c.down", "c.begin", "c.drag", "c.drag", "c.drag", "c.up", "c.end"}));
}

TEST_F(UiScene, MovesBelowTheThresholdNeverBeginADrag) {
    Image* catcher = MakeImage(canvas, "catcher", {0, 0}, {400, 300}, Colors::Clear);
    auto* drag = catcher->GetGameObject().AddComponent<DragRecorder>(&log, "c");
    SimulatedPointer::Press({100, 100});
    engine.Tick();
    // These points lie 5, about 9.8 and 9.9 px from the press. The last step alone is about 10.8
    // px long, so the test also shows that distance is measured from the press position and
    // neither per move nor summed along the path.
    for (Vec2 p : {Vec2(105, 100), Vec2(109, 104), Vec2(100, 109.9f)}) {
        SimulatedPointer::Move(p);
        engine.Tick();
    }
    SimulatedPointer::Release();
    engine.Tick();
    EXPECT_EQ(log, (Log{"c.down", "c.up"}));

    // Configurable, and a handler may ask to skip the threshold.
    log.clear();
    // The move below is exactly 2 px, so it reaches this threshold but would fall short of the
    // default 10.
    EventSystem::Get().SetPixelDragThreshold(2);
    SimulatedPointer::Press({100, 100});
    SimulatedPointer::Move({102, 100});
    SimulatedPointer::Release();
    engine.Tick();
    EXPECT_EQ(log, (Log{"c.down", "c.begin", "c.drag", "c.up", "c.end"}));
    log.clear();
    // Put back to 10 so that the 1 px move below can begin a drag only through the handler's
    // request.
    EventSystem::Get().SetPixelDragThreshold(10);
    drag->useThreshold = false;
    SimulatedPointer::Press({100, 100});
    SimulatedPointer::Move({101, 100});
    SimulatedPointer::Release();
    engine.Tick();
    EXPECT_EQ(log, (Log{"c.down", "c.begin", "c.drag", "c.up", "c.end"}));
}

TEST_F(UiScene, ADragTakenByAParentEndsTheChildsPress) {
    // Stretched over the whole canvas, so the list is still under the pointer after it leaves the
    // item. The item ends at y = 20 and the move goes to y = 30, which also passes the 10 px
    // threshold.
    GameObject* list = MakeRect(canvas, "list", {0, 0}, {1, 1}, {0, 0}, {0, 0});
    list->AddComponent<Image>()->SetColor(Colors::Clear);
    list->AddComponent<DragRecorder>(&log, "list");
    Image* item = MakeImage(list, "item", {0, 0}, {100, 40});
    item->GetGameObject().AddComponent<PressRecorder>(&log, "item");
    SimulatedPointer::Press(At(0, 0));
    SimulatedPointer::Move(At(0, 30));  // off the item, far enough to drag the list
    SimulatedPointer::Release();
    engine.Tick();
    // The item handles the press, so the list logs no down or up of its own. When the list's drag
    // begins, the item gets its up early and without a click, and the later release does not send
    // it a second one.
    EXPECT_EQ(
        log, (Log{"item.enter", "item.down", "item.exit", "list.begin", "item.up", "list.drag", "list.end"}));
}

TEST_F(UiScene, TheMouseHoversWithoutPressing) {
    Image* a = MakeImage(canvas, "a", {0, 0}, {100, 100});
    a->GetGameObject().AddComponent<PressRecorder>(&log, "a");
    SimulatedPointer::Move(At(0, 0), MousePointerId);
    engine.Tick();
    EXPECT_EQ(log, (Log{"a.enter"}));
    EXPECT_TRUE(EventSystem::Get().IsPointerOverGameObject(MousePointerId));
    // The mouse was already over "a", so the tap adds no second enter, and no exit follows because
    // a mouse stays where it is after its button is released.
    SimulatedPointer::Tap(At(10, 0), MousePointerId);
    engine.Tick();
    EXPECT_EQ(log, (Log{"a.enter", "a.down", "a.up", "a.click"}));  // still hovering after the click
    SimulatedPointer::Move(At(150, 0), MousePointerId);
    engine.Tick();
    EXPECT_EQ(log.back(), "a.exit");
    EXPECT_FALSE(EventSystem::Get().IsPointerOverGameObject());
}

TEST_F(UiScene, WithMultiTouchOffOnlyTheFirstFingerCounts) {
    Image* a = MakeImage(canvas, "a", {-100, 0}, {100, 100});
    Image* b = MakeImage(canvas, "b", {100, 0}, {100, 100});
    a->GetGameObject().AddComponent<PressRecorder>(&log, "a");
    b->GetGameObject().AddComponent<PressRecorder>(&log, "b");
    Input::SetMultiTouchEnabled(false);
    // The last argument is the finger id. Finger 1 lands on "b" while finger 0 is down, so with
    // multi-touch off it is left out of TouchCount but still shows in the raw count.
    SimulatedPointer::Press(At(-100, 0), 0);
    SimulatedPointer::Press(At(100, 0), 1);
    engine.Tick();
    EXPECT_EQ(Input::TouchCount(), 1);
    EXPECT_EQ(Input::RawFingerCount(), 2);
    // The ignored finger lifts first, which must not end the press of finger 0: "a" still gets its
    // click, and "b" logs nothing.
    SimulatedPointer::Release(1);
    SimulatedPointer::Release(0);
    engine.Tick();
    EXPECT_EQ(log, (Log{"a.enter", "a.down", "a.up", "a.click", "a.exit"}));

    log.clear();
    Input::SetMultiTouchEnabled(true);
    SimulatedPointer::Tap(At(-100, 0), 0);
    SimulatedPointer::Tap(At(100, 0), 1);
    engine.Tick();
    // Counts clicks instead of comparing the whole log, so the test does not depend on how the
    // events of two fingers interleave.
    EXPECT_EQ(std::count(log.begin(), log.end(), "b.click"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "a.click"), 1);
}

TEST_F(UiScene, HandlersMayDestroyOrHideObjectsWhileEventsAreDelivered) {
    struct SelfDestroying : Component, IPointerDownHandler {
        void OnPointerDown(PointerEventData&) override { GetGameObject().SetActive(false); }
    };
    Image* a = MakeImage(canvas, "a", {0, 0}, {100, 100});
    // Added before the recorder so that its handler runs first. It hides the object in the middle
    // of the press, and the recorder's own down must then be skipped.
    a->GetGameObject().AddComponent<SelfDestroying>();
    a->GetGameObject().AddComponent<PressRecorder>(&log, "a");
    Image* under = MakeImage(canvas, "under", {0, 0}, {100, 100});
    // Created after "a", so it would be drawn on top. Moving it to index 0 puts it beneath, where
    // it is uncovered once "a" hides itself.
    under->GetGameObject().GetTransform().SetSiblingIndex(0);
    under->GetGameObject().AddComponent<PressRecorder>(&log, "under");
    SimulatedPointer::Press(At(0, 0));
    SimulatedPointer::Release();
    engine.Tick();
    // The hidden object's other handlers get nothing more, and the release is no click on
    // what is under it now.
    EXPECT_EQ(log, (Log{"a.enter"}));
    // With "a" hidden and this one destroyed, the tap finds nothing, and the event system must not
    // go on reporting either as being under the pointer.
    Destroy(&under->GetGameObject());
    SimulatedPointer::Tap(At(0, 0));
    engine.Tick();
    engine.Tick();
    EXPECT_FALSE(EventSystem::Get().IsPointerOverGameObject());
}
