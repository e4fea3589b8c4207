#pragma once
// The UI pass: lays out every canvas top-down, gathers its graphics in draw order, answers
// raycasts, and builds the geometry the renderer draws (no GL here: headless runs lay out
// and raycast the same way).
//
// Layout runs every frame after the late-frame hooks, and again whenever asked (the event
// system before delivering pointers, the renderer before drawing, raycasts and link hit
// tests); each run walks the canvases once. Gathered entries hold raw pointers that are only valid until the
// next layout or the end of the frame.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/render/Geometry.h"
#include "platform/ui/EventSystem.h"

namespace Platform {

class Canvas;
class Graphic;
class Texture;
class GlyphAtlas;

/// One vertex of UI geometry; colour as RGBA bytes.
struct UiVertex {
    Vec3 position;
    Vec2 uv;
    uint32_t color;
};

enum class StencilOp { Keep, Increment, Decrement };

struct UiDrawCommand {
    std::shared_ptr<Texture> texture;
    bool stencilTest = false;  // pass only where the stencil equals stencilRef
    int stencilRef = 0;
    StencilOp stencilOp = StencilOp::Keep;
    bool colorWrite = true;
    float alphaClip = -1.0f;  // fragments with alpha at or below are discarded
    uint32_t firstIndex = 0, indexCount = 0;
};

/// The geometry of one canvas (or nested canvas with its own sorting), in world space.
struct UiDrawGroup {
    bool worldSpace = false;
    int sortingOrder = 0;
    int layer = 0;
    Vec3 center{0.0f};  // world position of the canvas (distance sorting of world canvases)
    std::vector<UiVertex> vertices;
    std::vector<uint32_t> indices;
    std::vector<UiDrawCommand> commands;
};

class UiSystem : public EngineService {
public:
    /// The running engine's UI system (created on first use).
    static UiSystem& Get();

    int Order() const override { return -80; }
    /// Lays out once a frame after the late-frame hooks, so world positions of UI objects
    /// are current for game code (headless runs included).
    void OnLateFrame() override { Layout(); }
    /// Gathered entries may point at objects about to be freed: forget them.
    void OnFrameEnd() override;

    void RegisterCanvas(Canvas* canvas);
    void UnregisterCanvas(Canvas* canvas);

    /// Lays out all canvases and gathers their graphics.
    void Layout();
    /// UI objects whose graphics (raycast targets) hold a screen point, top-most first.
    /// Lays out first.
    std::vector<RaycastResult> RaycastAll(Vec2 screenPoint);
    /// The point in an object's rectangle space, or none (world canvas seen edge-on or no camera).
    std::optional<Vec2> ScreenToLocal(const GameObject& object, Vec2 screenPoint) const;
    /// Geometry of every canvas for the renderer: screen-space groups in drawing order,
    /// world-space ones in any order. Lays out first.
    void BuildDrawGroups(std::vector<UiDrawGroup>& out, GlyphAtlas& atlas);

    /// Turns a screen point into a world ray through the main camera (set by the renderer,
    /// which owns the cameras). Without one, world-space canvases are not hit.
    void SetWorldRayProvider(std::function<std::optional<Ray>(Vec2)> provider) {
        _worldRay = std::move(provider);
    }

    /// Number of graphics gathered by the last layout.
    size_t GraphicCount() const;

private:
    struct Group {
        Canvas* canvas;
        int sortingOrder;
        bool worldSpace;
        float pixelsPerUnit;
        int layer;
        Vec3 center;
    };
    struct Entry {
        enum class Kind : uint8_t { Graphic, MaskBegin, MaskEnd } kind;
        Graphic* graphic;
        int group;
        int maskParent;  // entry index of the enclosing MaskBegin, or -1
        int maskDepth;   // masks enclosing this entry (a MaskBegin excludes its own)
        bool raycastable;
        bool showMaskGraphic;
        float alpha;
        Rect rect;
        Mat4 world;
    };
    struct State {
        int group;
        int maskParent;
        int maskDepth;
        float alpha;
        bool blocksRaycasts;
    };
    void Visit(GameObject& object, const Rect& parentRect, const Mat4& parentWorld, State state, bool isRoot);
    bool HitsEntry(const Entry& e, Vec2 screenPoint, const std::optional<Ray>& ray, Vec2& local,
                   float& distance) const;
    static bool IntersectRect(const Mat4& world, const Ray& ray, Vec2& local, float& distance);

    std::vector<Canvas*> _canvases;
    std::vector<Group> _groups;
    std::vector<Entry> _entries;
    std::function<std::optional<Ray>(Vec2)> _worldRay;
    struct UiMeshScratch;
    std::unique_ptr<UiMeshScratch> _scratch;

public:
    UiSystem();
    ~UiSystem() override;
};

/// Packs a colour into RGBA bytes.
uint32_t PackColor(Color c);

}  // namespace Platform
