/*
 * A canvas is registered with the UI system while enabled, and FitToScreen turns a pixel size into
 * a scale and a root rectangle in canvas units. The scale comes from an active scaler on the same
 * object, or else from the canvas's own constant. Canvas groups are evaluated by walking up the
 * parents, which decides whether a control may be used.
 */
#include "platform/ui/Canvas.h"

#include <cmath>

#include "platform/core/Console.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/UiSystem.h"

namespace Platform {

namespace {
constexpr EnumName kRenderModeNames[] = {
    {"ScreenSpaceOverlay", 0}, {"ScreenSpaceCamera", 1}, {"WorldSpace", 2}};
constexpr EnumName kScaleModeNames[] = {{"ConstantPixelSize", 0}, {"ScaleWithScreenSize", 1}};
}  // namespace

std::span<const EnumName> EnumNames(RenderMode) { return kRenderModeNames; }
std::span<const EnumName> EnumNames(ScaleMode) { return kScaleModeNames; }

// --- Canvas -----------------------------------------------------------------------------------

void Canvas::Fields(FieldVisitor& f) {
    f.Field("renderMode", _renderMode);
    f.Field("sortingOrder", _sortingOrder);
    f.Field("overrideSorting", _overrideSorting);
    f.Field("scaleFactor", _scaleFactor);
}

void Canvas::Awake() {
    if (!GetComponent<RectTransform>()) GetGameObject().AddComponent<RectTransform>();
}

void Canvas::OnEnable() {
    EventSystem::Get();  // a canvas on screen takes pointers: make sure events are delivered
    UiSystem::Get().RegisterCanvas(this);
}
void Canvas::OnDisable() { UiSystem::Get().UnregisterCanvas(this); }

bool Canvas::IsRootCanvas() const {
    // Inactive or disabled canvases do not count, so a canvas whose only canvas ancestors are
    // disabled is a root.
    for (GameObject* p = GetTransform().Parent(); p; p = p->GetTransform().Parent())
        if (Canvas* c = p->GetComponent<Canvas>(); c && c->IsActiveAndEnabled()) return false;
    return true;
}

Canvas* Canvas::RootCanvas() {
    Canvas* root = this;
    // The walk does not stop at the first match: each active canvas higher up replaces the
    // previous one, leaving the outermost.
    for (GameObject* p = GetTransform().Parent(); p; p = p->GetTransform().Parent())
        if (Canvas* c = p->GetComponent<Canvas>(); c && c->IsActiveAndEnabled()) root = c;
    return root;
}

void Canvas::FitToScreen(int width, int height) {
    // A zero size becomes 1 pixel, which keeps the rectangle from collapsing and the ratios in
    // ComputeScale positive.
    const Vec2 screen{static_cast<float>(std::max(1, width)), static_cast<float>(std::max(1, height))};
    const CanvasScaler* scaler = GetComponent<CanvasScaler>();
    float scale = scaler && scaler->IsActiveAndEnabled() ? scaler->ComputeScale(screen) : _scaleFactor;
    // Written as a negation so that NaN is caught too; the division below needs a positive, finite
    // scale.
    if (!(scale > 0.0f) || !std::isfinite(scale)) scale = 1.0f;
    _appliedScale = scale;
    RectTransform* rt = GetComponent<RectTransform>();
    if (!rt) rt = GetGameObject().AddComponent<RectTransform>();
    // At scale 2 a 2250 x 4872 screen gets a 1125 x 2436 rectangle, and the local scale of 2 set
    // below stretches it back over the pixels.
    rt->DriveRoot(screen / scale, Vec2(0.5f));
    Transform& t = GetTransform();
    t.SetRotation(QuatIdentity);
    t.SetPosition({screen.x * 0.5f, screen.y * 0.5f, 0.0f});
    t.SetLocalScale(Vec3(scale));
}

// --- CanvasScaler -----------------------------------------------------------------------------

void CanvasScaler::SetReferenceResolution(Vec2 r) {
    if (r.x <= 0.0f || r.y <= 0.0f) {
        Console::Error("CanvasScaler: reference resolution must be positive; kept " +
                       std::to_string(_referenceResolution.x) + " x " +
                       std::to_string(_referenceResolution.y));
        return;
    }
    _referenceResolution = r;
}

float CanvasScaler::ComputeScale(Vec2 screen) const {
    if (_mode == ScaleMode::ConstantPixelSize) return _scaleFactor;
    if (_referenceResolution.x <= 0.0f || _referenceResolution.y <= 0.0f || screen.x <= 0.0f ||
        screen.y <= 0.0f)
        return 1.0f;
    // Blending logarithms lets opposite ratios cancel. With a 1000 x 1000 reference, a 2000 x 500
    // screen and a match of 0.5, the logs are 1 and -1, the blend is 0 and the scale is 1;
    // averaging the ratios 2 and 0.5 would give 1.25.
    const float logWidth = std::log2(screen.x / _referenceResolution.x);
    const float logHeight = std::log2(screen.y / _referenceResolution.y);
    return std::exp2(Lerp(logWidth, logHeight, Clamp01(_match)));
}

void CanvasScaler::Fields(FieldVisitor& f) {
    f.Field("uiScaleMode", _mode);
    // The visitor works on a copy, so a rejected value leaves the last valid resolution in place.
    Vec2 reference = _referenceResolution;
    f.Field("referenceResolution", reference);
    if (reference.x > 0.0f && reference.y > 0.0f)
        _referenceResolution = reference;
    else
        f.Fail("referenceResolution must be positive");
    f.Field("matchWidthOrHeight", _match);
    // The visitor writes the member directly, bypassing the setter, so the clamp is repeated here.
    _match = Clamp01(_match);
    f.Field("scaleFactor", _scaleFactor);
    f.Field("dynamicPixelsPerUnit", _dynamicPixelsPerUnit);
}

// --- CanvasGroup ------------------------------------------------------------------------------

void CanvasGroup::Fields(FieldVisitor& f) {
    f.Field("alpha", _alpha);
    _alpha = Clamp01(_alpha);
    f.Field("interactable", _interactable);
    f.Field("blocksRaycasts", _blocksRaycasts);
    f.Field("ignoreParentGroups", _ignoreParentGroups);
}

bool GroupsAllowInteraction(const GameObject& object) {
    for (const GameObject* o = &object; o; o = o->GetTransform().Parent()) {
        for (CanvasGroup* g : o->GetComponents<CanvasGroup>()) {
            if (!g->IsActiveAndEnabled()) continue;
            // The group's own switch is tested before its ignore flag: a non-interactable group
            // blocks its subtree even when it ignores its parents, while an interactable one that
            // ignores them ends the walk with true.
            if (!g->Interactable()) return false;
            if (g->IgnoreParentGroups()) return true;
        }
    }
    return true;
}

}  // namespace Platform
