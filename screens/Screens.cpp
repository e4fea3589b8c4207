#include "screens/Screens.h"

#include "platform/core/Template.h"
#include "screens/currency/CurrencyElement.h"
#include "screens/currency/MovingCoinAnimator.h"
#include "screens/gameover/GameOverPanel.h"
#include "screens/panels/InGamePanel.h"
#include "screens/panels/LoadingPanel.h"

namespace Brawnfield {

void RegisterScreenComponents() {
    using Platform::ComponentRegistry;
    ComponentRegistry::Register<LoadingPanel>("LoadingPanel");
    ComponentRegistry::Register<InGamePanel>("InGamePanel");
    ComponentRegistry::Register<GameOverPanel>("GameOverPanel");
    ComponentRegistry::Register<CurrencyElement>("CurrencyElement");
    ComponentRegistry::Register<MovingCoinAnimator>("MovingCoinAnimator");
}

}  // namespace Brawnfield
