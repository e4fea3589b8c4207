/*
 * Flattens the active canvas trees into a list of groups and a list of entries in paint order, and
 * uses them both to find what lies under a screen point and to build triangles. Layout discards
 * and refills the two lists by walking down from each root canvas; raycasting and drawing run it
 * first. Entries refer to groups and enclosing masks by index and to graphics by raw pointer, so
 * they are good only until the next layout or frame end. A mask brackets its descendants with a
 * begin and an end entry, which become a stencil increment and decrement.
 */
#include "platform/ui/UiSystem.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Console.h"
#include "platform/input/Input.h"
#include "platform/render/Font.h"
#include "platform/render/Texture.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/RectTransform.h"

namespace Platform {

// Working buffers of BuildDrawGroups, refilled on each call; nothing in them has meaning from one
// call to the next.
struct UiSystem::UiMeshScratch {
    UiMeshBuilder builder;
    // Maps a group's index to its position in the sorted output.
    std::vector<int> groupSlot;
    // The stretch of the group's index buffer that drew a mask. A count of zero means the mask
    // drew nothing.
    struct MaskRange {
        uint32_t first, count;
        std::shared_ptr<Texture> texture;
    };
    std::vector<MaskRange> masks;  // per entry index of a MaskBegin
};

UiSystem::UiSystem() : _scratch(std::make_unique<UiMeshScratch>()) {
    Engine::Get().GetService<InputService>();
}
// Defined here because destroying the unique_ptr needs the complete scratch type.
UiSystem::~UiSystem() = default;

UiSystem& UiSystem::Get() { return Engine::Get().GetService<UiSystem>(); }

// Red goes in the lowest byte and alpha in the highest, so opaque red is 0xFF0000FF. Channels are
// clamped, then rounded: 0.5 becomes 128.
uint32_t PackColor(Color c) {
    auto byte = [](float v) { return static_cast<uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return byte(c.r) | (byte(c.g) << 8) | (byte(c.b) << 16) | (byte(c.a) << 24);
}

// Drops the raw graphic and canvas pointers, so none is carried into the next frame.
void UiSystem::OnFrameEnd() {
    _entries.clear();
    _groups.clear();
}

// Registering twice has no effect. List order is also layout order, which settles ties between
// canvases with equal sorting order.
void UiSystem::RegisterCanvas(Canvas* canvas) {
    if (std::find(_canvases.begin(), _canvases.end(), canvas) == _canvases.end()) _canvases.push_back(canvas);
}

void UiSystem::UnregisterCanvas(Canvas* canvas) { std::erase(_canvases, canvas); }

// A mask has two entries but is one graphic, so its end is left out. The count reflects the latest
// layout and is zero after the frame ends.
size_t UiSystem::GraphicCount() const {
    return static_cast<size_t>(std::count_if(_entries.begin(), _entries.end(),
                                             [](const Entry& e) { return e.kind != Entry::Kind::MaskEnd; }));
}

// --- Layout -----------------------------------------------------------------------------------

void UiSystem::Layout() {
    _groups.clear();
    _entries.clear();
    const int width = Screen::Width(), height = Screen::Height();
    // Copy: laying out never changes the canvas list, but stay safe against hooks.
    const std::vector<Canvas*> canvases = _canvases;
    for (Canvas* canvas : canvases) {
        // Nested canvases are skipped here because the walk from their root reaches them.
        if (!canvas->IsActiveAndEnabled() || !canvas->IsRootCanvas()) continue;
        // Fitting comes before the scale factor and position are read, so whatever it changes is
        // already in them.
        if (canvas->IsScreenSpace()) canvas->FitToScreen(width, height);
        GameObject& go = canvas->GetGameObject();
        float ppu = canvas->ScaleFactor();
        if (!canvas->IsScreenSpace()) {
            const CanvasScaler* scaler = go.GetComponent<CanvasScaler>();
            ppu = scaler ? scaler->DynamicPixelsPerUnit() : 1.0f;
        }
        _groups.push_back({canvas, canvas->SortingOrder(), !canvas->IsScreenSpace(), ppu, go.Layer(),
                           go.GetTransform().Position()});
        const GameObject* parent = go.GetTransform().Parent();
        // The walk multiplies local matrices downwards, so it has to start from the world matrix
        // of whatever the canvas hangs under.
        const Mat4 parentWorld = parent ? parent->GetTransform().LocalToWorldMatrix() : Mat4(1.0f);
        State state{static_cast<int>(_groups.size() - 1), -1, 0, 1.0f, true};
        Visit(go, Rect{}, parentWorld, state, true);
    }
}

// Visits depth first, placing an object's entry before those of its children, which therefore
// paint over it. State is passed by value: changes reach descendants but not siblings.
void UiSystem::Visit(GameObject& object, const Rect& parentRect, const Mat4& parentWorld, State state,
                     bool isRoot) {
    if (!object.ActiveSelf() || object.IsDestroying()) return;
    RectTransform* rt = nullptr;
    Graphic* graphic = nullptr;
    Mask* mask = nullptr;
    Canvas* canvas = nullptr;
    // All components are read before an entry is made, so a CanvasGroup affects its own object's
    // graphic wherever it sits in the list. The first enabled graphic is used.
    for (const auto& owned : object.Components()) {
        Component* c = owned.get();
        if (c->IsDestroying()) continue;
        if (!rt) {
            if (auto* r = ComponentAs<RectTransform>(*c)) {
                rt = r;
                continue;
            }
        }
        if (auto* g = ComponentAs<Graphic>(*c)) {
            if (!graphic && g->Enabled()) graphic = g;
        } else if (auto* cg = ComponentAs<CanvasGroup>(*c)) {
            if (!cg->Enabled()) continue;
            // Alpha multiplies down the tree: 0.5 inside 0.5 gives 0.25, or 0.5 when the inner
            // group ignores its parents.
            state.alpha = cg->IgnoreParentGroups() ? cg->Alpha() : state.alpha * cg->Alpha();
            state.blocksRaycasts = cg->IgnoreParentGroups() ? cg->BlocksRaycasts()
                                                            : state.blocksRaycasts && cg->BlocksRaycasts();
        } else if (auto* m = ComponentAs<Mask>(*c)) {
            if (m->Enabled()) mask = m;
        } else if (auto* cv = ComponentAs<Canvas>(*c)) {
            canvas = cv;
        }
    }

    Rect rect = parentRect;
    // A root has no parent rectangle to resolve against and uses its own. An object without a
    // RectTransform hands its parent's rectangle on to its children.
    if (rt) rect = isRoot ? rt->GetRect() : rt->ApplyLayout(parentRect);
    // Read after ApplyLayout, so a position set there is included.
    const Mat4 world = parentWorld * object.GetTransform().LocalMatrix();

    if (!isRoot && canvas && canvas->Enabled() && canvas->OverrideSorting()) {
        // Copied by value, since the push below may reallocate the vector and leave a reference
        // dangling.
        const Group parent = _groups[static_cast<size_t>(state.group)];
        _groups.push_back({canvas, canvas->SortingOrder(), parent.worldSpace, parent.pixelsPerUnit,
                           object.Layer(), Vec3(world[3])});
        state.group = static_cast<int>(_groups.size() - 1);
        // The new group is sorted and drawn apart from its parent, so outer masks no longer apply.
        // Inherited alpha and raycast blocking still do.
        state.maskParent = -1;
        state.maskDepth = 0;
    }

    if (mask && !graphic && !mask->_warnedNoGraphic) {
        mask->_warnedNoGraphic = true;
        Console::Warning("Mask on '" + object.Name() + "' has no graphic on its object; it clips nothing");
    }

    int beginIndex = -1;
    // The mask's own entry stays at the outer depth; only the children go one level deeper.
    State childState = state;
    if (graphic) {
        const bool isMask = mask != nullptr;
        _entries.push_back({isMask ? Entry::Kind::MaskBegin : Entry::Kind::Graphic, graphic, state.group,
                            state.maskParent, state.maskDepth,
                            graphic->RaycastTarget() && state.blocksRaycasts,
                            isMask && mask->ShowMaskGraphic(), state.alpha, rect, world});
        if (isMask) {
            beginIndex = static_cast<int>(_entries.size() - 1);
            childState.maskParent = beginIndex;
            childState.maskDepth = state.maskDepth + 1;
        }
    }

    const auto& children = object.GetTransform().Children();
    for (size_t i = 0; i < children.size(); ++i) Visit(*children[i], rect, world, childState, false);

    if (beginIndex >= 0) {
        // Placed after all descendants, so they are drawn between the stencil increment and
        // decrement. The copy keeps the depth and graphic by which drawing finds the matching
        // begin.
        Entry end = _entries[static_cast<size_t>(beginIndex)];
        end.kind = Entry::Kind::MaskEnd;
        end.raycastable = false;
        _entries.push_back(end);
    }
}

// --- Raycasts ---------------------------------------------------------------------------------

bool UiSystem::IntersectRect(const Mat4& world, const Ray& ray, Vec2& local, float& distance) {
    // In local space the rectangle lies in the plane z = 0, so a ray from z = -5 with direction z
    // = 2 meets it at t = 2.5. The transform leaves t unchanged, which makes it a distance
    // measured in lengths of the original direction.
    const Mat4 inv = glm::inverse(world);
    const Vec3 o = Vec3(inv * Vec4(ray.origin, 1.0f));
    const Vec3 d = Vec3(inv * Vec4(ray.direction, 0.0f));
    // A ray parallel to the plane has no single meeting point.
    if (std::fabs(d.z) < 1e-9f) return false;
    const float t = -o.z / d.z;
    // Rejects planes behind the origin and the non-finite results of a matrix that cannot be
    // inverted.
    if (t < 0.0f || !std::isfinite(t)) return false;
    local = Vec2(o + d * t);
    distance = t;
    return true;
}

bool UiSystem::HitsEntry(const Entry& e, Vec2 screenPoint, const std::optional<Ray>& worldRay, Vec2& local,
                         float& distance) const {
    const Group& g = _groups[static_cast<size_t>(e.group)];
    Ray ray;
    if (g.worldSpace) {
        if (!worldRay) return false;
        ray = *worldRay;
    } else {
        // Screen-space canvases live in pixel space; look straight along +z.
        ray = {Vec3(screenPoint, -100000.0f), Vec3(0.0f, 0.0f, 1.0f)};
    }
    if (!IntersectRect(e.world, ray, local, distance)) return false;
    // The starting depth of a screen-space ray is arbitrary, so its distance carries no
    // information and is reported as zero.
    if (!g.worldSpace) distance = 0.0f;
    return e.rect.Contains(local);
}

std::vector<RaycastResult> UiSystem::RaycastAll(Vec2 screenPoint) {
    Layout();
    bool anyWorld = false;
    for (const Group& g : _groups) anyWorld = anyWorld || g.worldSpace;
    // The ray is requested only when some group is in world space. Without one, world-space
    // entries cannot be hit.
    const std::optional<Ray> worldRay = anyWorld && _worldRay ? _worldRay(screenPoint) : std::nullopt;

    struct Hit {
        size_t entry;
        float distance;
        Vec2 local;
    };
    std::vector<Hit> hits;
    for (size_t i = 0; i < _entries.size(); ++i) {
        const Entry& e = _entries[i];
        if (e.kind == Entry::Kind::MaskEnd || !e.raycastable) continue;
        Vec2 local;
        float distance = 0.0f;
        if (!HitsEntry(e, screenPoint, worldRay, local, distance)) continue;
        if (!e.graphic->IsRaycastLocationValid(local)) continue;
        bool insideMasks = true;
        // Climbs through the enclosing masks until -1; one miss rejects the hit. Masks are tested
        // by their rectangle alone, not by the shape of their graphic.
        for (int m = e.maskParent; m >= 0 && insideMasks; m = _entries[static_cast<size_t>(m)].maskParent) {
            Vec2 maskLocal;
            float ignored;
            insideMasks =
                HitsEntry(_entries[static_cast<size_t>(m)], screenPoint, worldRay, maskLocal, ignored);
        }
        if (insideMasks) hits.push_back({i, distance, local});
    }
    // Sorts topmost first. Distance decides only between different world-space canvases; within
    // one canvas paint order does, so entry 7 comes before entry 4.
    std::sort(hits.begin(), hits.end(), [&](const Hit& a, const Hit& b) {
        const Group& ga = _groups[static_cast<size_t>(_entries[a.entry].group)];
        const Group& gb = _groups[static_cast<size_t>(_entries[b.entry].group)];
        if (ga.worldSpace != gb.worldSpace) return !ga.worldSpace;  // overlays above the world
        if (ga.sortingOrder != gb.sortingOrder) return ga.sortingOrder > gb.sortingOrder;
        if (ga.worldSpace && ga.canvas != gb.canvas && a.distance != b.distance)
            return a.distance < b.distance;
        return a.entry > b.entry;
    });
    std::vector<RaycastResult> results;
    results.reserve(hits.size());
    for (const Hit& h : hits) {
        const Entry& e = _entries[h.entry];
        RaycastResult r;
        r.gameObject = &e.graphic->GetGameObject();
        r.screenPosition = screenPoint;
        r.worldPosition = Vec3(e.world * Vec4(h.local, 0.0f, 1.0f));
        r.distance = h.distance;
        r.sortingOrder = _groups[static_cast<size_t>(e.group)].sortingOrder;
        // The entry index serves as depth, so values are comparable only among results of the same
        // call.
        r.depth = static_cast<int>(h.entry);
        results.push_back(std::move(r));
    }
    return results;
}

// The point may lie outside the object's rectangle, as no bounds are checked. This uses the
// transforms as they stand and does not run a layout.
std::optional<Vec2> UiSystem::ScreenToLocal(const GameObject& object, Vec2 screenPoint) const {
    const Canvas* canvas = object.GetComponentInParent<Canvas>();
    bool world = false;
    if (canvas) {
        // The climb continues past nested canvases and the last assignment wins, so the outermost
        // canvas decides the mode. An object under no canvas is treated as screen-space.
        for (const GameObject* o = &canvas->GetGameObject(); o; o = o->GetTransform().Parent())
            if (const Canvas* c = o->GetComponent<Canvas>()) world = !c->IsScreenSpace();
    }
    Ray ray{Vec3(screenPoint, -100000.0f), Vec3(0.0f, 0.0f, 1.0f)};
    if (world) {
        if (!_worldRay) return std::nullopt;
        const std::optional<Ray> r = _worldRay(screenPoint);
        if (!r) return std::nullopt;
        ray = *r;
    }
    Vec2 local;
    float distance;
    if (!IntersectRect(object.GetTransform().LocalToWorldMatrix(), ray, local, distance)) return std::nullopt;
    return local;
}

// --- Geometry ---------------------------------------------------------------------------------

void UiSystem::BuildDrawGroups(std::vector<UiDrawGroup>& out, GlyphAtlas& atlas) {
    Layout();
    UiMeshScratch& s = *_scratch;
    // Screen-space groups in ascending sorting order (stable), world-space groups after.
    std::vector<int> order(_groups.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    // A stable sort keeps equal orders in layout order, so later canvases still paint on top.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const Group& ga = _groups[static_cast<size_t>(a)];
        const Group& gb = _groups[static_cast<size_t>(b)];
        if (ga.worldSpace != gb.worldSpace) return !ga.worldSpace;
        return ga.sortingOrder < gb.sortingOrder;
    });
    out.resize(_groups.size());
    s.groupSlot.assign(_groups.size(), 0);
    for (size_t slot = 0; slot < order.size(); ++slot) {
        const Group& g = _groups[static_cast<size_t>(order[slot])];
        // The inverse of `order`: for order 2, 0, 1, group 2 maps to slot 0, group 0 to slot 1 and
        // group 1 to slot 2.
        s.groupSlot[static_cast<size_t>(order[slot])] = static_cast<int>(slot);
        UiDrawGroup& dg = out[slot];
        dg.worldSpace = g.worldSpace;
        dg.sortingOrder = g.sortingOrder;
        dg.layer = g.layer;
        dg.center = g.center;
        dg.vertices.clear();
        dg.indices.clear();
        dg.commands.clear();
    }
    s.masks.assign(_entries.size(), {});

    const std::shared_ptr<Texture>& atlasTexture = atlas.GetTexture();
    // Appends indices and extends the previous command when its state matches: 6 indices from 0
    // followed by 6 from 6 become one command of 12. Only the last command is considered, so paint
    // order is preserved.
    auto push = [](UiDrawGroup& dg, UiDrawCommand cmd, const uint32_t* indices, size_t count) {
        cmd.firstIndex = static_cast<uint32_t>(dg.indices.size());
        cmd.indexCount = static_cast<uint32_t>(count);
        dg.indices.insert(dg.indices.end(), indices, indices + count);
        if (!dg.commands.empty()) {
            UiDrawCommand& last = dg.commands.back();
            if (last.texture == cmd.texture && last.stencilTest == cmd.stencilTest &&
                last.stencilRef == cmd.stencilRef && last.stencilOp == cmd.stencilOp &&
                last.colorWrite == cmd.colorWrite && last.alphaClip == cmd.alphaClip &&
                last.firstIndex + last.indexCount == cmd.firstIndex) {
                last.indexCount += cmd.indexCount;
                return;
            }
        }
        dg.commands.push_back(std::move(cmd));
    };

    for (size_t i = 0; i < _entries.size(); ++i) {
        const Entry& e = _entries[i];
        const Group& g = _groups[static_cast<size_t>(e.group)];
        UiDrawGroup& dg = out[static_cast<size_t>(s.groupSlot[static_cast<size_t>(e.group)])];
        if (e.kind == Entry::Kind::MaskEnd) {
            // Undo the mask's stencil with the same triangles.
            size_t begin = i;
            int depth = 0;
            // Searches backwards for the begin entry with the same graphic, counting ends on the
            // way so that a nested pair would be skipped.
            for (size_t k = i; k-- > 0;) {
                const Entry& b = _entries[k];
                if (b.graphic != e.graphic) continue;
                if (b.kind == Entry::Kind::MaskEnd) ++depth;
                if (b.kind == Entry::Kind::MaskBegin && depth-- == 0) {
                    begin = k;
                    break;
                }
            }
            const UiMeshScratch::MaskRange& range = s.masks[begin];
            // A mask that drew nothing never raised the stencil, so there is nothing to undo.
            if (range.count == 0) continue;
            UiDrawCommand cmd;
            cmd.texture = range.texture;
            cmd.stencilTest = true;
            // Inside a mask at depth 0 the stencil holds 1, so the undo tests for 1 and lowers it
            // to 0. The alpha clip equals the one used at the start, so the same pixels are
            // affected.
            cmd.stencilRef = e.maskDepth + 1;
            cmd.stencilOp = StencilOp::Decrement;
            cmd.colorWrite = false;
            cmd.alphaClip = 0.01f;
            // A separate copy is needed because push inserts into the very vector these indices
            // come from.
            const std::vector<uint32_t> copy(dg.indices.begin() + range.first,
                                             dg.indices.begin() + range.first + range.count);
            push(dg, std::move(cmd), copy.data(), copy.size());
            continue;
        }
        const bool isMask = e.kind == Entry::Kind::MaskBegin;
        const Color color = e.graphic->GetColor() * e.graphic->TransitionTint();
        // A transparent mask still goes on, because its shape has to reach the stencil.
        if (!isMask && color.a * e.alpha <= 0.0f) continue;  // invisible: nothing to draw

        s.builder.Clear();
        GraphicContext ctx{&atlas, g.pixelsPerUnit};
        e.graphic->PopulateMesh(s.builder, e.rect, ctx);
        if (s.builder.indices.empty()) continue;

        // Mesh indices count from zero, so they are shifted by the vertices already in the group:
        // with 8 present, index 2 becomes 10. This has to be read before the new vertices are
        // added.
        const uint32_t base = static_cast<uint32_t>(dg.vertices.size());
        for (const UiMeshBuilder::Vertex& v : s.builder.vertices) {
            // Vertices are stored already transformed, which lets graphics with different matrices
            // share a command.
            const Vec4 p = e.world * Vec4(v.position, 0.0f, 1.0f);
            Color c = v.color;
            c.a *= e.alpha;
            dg.vertices.push_back({Vec3(p), v.uv, PackColor(c)});
        }
        for (uint32_t& index : s.builder.indices) index += base;

        UiDrawCommand cmd;
        std::shared_ptr<Texture> texture = e.graphic->MainTexture();
        // Graphics without a texture use the atlas, so they can merge with neighbouring text.
        cmd.texture = texture ? std::move(texture) : atlasTexture;
        if (isMask) {
            // A nested mask raises the stencil only inside its parent: the outer one takes 0 to 1,
            // the inner tests for 1 and makes 2, and the inner one's children test for 2.
            cmd.stencilTest = e.maskDepth > 0;
            cmd.stencilRef = e.maskDepth;
            cmd.stencilOp = StencilOp::Increment;
            cmd.colorWrite = e.showMaskGraphic && color.a * e.alpha > 0.0f;
            cmd.alphaClip = 0.01f;
            // Recorded before push, while the index count still equals this mesh's first index.
            // Merging commands later does not move the range.
            s.masks[i] = {static_cast<uint32_t>(dg.indices.size()),
                          static_cast<uint32_t>(s.builder.indices.size()), cmd.texture};
        } else {
            // A graphic that is not maskable skips the test and draws outside the mask too.
            cmd.stencilTest = e.maskDepth > 0 && e.graphic->Maskable();
            cmd.stencilRef = e.maskDepth;
        }
        push(dg, std::move(cmd), s.builder.indices.data(), s.builder.indices.size());
    }
}

}  // namespace Platform
