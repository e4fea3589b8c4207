/*
 * Polls the Escape key on each update and forwards a new press to Nav.
 */
#include "navigation/BackButton.h"

#include "navigation/Nav.h"
#include "platform/input/Input.h"

namespace ZephyrNavigation {

void BackButton::Update() {
    if (Platform::Input::GetKeyDown(Platform::KeyCode::Escape)) Nav::HandleEscapeButton();
}

}  // namespace ZephyrNavigation
