#pragma once
// A 300-element screen canvas like a busy game screen: panels, labels, buttons, icons, a
// masked list and a counter, on a 1080 × 2340 screen.

#include <string>

#include "platform/core/Engine.h"
#include "platform/input/Input.h"
#include "platform/ui/Ui.h"

namespace BenchScenes {

inline Platform::GameObject* Rect(Platform::GameObject* parent, Platform::Vec2 anchorMin,
                                  Platform::Vec2 anchorMax, Platform::Vec2 position, Platform::Vec2 size) {
    using namespace Platform;
    GameObject* go = GameObject::Create("e", parent);
    auto* rt = go->AddComponent<RectTransform>();
    rt->SetAnchors(anchorMin, anchorMax);
    rt->SetSizeDelta(size);
    rt->SetAnchoredPosition(position);
    return go;
}

/// Builds the canvas; returns the number of UI elements made.
inline int BuildUiScene() {
    using namespace Platform;
    Screen::Set(1080, 2340, 420.0f);
    GameObject* canvas = GameObject::Create("HUD");
    canvas->AddComponent<RectTransform>();
    canvas->AddComponent<Canvas>();
    canvas->AddComponent<CanvasScaler>()->SetMatchWidthOrHeight(0.5f);
    int made = 0;
    // 60 rows of: panel, icon, label, button with its label.
    for (int row = 0; row < 50; ++row) {
        const float y = -40.0f - static_cast<float>(row) * 45.0f;
        GameObject* panel = Rect(canvas, {0, 1}, {1, 1}, {0, y}, {-40, 40});
        panel->AddComponent<Image>()->SetColor({0, 0, 0, 0.5f});
        GameObject* icon = Rect(panel, {0, 0.5f}, {0, 0.5f}, {30, 0}, {36, 36});
        icon->AddComponent<Image>()->SetColor({1, 0.8f, 0.2f, 1});
        GameObject* label = Rect(panel, {0, 0}, {1, 1}, {0, 0}, {-120, 0});
        auto* text = label->AddComponent<Text>();
        text->SetText("Player " + std::to_string(row + 1) + " <b>#" + std::to_string(100 - row) + "</b>");
        text->SetFontSize(28);
        text->SetAlignment(TextAnchor::MiddleLeft);
        text->SetRaycastTarget(false);
        GameObject* button = Rect(panel, {1, 0.5f}, {1, 0.5f}, {-60, 0}, {100, 36});
        button->AddComponent<Image>()->SetColor({0.2f, 0.7f, 0.3f, 1});
        button->AddComponent<Button>();
        GameObject* buttonLabel = Rect(button, {0, 0}, {1, 1}, {0, 0}, {0, 0});
        auto* bl = buttonLabel->AddComponent<Text>();
        bl->SetText("GO");
        bl->SetFontSize(24);
        bl->SetAlignment(TextAnchor::MiddleCenter);
        bl->SetRaycastTarget(false);
        made += 5;
    }
    // A masked list of 49 items in a window, and a full-screen touch catcher.
    GameObject* window = Rect(canvas, {0.5f, 0}, {0.5f, 0}, {0, 300}, {800, 400});
    window->AddComponent<Image>()->SetColor({1, 1, 1, 0.2f});
    window->AddComponent<Mask>();
    for (int i = 0; i < 48; ++i) {
        GameObject* item =
            Rect(window, {0, 1}, {1, 1}, {0, -30.0f - static_cast<float>(i) * 50.0f}, {-20, 44});
        item->AddComponent<Image>()->SetColor({0.3f, 0.5f, 0.9f, 1});
    }
    GameObject* catcher = Rect(canvas, {0, 0}, {1, 1}, {0, 0}, {0, 0});
    catcher->AddComponent<Image>()->SetColor(Colors::Clear);
    return made + 1 + 48 + 1;
}

}  // namespace BenchScenes
