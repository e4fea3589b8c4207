#pragma once
// RectTransform: the layout of a UI object inside its parent's rectangle.
//
// A UI object is an ordinary GameObject with this component. Its rectangle is placed by
// anchors (fractions of the parent rectangle), a pivot (fraction of its own rectangle),
// the anchored position (pivot relative to the anchor reference point) and sizeDelta
// (size beyond the anchors' span). The GameObject's Transform stays the truth for world
// positions: this component writes the local x and y it implies, and reads back a local
// position that someone else moved (a tween on the Transform, say) as a new anchored
// position. Under a screen-space canvas world units are screen pixels, origin bottom-left.

#include <array>

#include "platform/core/GameObject.h"
#include "platform/render/Geometry.h"

namespace Platform {

enum class RectAxis { Horizontal, Vertical };

class RectTransform : public Component {
public:
    Vec2 AnchorMin() const { return _anchorMin; }
    void SetAnchorMin(Vec2 v);
    Vec2 AnchorMax() const { return _anchorMax; }
    void SetAnchorMax(Vec2 v);
    /// Both anchors at once (one layout update).
    void SetAnchors(Vec2 min, Vec2 max);
    Vec2 Pivot() const { return _pivot; }
    void SetPivot(Vec2 v);

    /// Pivot position relative to the anchor reference point (includes moves made on the
    /// Transform since the last layout).
    Vec2 AnchoredPosition() const;
    void SetAnchoredPosition(Vec2 v);
    Vec2 SizeDelta() const { return _sizeDelta; }
    void SetSizeDelta(Vec2 v);
    /// Lower-left corner relative to the lower-left anchor; upper-right likewise.
    Vec2 OffsetMin() const;
    void SetOffsetMin(Vec2 v);
    Vec2 OffsetMax() const;
    void SetOffsetMax(Vec2 v);
    /// Makes the rectangle `size` long on one axis, keeping the anchors.
    void SetSizeWithCurrentAnchors(RectAxis axis, float size);

    /// The rectangle in local space (relative to the pivot). Walks up the parents.
    Rect GetRect() const;
    Vec2 Size() const { return GetRect().Size(); }
    /// Corners in world space: bottom-left, top-left, top-right, bottom-right.
    std::array<Vec3, 4> GetWorldCorners() const;
    /// World position of the rectangle's centre.
    Vec3 WorldCenter() const;

    /// Applies anchors to the Transform given the parent's rectangle; returns this rect.
    /// The UI layout pass calls it top-down every frame.
    Rect ApplyLayout(const Rect& parentRect);
    /// The parent's rectangle (zero size at the origin when the parent has none).
    Rect ParentRect() const;

    /// For a canvas that drives its own root rectangle.
    void DriveRoot(Vec2 size, Vec2 pivot);

    void Fields(FieldVisitor& f) override;
    void Awake() override;

private:
    Vec2 AnchorReference(const Rect& parentRect) const;
    void WritePosition(const Rect& parentRect);
    void CaptureExternalMove();

    Vec2 _anchorMin{0.5f}, _anchorMax{0.5f}, _pivot{0.5f};
    Vec2 _anchoredPosition{0.0f}, _sizeDelta{100.0f};
    // What this component last wrote to the Transform, to tell outside moves apart.
    Vec2 _appliedLocal{0.0f}, _appliedReference{0.0f};
    bool _applied = false;
};

/// The RectTransform of an object, or null.
RectTransform* GetRectTransform(const GameObject& object);

}  // namespace Platform
