/*
 * Registers the toolkit's component types with the component registry, each under a string equal
 * to its class name; a new UI component needs its own line here to be included.
 */
#include "platform/ui/Ui.h"

#include "platform/core/ComponentRegistry.h"

namespace Platform {

void RegisterUiComponents() {
    ComponentRegistry::Register<RectTransform>("RectTransform");
    ComponentRegistry::Register<Canvas>("Canvas");
    ComponentRegistry::Register<CanvasScaler>("CanvasScaler");
    ComponentRegistry::Register<CanvasGroup>("CanvasGroup");
    ComponentRegistry::Register<Image>("Image");
    ComponentRegistry::Register<RawImage>("RawImage");
    ComponentRegistry::Register<Text>("Text");
    ComponentRegistry::Register<Mask>("Mask");
    ComponentRegistry::Register<Button>("Button");
}

}  // namespace Platform
