#pragma once
// Canvases (the roots of UI drawing), their scaler to a reference resolution, and canvas
// groups (alpha and interaction for a whole subtree).
//
// A root screen-space canvas covers the screen: the UI layout pass sets its Transform to
// the screen centre with the scale factor as scale, and its rectangle to the screen size
// divided by that factor. Canvases draw in ascending sorting order, later ones on top; a
// nested canvas with override sorting draws separately with its own order.

#include <span>

#include "platform/core/Fields.h"
#include "platform/core/GameObject.h"

namespace Platform {

enum class RenderMode { ScreenSpaceOverlay, ScreenSpaceCamera, WorldSpace };
std::span<const EnumName> EnumNames(RenderMode);

class Canvas : public Component {
public:
    RenderMode GetRenderMode() const { return _renderMode; }
    void SetRenderMode(RenderMode mode) { _renderMode = mode; }
    bool IsScreenSpace() const { return _renderMode != RenderMode::WorldSpace; }
    int SortingOrder() const { return _sortingOrder; }
    void SetSortingOrder(int order) { _sortingOrder = order; }
    /// A nested canvas draws in its own sorting order only with this set.
    bool OverrideSorting() const { return _overrideSorting; }
    void SetOverrideSorting(bool on) { _overrideSorting = on; }
    /// The factor in effect (from the scaler, or the canvas' own constant factor).
    float ScaleFactor() const { return _appliedScale; }
    /// Constant factor used when the canvas has no scaler.
    void SetScaleFactor(float factor) { _scaleFactor = factor > 0.0f ? factor : 1.0f; }

    /// No canvas above this one.
    bool IsRootCanvas() const;
    /// The top-most canvas of this one's hierarchy (itself when root). Transient.
    Canvas* RootCanvas();

    /// Lays out a root screen-space canvas for a screen of that size. Called by the UI pass.
    void FitToScreen(int width, int height);

    void Fields(FieldVisitor& f) override;
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

private:
    RenderMode _renderMode = RenderMode::ScreenSpaceOverlay;
    int _sortingOrder = 0;
    bool _overrideSorting = false;
    float _scaleFactor = 1.0f;
    float _appliedScale = 1.0f;
};

enum class ScaleMode { ConstantPixelSize, ScaleWithScreenSize };
std::span<const EnumName> EnumNames(ScaleMode);

class CanvasScaler : public Component {
public:
    ScaleMode UiScaleMode() const { return _mode; }
    void SetUiScaleMode(ScaleMode mode) { _mode = mode; }
    Vec2 ReferenceResolution() const { return _referenceResolution; }
    void SetReferenceResolution(Vec2 r);
    /// 0 matches the width, 1 the height, values between blend them (logarithmically).
    float MatchWidthOrHeight() const { return _match; }
    void SetMatchWidthOrHeight(float m) { _match = Clamp01(m); }
    float ScaleFactor() const { return _scaleFactor; }
    void SetScaleFactor(float f) { _scaleFactor = f > 0.0f ? f : 1.0f; }
    /// Pixels per canvas unit used for text of a world-space canvas.
    float DynamicPixelsPerUnit() const { return _dynamicPixelsPerUnit; }
    void SetDynamicPixelsPerUnit(float v) { _dynamicPixelsPerUnit = v > 0.0f ? v : 1.0f; }

    /// The canvas scale for a screen of that size.
    float ComputeScale(Vec2 screen) const;

    void Fields(FieldVisitor& f) override;

private:
    ScaleMode _mode = ScaleMode::ScaleWithScreenSize;
    Vec2 _referenceResolution{1125.0f, 2436.0f};
    float _match = 0.0f;
    float _scaleFactor = 1.0f;
    float _dynamicPixelsPerUnit = 1.0f;
};

class CanvasGroup : public Component {
public:
    float Alpha() const { return _alpha; }
    void SetAlpha(float a) { _alpha = Clamp01(a); }
    bool Interactable() const { return _interactable; }
    void SetInteractable(bool on) { _interactable = on; }
    bool BlocksRaycasts() const { return _blocksRaycasts; }
    void SetBlocksRaycasts(bool on) { _blocksRaycasts = on; }
    /// Groups above this one have no effect on its subtree.
    bool IgnoreParentGroups() const { return _ignoreParentGroups; }
    void SetIgnoreParentGroups(bool on) { _ignoreParentGroups = on; }

    void Fields(FieldVisitor& f) override;

private:
    float _alpha = 1.0f;
    bool _interactable = true;
    bool _blocksRaycasts = true;
    bool _ignoreParentGroups = false;
};

/// Whether the canvas groups above `object` (itself included) let it be interacted with.
bool GroupsAllowInteraction(const GameObject& object);

}  // namespace Platform
