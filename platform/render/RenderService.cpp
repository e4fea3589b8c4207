/*
 * Gathers the registered scene components into draw data on the CPU and hands it to a Backend for
 * drawing. Components register raw pointers that the service does not own, so each must unregister
 * before it dies. With a GPU, OnPlatformEvents feeds input and the screen size, and OnRender then
 * runs BuildFrame, Backend::Draw, the overlays, an optional read-back and Present, in that order.
 * BuildFrame first fills FrameData with what the cameras share, then adds a pass per camera with
 * culled opaque batches and a sorted transparent list. Passes refer to the shared arrays by index,
 * so those arrays may grow during a build but must not be reordered.
 */
#include "platform/render/RenderService.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>

#include "platform/core/Console.h"
#include "platform/input/Input.h"
#include "platform/render/Font.h"
#include "platform/render/Material.h"
#include "platform/render/Mesh.h"
#include "platform/render/Renderers.h"
#include "platform/render/Texture.h"
#include "platform/render/detail/Backend.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/UiSystem.h"

namespace Platform {

namespace {

// A second registration of the same pointer changes nothing, so a component cannot be drawn twice.
// The search is linear in the length of the list.
template <class T>
void AddUnique(std::vector<T*>& list, T* item) {
    if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

// Fills the gap with the last item instead of shifting the rest, so the order of the list changes:
// removing A from [A, B, C] leaves [C, B]. An item that is not in the list is ignored.
template <class T>
void RemoveFast(std::vector<T*>& list, T* item) {
    auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end()) return;
    *it = list.back();
    list.pop_back();
}

// A point p is on the inner side when dot(n, p) + d >= 0. With n of unit length that value is the
// distance to the plane, which SphereVisible relies on.
struct Plane {
    Vec3 n;
    float d;
};

// Frustum planes of a view-projection matrix (GL clip space), normalised, facing inwards.
std::array<Plane, 6> FrustumPlanes(const Mat4& m) {
    // glm stores matrices by column, so the transpose makes t[i] the i-th row of m.
    const glm::mat4 t = glm::transpose(m);
    const Vec4 rows[4] = {t[0], t[1], t[2], t[3]};
    // A point is inside the clip volume when -w <= x, y, z <= w. Each bound becomes one plane: x
    // >= -w is (row 3 + row 0) · p >= 0, and x <= w is (row 3 - row 0) · p >= 0.
    const Vec4 raw[6] = {rows[3] + rows[0], rows[3] - rows[0], rows[3] + rows[1],
                         rows[3] - rows[1], rows[3] + rows[2], rows[3] - rows[2]};
    std::array<Plane, 6> planes{};
    for (int i = 0; i < 6; ++i) {
        // Dividing all four numbers by the length of the normal turns d into a world-space
        // distance: (0, 0, 2, 6) becomes n = (0, 0, 1), d = 3. Without this the comparison with a
        // radius would be off by that factor.
        const float len = glm::length(Vec3(raw[i]));
        planes[static_cast<size_t>(i)] = {Vec3(raw[i]) / len, raw[i].w / len};
    }
    return planes;
}

// Rejects a sphere only when it lies wholly behind one plane. At a signed distance of -2, a radius
// of 1.5 is culled and a radius of 2.5 is kept. The test is conservative: a sphere outside near a
// corner of the frustum may still pass.
bool SphereVisible(const std::array<Plane, 6>& planes, Vec3 c, float r) {
    for (const Plane& p : planes)
        if (glm::dot(p.n, c) + p.d < -r) return false;
    return true;
}

// Under uneven scale, normals need the inverse transpose to stay perpendicular to the surface:
// with scale (2, 1, 1) the normal (1, 1, 0) must become (0.5, 1, 0), not (2, 1, 0). Passing
// uniformScale as true skips that inverse, so it must be true only when the three axis scales
// agree.
void WriteInstance(RenderService::FrameData::Instance& out, const Mat4& world, bool uniformScale) {
    std::memcpy(out.model, &world[0][0], sizeof(out.model));
    // With a uniform scale the model matrix turns normals right (the shader normalises).
    const glm::mat3 normal = uniformScale ? glm::mat3(world) : glm::transpose(glm::inverse(glm::mat3(world)));
    // The 3 x 3 matrix is stored by column, each column padded to four floats with a zero.
    for (int c = 0; c < 3; ++c) {
        out.normal[c * 4 + 0] = normal[c][0];
        out.normal[c * 4 + 1] = normal[c][1];
        out.normal[c * 4 + 2] = normal[c][2];
        out.normal[c * 4 + 3] = 0.0f;
    }
}

// The range check comes first because shifting by a negative count or by 32 and more is undefined.
// A mask of 5 (binary 101) shows layers 0 and 2.
bool LayerVisible(int cullingMask, int layer) {
    return layer >= 0 && layer < 32 && (cullingMask & (1 << layer)) != 0;
}

}  // namespace

// An empty frame gives Colors::Clear; this check also keeps the upper bounds of the clamps below
// from going negative.
Color CapturedFrame::PixelAt(int x, int y) const {
    if (width <= 0 || height <= 0) return Colors::Clear;
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    // Four bytes per pixel, rows from the bottom: in a frame 4 wide, pixel (1, 2) starts at byte
    // (2 * 4 + 1) * 4 = 36. The cast makes the whole product size_t, so large frames do not
    // overflow int.
    const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
    return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
}

// --- Life -------------------------------------------------------------------------------------

RenderService::RenderService() : RenderService(RenderOptions{}) {}

// Starts with a plain Backend, so _backend is never null after construction; Create swaps in the
// GL one when that can be made.
RenderService::RenderService(const RenderOptions& options)
    : _options(options),
      _vsync(options.vsync),
      _backend(std::make_unique<Backend>()),
      _frame(std::make_unique<FrameData>()) {
    // The services this one feeds, made now so none is created while the engine walks them.
    Engine& engine = Engine::Get();
    InputService& input = engine.GetService<InputService>();
    // The main camera is looked up on each call, so the UI follows a change of main camera. With
    // no main camera there is no ray. The lambda captures nothing and so does not depend on this
    // service's lifetime.
    engine.GetService<UiSystem>().SetWorldRayProvider([](Vec2 screen) -> std::optional<Ray> {
        Camera* camera = Camera::Main();
        if (!camera) return std::nullopt;
        return camera->ScreenPointToRay(screen);
    });
    // Called for its side effect: asking for the service makes it exist.
    engine.GetService<EventSystem>();
    (void)input;
}

// The engine or its UI service may already be gone at shutdown, so both are looked up with the Try
// variants and checked for null.
RenderService::~RenderService() {
    if (Engine* e = Engine::TryGet())
        if (UiSystem* ui = e->TryGetService<UiSystem>()) ui->SetWorldRayProvider(nullptr);
}

// Tries the full height of the area first and falls back to the full width when that is too wide.
// Shape 2:1 in an area of 1000 x 800: height 800 would need width 1600, so the result is 1000 x
// 500, placed 150 below the area's top edge. The max calls keep zero or negative sizes from
// dividing by zero or giving an empty window.
WindowRect FitWindow(int width, int height, const WindowRect& area) {
    const double aspect = static_cast<double>(std::max(1, width)) / std::max(1, height);
    WindowRect fit;
    fit.height = std::max(1, area.height);
    fit.width = static_cast<int>(std::lround(fit.height * aspect));
    if (fit.width > area.width) {
        fit.width = std::max(1, area.width);
        fit.height = std::max(1, static_cast<int>(std::lround(fit.width / aspect)));
    }
    fit.width = std::max(1, fit.width);
    fit.x = area.x + (area.width - fit.width) / 2;
    fit.y = area.y + (area.height - fit.height) / 2;
    return fit;
}

// _mode stays Headless until a GL backend exists, so Mode() reports what is really running and not
// what was asked for. A failure is logged and still returns a usable service, never null.
std::unique_ptr<RenderService> RenderService::Create(const RenderOptions& options) {
    auto service = std::make_unique<RenderService>(options);
    if (options.mode == WindowMode::Headless) {
        // Without a window there is no drawable to measure, so the requested size is given to the
        // input service as the simulated screen.
        Engine::Get().GetService<InputService>().SetScreen(options.width, options.height, options.defaultDpi);
        return service;
    }
    std::string error;
    std::unique_ptr<Backend> gl = CreateGlBackend(options, error);
    if (!gl) {
        Console::Error("Renderer: " + error + "; running headless (nothing is drawn)");
        service->_mode = WindowMode::Headless;
        Engine::Get().GetService<InputService>().SetScreen(options.width, options.height, options.defaultDpi);
        return service;
    }
    // The backend must be in place before UpdateScreen and GpuDescription, since both ask it for
    // their values.
    service->_backend = std::move(gl);
    service->_mode = options.mode;
    service->UpdateScreen();
    Console::Log("Renderer: " + service->GpuDescription());
    return service;
}

RenderService& RenderService::Get() { return Engine::Get().GetService<RenderService>(); }

bool RenderService::HasGpu() const { return _backend->HasGpu(); }

std::string RenderService::GpuDescription() const { return _backend->Description(); }

// With a GPU the new value is kept only if the backend accepts it, so VSync() goes on reporting
// the setting in force. Headless, the wish is simply stored.
void RenderService::SetVSync(bool on) {
    if (!HasGpu()) {
        _vsync = on;
        return;
    }
    if (_backend->SetVSync(on)) _vsync = on;
}

void RenderService::SetScreenSize(int width, int height) {
    if (width <= 0 || height <= 0) {
        Console::Error("Renderer: screen size " + std::to_string(width) + " x " + std::to_string(height) +
                       " ignored");
        return;
    }
    if (HasGpu()) {
        // The size asked for is in screen points and the drawable may differ, so UpdateScreen
        // reads the resulting pixel size back instead of passing width and height on.
        _backend->Resize(width, height);
        UpdateScreen();
        return;
    }
    // Only the size changes here; the current dpi is passed back in.
    Engine::Get().GetService<InputService>().SetScreen(width, height, Screen::Dpi());
}

void* RenderService::NativeWindow() const { return _backend->NativeWindow(); }
void* RenderService::NativeContext() const { return _backend->NativeContext(); }

// Overlays and event hooks draw their ids from one counter that starts at 1, so an overlay never
// shares an id with a hook. Removing an unknown id does nothing.
int RenderService::AddOverlay(std::function<void()> draw) {
    const int id = _nextHookId++;
    _overlays.emplace_back(id, std::move(draw));
    return id;
}

void RenderService::RemoveOverlay(int id) {
    std::erase_if(_overlays, [id](const auto& o) { return o.first == id; });
}

int RenderService::AddEventHook(std::function<bool(const void*)> hook) {
    const int id = _nextHookId++;
    _eventHooks.emplace_back(id, std::move(hook));
    return id;
}

void RenderService::RemoveEventHook(int id) {
    std::erase_if(_eventHooks, [id](const auto& h) { return h.first == id; });
}

void RenderService::Register(Renderer* r) { AddUnique(_renderers, r); }
void RenderService::Unregister(Renderer* r) { RemoveFast(_renderers, r); }
void RenderService::Register(SpriteRenderer* r) { AddUnique(_sprites, r); }
void RenderService::Unregister(SpriteRenderer* r) { RemoveFast(_sprites, r); }
void RenderService::Register(TextMesh* t) { AddUnique(_textMeshes, t); }
void RenderService::Unregister(TextMesh* t) { RemoveFast(_textMeshes, t); }
void RenderService::Register(ParticleSystemRenderer* p) { AddUnique(_particles, p); }
void RenderService::Unregister(ParticleSystemRenderer* p) { RemoveFast(_particles, p); }
void RenderService::Register(Camera* c) { AddUnique(_cameras, c); }
// Cameras and lights are erased in place, which keeps the others in order. For lights this
// matters: TakeLighting gives equally bright ones to the first in the list.
void RenderService::Unregister(Camera* c) { std::erase(_cameras, c); }
void RenderService::Register(Light* l) { AddUnique(_lights, l); }
void RenderService::Unregister(Light* l) { std::erase(_lights, l); }

// --- Frame ------------------------------------------------------------------------------------

void RenderService::UpdateScreen() {
    // When the backend has no size to give, the input service keeps the last one it was told.
    int w = 0, h = 0;
    if (_backend->DrawableSize(w, h))
        Engine::Get().GetService<InputService>().SetScreen(w, h, _backend->Dpi());
}

void RenderService::OnPlatformEvents() {
    if (!HasGpu()) return;
    InputService& input = Engine::Get().GetService<InputService>();
    // Hooks run in the order they were added, and the first to return true ends the walk, so later
    // hooks do not see that event either.
    _backend->PumpEvents(
        [this](const void* event) {
            for (const auto& [id, hook] : _eventHooks)
                if (hook(event)) return true;
            return false;
        },
        input);
    // Cursor and screen size are handled after the pump, so what this frame's events changed takes
    // effect in the same frame.
    _backend->SetCursorVisible(input.CursorVisible());
    UpdateScreen();
}

// --- Building a frame --------------------------------------------------------------------------

namespace {

using FrameData = RenderService::FrameData;

// The brightest enabled directional light, the ambient light and the fog.
void TakeLighting(const std::vector<Light*>& lights, const RenderSettingsData& settings, FrameData& f) {
    f.lightColor = Vec3(0.0f);
    f.lightDirection = Vec3(0.0f, -1.0f, 0.0f);
    // Starting below zero lets even a black light, with brightness 0, win over nothing and set the
    // direction. With no directional light at all, the black colour and downward direction set
    // above remain.
    float best = -1.0f;
    for (const Light* l : lights) {
        if (l->Type() != LightType::Directional) continue;
        const Vec3 c = Vec3(l->GetColor()) * l->Intensity();
        const float brightness = c.r + c.g + c.b;
        if (brightness > best) {
            best = brightness;
            f.lightColor = c;
            f.lightDirection = l->Direction();
        }
    }
    f.ambient = Vec3(settings.ambientLight);
    f.fog = settings.fog;
    f.fogColor = settings.fogColor;
    f.fogStart = settings.fogStart;
    f.fogEnd = settings.fogEnd;
}

// Sprites and world text: blended quads in world space, shared by every camera.
void AddWorldQuads(const std::vector<SpriteRenderer*>& sprites, const std::vector<TextMesh*>& texts,
                   GlyphAtlas& atlas, FrameData& f) {
    UiMeshBuilder& builder = f.quadBuilder;
    // Moves what the builder holds into the shared world arrays as one quad entry. Builder indices
    // count from 0, so they are shifted by the vertices already there: with 8 present, index 2
    // becomes 10. The object's origin is kept as the point for depth sorting, and its layer is
    // tested later, per camera.
    auto emit = [&](const Mat4& world, const std::shared_ptr<Texture>& texture, const GameObject& go,
                    int sortingOrder) {
        if (builder.indices.empty()) return;
        const uint32_t base = static_cast<uint32_t>(f.worldVertices.size());
        for (const auto& v : builder.vertices)
            f.worldVertices.push_back({Vec3(world * Vec4(v.position, 0.0f, 1.0f)), v.uv, PackColor(v.color)});
        const uint32_t first = static_cast<uint32_t>(f.worldIndices.size());
        for (uint32_t i : builder.indices) f.worldIndices.push_back(base + i);
        f.worldQuads.push_back({texture, first, static_cast<uint32_t>(builder.indices.size())});
        f.worldItems.push_back(
            {static_cast<int>(f.worldQuads.size() - 1), go.Layer(), sortingOrder, Vec3(world[3])});
    };
    for (SpriteRenderer* s : sprites) {
        const auto& sprite = s->GetSprite();
        if (!sprite) continue;
        // The builder is scratch space reused for each item; without the clear, earlier sprites
        // would be emitted again with this one's matrix.
        builder.Clear();
        const Rect r = s->LocalRect();
        Rect uv = sprite->UvRect();
        // Flipping starts at the far edge and runs backwards: x 0.25 with width 0.5 becomes x 0.75
        // with width -0.5. The same region is sampled, mirrored, and the geometry stays as it is.
        if (s->FlipX()) uv = {uv.x + uv.width, uv.y, -uv.width, uv.height};
        if (s->FlipY()) uv = {uv.x, uv.y + uv.height, uv.width, -uv.height};
        // The quad faces -Z: seen from a camera looking along +Z, +X is to the right.
        builder.AddQuad(r.Min(), r.Max(), uv, s->GetColor());
        emit(s->GetTransform().LocalToWorldMatrix(), sprite->GetTexture(), s->GetGameObject(),
             s->SortingOrder());
    }
    for (TextMesh* t : texts) {
        builder.Clear();
        t->BuildMesh(builder, atlas);
        emit(t->GetTransform().LocalToWorldMatrix(), atlas.GetTexture(), t->GetGameObject(),
             t->SortingOrder());
    }
}

// Mesh renderers: world matrix and bounds once per frame.
void PrepareMeshes(const std::vector<Renderer*>& renderers, FrameData& f) {
    f.prepared.clear();
    for (Renderer* r : renderers) {
        const Mesh* mesh = r->MeshForDrawing();
        if (!mesh || mesh->Indices().empty()) continue;
        const Mat4 world = r->GetTransform().LocalToWorldMatrix();
        const Bounds& b = mesh->GetBounds();
        // The lengths of the first three columns are the scales along the object's own axes.
        const float sx = glm::length(Vec3(world[0])), sy = glm::length(Vec3(world[1])),
                    sz = glm::length(Vec3(world[2]));
        // The largest scale goes into the radius, so the sphere is not too small along any axis:
        // scales (1, 3, 2) and an extents length of 1.5 give 4.5.
        const float scale = std::max({sx, sy, sz});
        // The tolerance is relative to the scale, so rounding in the matrix does not force the
        // costlier normal matrix on tiny or huge objects.
        const bool uniform = std::fabs(sx - sy) <= 1e-4f * scale && std::fabs(sx - sz) <= 1e-4f * scale;
        f.prepared.push_back({mesh, r->SharedMaterial().get(), world, Vec3(world * Vec4(b.center, 1.0f)),
                              glm::length(b.extents) * scale, r->GetGameObject().Layer(), r->SortingOrder(),
                              uniform});
    }
}

// Opaque draws sort by render queue, material and mesh, packed in one number. Ids are cut to
// 24 bits: two that share the low bits only sort as neighbours, batches still join only the
// very same material and mesh.
uint64_t OpaqueSortKey(const FrameData::Prepared& p) {
    // The queue takes the top 16 bits, the material the next 24 and the mesh the lowest 24, so a
    // lower queue comes first whatever the ids are. The clamp keeps a negative or oversized queue
    // within its 16 bits.
    return (static_cast<uint64_t>(std::clamp(p.material->RenderQueue(), 0, 65535)) << 48) |
           ((p.material->Id() & 0xFFFFFFull) << 24) | (p.mesh->Id() & 0xFFFFFFull);
}

// The prepared meshes this camera sees: opaque ones batched by material and mesh, blended
// ones among the transparent things.
void CullMeshes(const std::array<Plane, 6>& planes, int mask, FrameData::CameraPass& pass, FrameData& f,
                RenderStats& stats) {
    auto& keys = f.sortKeys;
    keys.clear();
    for (uint32_t i = 0; i < f.prepared.size(); ++i) {
        const FrameData::Prepared& p = f.prepared[i];
        // Objects hidden by the mask are not counted as culled. The counters add up over the
        // cameras, so an object seen by two of them counts twice.
        if (!LayerVisible(mask, p.layer)) continue;
        if (!SphereVisible(planes, p.center, p.radius)) {
            ++stats.objectsCulled;
            continue;
        }
        ++stats.objectsSubmitted;
        if (p.material->Blend() == BlendMode::Transparent) {
            // The instance index is read from the current size, so this must come before the
            // emplace_back below.
            FrameData::Transparent t{FrameData::Transparent::Kind::Mesh,
                                     p.sortingOrder,
                                     glm::length(p.center - pass.position),
                                     {p.mesh, p.material, static_cast<uint32_t>(f.instances.size()), 1},
                                     -1};
            f.instances.emplace_back();
            WriteInstance(f.instances.back(), p.world, p.uniformScale);
            pass.transparent.push_back(t);
        } else {
            // Opaque instances are not written yet. They wait until after the sort, when all
            // transparent ones are already in the array, so nothing comes between the instances of
            // a batch.
            keys.emplace_back(OpaqueSortKey(p), i);
        }
    }
    // Pairs with equal keys fall back to the index, so the order is the same from run to run for
    // the same input.
    std::sort(keys.begin(), keys.end());
    for (const auto& [key, index] : keys) {
        const FrameData::Prepared& p = f.prepared[index];
        const uint32_t instance = static_cast<uint32_t>(f.instances.size());
        f.instances.emplace_back();
        WriteInstance(f.instances.back(), p.world, p.uniformScale);
        // Instances are appended one after another, so a batch needs only its first index and a
        // count. Sorted meshes A, A, B of one material, starting at instance 0, give {A, first 0,
        // count 2} and {B, first 2, count 1}. Pointers are compared, not ids, because the key
        // holds only part of each id.
        if (!pass.opaque.empty() && pass.opaque.back().mesh == p.mesh &&
            pass.opaque.back().material == p.material)
            ++pass.opaque.back().instanceCount;
        else
            pass.opaque.push_back({p.mesh, p.material, instance, 1});
    }
}

// Particles face the camera: their quads are made per camera.
void AddParticles(const std::vector<ParticleSystemRenderer*>& particles, const Camera& camera, int mask,
                  FrameData::CameraPass& pass, FrameData& f, RenderStats& stats) {
    const Quat camRotation = camera.GetTransform().Rotation();
    const Vec3 right = camRotation * Vectors::Right, up = camRotation * Vectors::Up;
    for (ParticleSystemRenderer* p : particles) {
        if (!LayerVisible(mask, p->GetGameObject().Layer())) continue;
        // BuildBillboards appends to the arrays shared with sprites and text, so the start is
        // noted first and the index count is the growth since then.
        const uint32_t first = static_cast<uint32_t>(f.worldIndices.size());
        const size_t count = p->BuildBillboards(f.worldVertices, f.worldIndices, right, up);
        if (count == 0) continue;
        stats.particles += static_cast<int>(count);
        f.worldQuads.push_back({p->DrawnSprite()->GetTexture(), first,
                                static_cast<uint32_t>(f.worldIndices.size() - first),
                                p->Blend() == ParticleBlend::Additive});
        // The system sorts as a whole by the position of its transform, not particle by particle.
        pass.transparent.push_back({FrameData::Transparent::Kind::Quads,
                                    p->SortingOrder(),
                                    glm::length(p->GetTransform().Position() - pass.position),
                                    {},
                                    static_cast<int>(f.worldQuads.size() - 1)});
    }
}

}  // namespace

// The arrays are emptied rather than remade, so their memory is reused from frame to frame. The
// shared data must be complete before the camera loop, which reads prepared meshes, world items
// and UI groups for each pass.
void RenderService::BuildFrame() {
    FrameData& f = *_frame;
    f.instances.clear();
    f.cameras.clear();
    f.worldVertices.clear();
    f.worldIndices.clear();
    f.worldQuads.clear();
    f.worldItems.clear();
    f.width = Screen::Width();
    f.height = Screen::Height();

    TakeLighting(_lights, _settings, f);
    GlyphAtlas& atlas = GlyphAtlas::Shared();
    UiSystem::Get().BuildDrawGroups(f.ui, atlas);
    AddWorldQuads(_sprites, _textMeshes, atlas, f);
    PrepareMeshes(_renderers, f);

    // Only the counters this method fills are reset, so it can be called without OnRender;
    // OnRender clears the others.
    _stats.objectsSubmitted = 0;
    _stats.objectsCulled = 0;
    _stats.particles = 0;
    for (Camera* camera : Camera::AllCameras()) {
        FrameData::CameraPass pass;
        pass.view = camera->ViewMatrix();
        pass.projection = camera->ProjectionMatrix();
        // Applied from the right: world to view space first, then to clip space, which is the form
        // FrustumPlanes expects.
        pass.viewProjection = pass.projection * pass.view;
        pass.position = camera->GetTransform().Position();
        pass.clear = camera->ClearFlags();
        pass.background = camera->BackgroundColor();
        pass.sky = _settings.skybox.get();
        const int mask = camera->CullingMask();

        CullMeshes(FrustumPlanes(pass.viewProjection), mask, pass, f, _stats);
        for (const FrameData::WorldItem& w : f.worldItems)
            if (LayerVisible(mask, w.layer))
                pass.transparent.push_back({FrameData::Transparent::Kind::Quads,
                                            w.sortingOrder,
                                            glm::length(w.center - pass.position),
                                            {},
                                            w.quad});
        AddParticles(_particles, *camera, mask, pass, f, _stats);
        // Only world-space groups join the camera passes; screen-space ones stay in f.ui alone.
        for (size_t g = 0; g < f.ui.size(); ++g)
            if (f.ui[g].worldSpace && LayerVisible(mask, f.ui[g].layer))
                pass.transparent.push_back({FrameData::Transparent::Kind::UiGroup,
                                            f.ui[g].sortingOrder,
                                            glm::length(f.ui[g].center - pass.position),
                                            {},
                                            static_cast<int>(g)});
        // Transparent things back to front within each sorting order.
        std::stable_sort(pass.transparent.begin(), pass.transparent.end(), [](const auto& a, const auto& b) {
            // Sorting order wins over distance: items of order 0 at distances 5 and 9 and one of
            // order 1 at distance 20 are drawn 9, 5, 20. Full ties keep the order they were added
            // in: meshes, sprites and text, particles, UI.
            if (a.sortingOrder != b.sortingOrder) return a.sortingOrder < b.sortingOrder;
            return a.distance > b.distance;
        });
        f.cameras.push_back(std::move(pass));
    }
}

void RenderService::OnRender() {
    if (!HasGpu()) return;
    using Clock = std::chrono::steady_clock;
    auto micros = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::micro>(b - a).count();
    };
    const auto start = Clock::now();
    BuildFrame();
    const auto built = Clock::now();
    // The counters from BuildFrame are carried over the reset, so Draw starts the rest from zero
    // and its counts do not pile up over frames.
    const int submitted = _stats.objectsSubmitted, culled = _stats.objectsCulled,
              particles = _stats.particles;
    _stats = {};
    _stats.objectsSubmitted = submitted;
    _stats.objectsCulled = culled;
    _stats.particles = particles;
    _backend->Draw(*_frame, _stats);
    // Walks a copy, so an overlay may add or remove overlays while it draws; such a change shows
    // from the next frame on.
    for (const auto& [id, draw] : std::vector(_overlays)) draw();
    const auto drawn = Clock::now();
    // Reads back after the overlays, so captures include them, and before Present, since the back
    // buffer's contents are not defined after a swap. One read-back serves all the waiting
    // screenshots.
    if (_captureFrames || !_screenshots.empty()) {
        if (!_backend->ReadPixels(_capture)) Console::Error("Renderer: the frame could not be read back");
        for (const auto& file : _screenshots) {
            auto written = SaveLastCapture(file);
            if (written)
                Console::Log("Screenshot written: " + file.string());
            else
                Console::Error("Screenshot: " + written.ErrorMessage());
        }
        _screenshots.clear();
    }
    _backend->Present();
    _stats.buildMicroseconds = micros(start, built);
    _stats.submitMicroseconds = micros(built, drawn);
    // Counted from the end of drawing, so it also includes the read-back and the writing of PNG
    // files.
    _stats.presentMicroseconds = micros(drawn, Clock::now());
}

// Only queues the path; the file is written by the next OnRender. Headless requests are refused
// here because OnRender would return before reaching them.
void RenderService::RequestScreenshot(std::filesystem::path file) {
    if (!HasGpu()) {
        Console::Error("Screenshot: '" + file.string() +
                       "' not written: the renderer is headless (use offscreen mode)");
        return;
    }
    _screenshots.push_back(std::move(file));
}

Result<bool> RenderService::SaveLastCapture(const std::filesystem::path& file) const {
    // A width of 0 marks that nothing has been captured, the same test LastCapture uses.
    if (_capture.width <= 0) return Error{"no frame has been captured yet"};
    return WritePng(file, _capture.width, _capture.height, _capture.rgba);
}

}  // namespace Platform
