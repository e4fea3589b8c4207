#pragma once
// The UI toolkit in one include: canvases, rect transforms, graphics, text, buttons and the
// event system.

#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiSystem.h"

namespace Platform {

/// Registers the UI components with the template registry ("Canvas", "Image", "Text"...).
void RegisterUiComponents();

}  // namespace Platform
