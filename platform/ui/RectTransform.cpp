/*
 * Turns anchors, pivot, anchored position and size into a rectangle and a local position on the
 * Transform, and takes moves made on the Transform back in. Most setters capture an outside move,
 * change their value, then write the position. That order matters, because a capture is measured
 * against the reference of the last write. Rectangles are not cached: GetRect works them out
 * through the parents on demand, while ApplyLayout is handed the parent's.
 */
#include "platform/ui/RectTransform.h"

#include "platform/core/Fields.h"

namespace Platform {

RectTransform* GetRectTransform(const GameObject& object) { return object.GetComponent<RectTransform>(); }

// Values read here do not move the Transform by themselves; the first Awake or the next layout
// does.
void RectTransform::Fields(FieldVisitor& f) {
    f.Field("anchorMin", _anchorMin);
    f.Field("anchorMax", _anchorMax);
    f.Field("pivot", _pivot);
    f.Field("anchoredPosition", _anchoredPosition);
    f.Field("sizeDelta", _sizeDelta);
}

void RectTransform::Awake() {
    // A setter or layout may already have placed the object, and the anchored position must not be
    // replaced then.
    if (_applied) return;
    // From now on the Transform's x and y follow the anchored position. Without a parent
    // rectangle (a world-space canvas, say) the object's own position is the anchored one.
    const GameObject* parent = GetTransform().Parent();
    if (!parent || !GetRectTransform(*parent)) _anchoredPosition = Vec2(GetTransform().LocalPosition());
    WritePosition(ParentRect());
}

Rect RectTransform::ParentRect() const {
    const GameObject* parent = GetTransform().Parent();
    if (!parent) return {};
    const RectTransform* rt = GetRectTransform(*parent);
    return rt ? rt->GetRect() : Rect{};
}

// The pivot is the local origin. With anchors 0 and 1 in a parent 800 wide and a sizeDelta of -20,
// the width is 780; a pivot of 0.5 puts x at -390.
Rect RectTransform::GetRect() const {
    const Rect parent = ParentRect();
    const Vec2 size = (_anchorMax - _anchorMin) * parent.Size() + _sizeDelta;
    return {-_pivot.x * size.x, -_pivot.y * size.y, size.x, size.y};
}

// Picks the point between the anchors at the pivot's fraction, in the parent's local space. For a
// parent spanning -400 to 400, anchors 0 and 1 and pivot 0.25 give -200.
Vec2 RectTransform::AnchorReference(const Rect& parent) const {
    const Vec2 mn = parent.Min() + _anchorMin * parent.Size();
    const Vec2 mx = parent.Min() + _anchorMax * parent.Size();
    return mn + (mx - mn) * _pivot;
}

void RectTransform::CaptureExternalMove() {
    if (!_applied) return;
    const Vec3 local = GetTransform().LocalPosition();
    // Exact comparison works as long as the Transform returns the x and y it was given.
    if (local.x != _appliedLocal.x || local.y != _appliedLocal.y) {
        // The old reference is used because the move was made against it. With reference 100 and a
        // written x of 110, a move to 130 gives an anchored x of 30.
        _anchoredPosition = Vec2(local) - _appliedReference;
        _appliedLocal = Vec2(local);
    }
}

void RectTransform::WritePosition(const Rect& parentRect) {
    const Vec2 reference = AnchorReference(parentRect);
    const Vec2 want = reference + _anchoredPosition;
    Transform& t = GetTransform();
    const Vec3 local = t.LocalPosition();
    // An unchanged position is not written again, and z is kept for the Transform's owner.
    if (local.x != want.x || local.y != want.y) t.SetLocalPosition({want.x, want.y, local.z});
    _appliedLocal = want;
    _appliedReference = reference;
    _applied = true;
}

Rect RectTransform::ApplyLayout(const Rect& parentRect) {
    // Capturing must come first, or the write below would undo a tween.
    CaptureExternalMove();
    WritePosition(parentRect);
    const Vec2 size = (_anchorMax - _anchorMin) * parentRect.Size() + _sizeDelta;
    return {-_pivot.x * size.x, -_pivot.y * size.y, size.x, size.y};
}

void RectTransform::DriveRoot(Vec2 size, Vec2 pivot) {
    // Equal anchors span nothing, so the size is sizeDelta whatever the parent.
    _anchorMin = _anchorMax = Vec2(0.0f);
    _pivot = pivot;
    _sizeDelta = size;
    _anchoredPosition = Vec2(GetTransform().LocalPosition());
    // Forgets the last write, so the next capture does not compare against outdated values.
    _applied = false;
}

Vec2 RectTransform::AnchoredPosition() const {
    // Same test as CaptureExternalMove, but const: the move is reported without being stored.
    if (_applied) {
        const Vec3 local = GetTransform().LocalPosition();
        if (local.x != _appliedLocal.x || local.y != _appliedLocal.y) return Vec2(local) - _appliedReference;
    }
    return _anchoredPosition;
}

// No capture is needed, since the new value replaces any outside move.
void RectTransform::SetAnchoredPosition(Vec2 v) {
    _anchoredPosition = v;
    WritePosition(ParentRect());
}

void RectTransform::SetAnchorMin(Vec2 v) {
    CaptureExternalMove();
    _anchorMin = v;
    WritePosition(ParentRect());
}

void RectTransform::SetAnchorMax(Vec2 v) {
    CaptureExternalMove();
    _anchorMax = v;
    WritePosition(ParentRect());
}

void RectTransform::SetAnchors(Vec2 min, Vec2 max) {
    CaptureExternalMove();
    _anchorMin = min;
    _anchorMax = max;
    WritePosition(ParentRect());
}

// The anchored position is kept, so the rectangle itself shifts. With equal anchors, going from
// pivot 0.5 to 0 moves a width of 100 right by 50.
void RectTransform::SetPivot(Vec2 v) {
    CaptureExternalMove();
    _pivot = v;
    WritePosition(ParentRect());
}

void RectTransform::SetSizeDelta(Vec2 v) {
    CaptureExternalMove();
    _sizeDelta = v;
    WritePosition(ParentRect());
}

Vec2 RectTransform::OffsetMin() const { return AnchoredPosition() - _sizeDelta * _pivot; }
Vec2 RectTransform::OffsetMax() const { return AnchoredPosition() + _sizeDelta * (Vec2(1.0f) - _pivot); }

// Moves the lower-left corner and keeps OffsetMax. With size 100, pivot 0.5 and position 10,
// changing the minimum from -40 to -20 gives size 80 and position 20, so the maximum stays 60.
void RectTransform::SetOffsetMin(Vec2 v) {
    CaptureExternalMove();
    const Vec2 offset = v - OffsetMin();
    _sizeDelta -= offset;
    _anchoredPosition += offset * (Vec2(1.0f) - _pivot);
    WritePosition(ParentRect());
}

// The mirror case: the size grows by the offset and the position moves by the pivot's share, which
// keeps OffsetMin.
void RectTransform::SetOffsetMax(Vec2 v) {
    CaptureExternalMove();
    const Vec2 offset = v - OffsetMax();
    _sizeDelta += offset;
    _anchoredPosition += offset * _pivot;
    WritePosition(ParentRect());
}

void RectTransform::SetSizeWithCurrentAnchors(RectAxis axis, float size) {
    CaptureExternalMove();
    const int i = axis == RectAxis::Horizontal ? 0 : 1;
    const Vec2 parentSize = ParentRect().Size();
    // Subtracts what the anchors already span. A size of 300 with anchors 0 and 0.5 in a parent of
    // 800 needs -100.
    _sizeDelta[i] = size - parentSize[i] * (_anchorMax[i] - _anchorMin[i]);
    WritePosition(ParentRect());
}

std::array<Vec3, 4> RectTransform::GetWorldCorners() const {
    const Rect r = GetRect();
    const Mat4 m = GetTransform().LocalToWorldMatrix();
    auto corner = [&](float x, float y) { return Vec3(m * Vec4(x, y, 0.0f, 1.0f)); };
    return {corner(r.x, r.y), corner(r.x, r.y + r.height), corner(r.x + r.width, r.y + r.height),
            corner(r.x + r.width, r.y)};
}

// Equals the Transform's own position only when the rectangle's centre lies on the pivot.
Vec3 RectTransform::WorldCenter() const {
    const Rect r = GetRect();
    return GetTransform().TransformPoint({r.Center(), 0.0f});
}

}  // namespace Platform
