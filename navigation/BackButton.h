#pragma once
// Hands the device back button to navigation: Escape on the desktop, which is also what a
// phone's back button (SDL's AC_BACK) arrives as. One per scene, on the UI.

#include "platform/core/GameObject.h"

namespace ZephyrNavigation {

class BackButton : public Platform::Component {
public:
    /// Calls Nav::HandleEscapeButton() once per press.
    void Update() override;
};

}  // namespace ZephyrNavigation
