#pragma once
// Small builders for UI scenes in tests.

#include <string>

#include "platform/core/Engine.h"
#include "platform/input/Input.h"
#include "platform/ui/Ui.h"

namespace Platform::Testing {

/// A screen-space canvas at the root.
inline GameObject* MakeCanvas(std::string name = "Canvas", int sortingOrder = 0) {
    GameObject* go = GameObject::Create(std::move(name));
    go->AddComponent<RectTransform>();
    go->AddComponent<Canvas>()->SetSortingOrder(sortingOrder);
    return go;
}

/// A UI object with its rect transform set.
inline GameObject* MakeRect(GameObject* parent, std::string name, Vec2 anchorMin, Vec2 anchorMax,
                            Vec2 anchoredPosition, Vec2 sizeDelta, Vec2 pivot = Vec2(0.5f)) {
    GameObject* go = GameObject::Create(std::move(name), parent);
    auto* rt = go->AddComponent<RectTransform>();
    rt->SetAnchors(anchorMin, anchorMax);
    rt->SetPivot(pivot);
    rt->SetSizeDelta(sizeDelta);
    rt->SetAnchoredPosition(anchoredPosition);
    return go;
}

/// A centred image of a size at a position relative to the parent's centre.
inline Image* MakeImage(GameObject* parent, std::string name, Vec2 position, Vec2 size,
                        Color color = Colors::White) {
    GameObject* go = MakeRect(parent, std::move(name), Vec2(0.5f), Vec2(0.5f), position, size);
    auto* image = go->AddComponent<Image>();
    image->SetColor(color);
    return image;
}

}  // namespace Platform::Testing
