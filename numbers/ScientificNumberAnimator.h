#pragma once
// Counts a displayed ScientificFloat towards a target, frame by frame, in a text element.
//
//     ScientificNumberAnimator score(*label, ScientificFloat(0));   // label has SetText
//     score.UpdateValue(ScientificFloat(100), 1.0f, [] { /* reached 100 */ });
//
// The animator is a plain object, not a component: the text element's component hosts the
// per-frame routine, and a setter writes the texts. Main thread only.

#include <concepts>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "numbers/ScientificFloat.h"
#include "platform/core/Event.h"
#include "platform/core/GameObject.h"
#include "platform/core/Object.h"
#include "platform/core/Routine.h"

namespace ZephyrNumbers {

class ScientificNumberAnimator {
public:
    using SetTextAction = std::function<void(std::string_view)>;

    /// Beautify(value, 2).
    static const ScientificFloatFormatter& DefaultFormatter();

    /// Shows `value` (kept as the same number, not a copy) at once. `behaviour` runs the
    /// update routines; `setText` writes into the text element. An empty formatter is the
    /// default one.
    ScientificNumberAnimator(Platform::Component& behaviour, SetTextAction setText, ScientificFloat value,
                             ScientificFloatFormatter formatter = {});
    /// Binds to a text component that has SetText(std::string); writes stop once it is gone.
    template <class TextComponent>
    requires std::derived_from<TextComponent, Platform::Component> &&
        requires(TextComponent& t, std::string s) {
        t.SetText(s);
    }
    ScientificNumberAnimator(TextComponent& text, ScientificFloat value,
                             ScientificFloatFormatter formatter = {})
        : ScientificNumberAnimator(
              text,
              [ref = Platform::Ref<TextComponent>(&text)](std::string_view s) {
                  if (TextComponent* t = ref.Get()) t->SetText(std::string(s));
              },
              std::move(value), std::move(formatter)) {}

    /// Stops an update still running (Dispose does not).
    ~ScientificNumberAnimator();
    ScientificNumberAnimator(const ScientificNumberAnimator&) = delete;
    ScientificNumberAnimator& operator=(const ScientificNumberAnimator&) = delete;

    /// Raised when an update reaches its target, and by Dispose.
    Platform::Event<>& UpdateComplete();

    /// Stores the formatter (empty: the default one) and shows the value with it at once.
    void SetFormat(ScientificFloatFormatter formatter);
    const ScientificFloatFormatter& Formatter() const;
    /// The number shown: the constructor's, then the sums of the update steps.
    ScientificFloat GetValue() const;
    /// The text element's component; null once it is destroyed.
    Platform::Component* Behaviour() const;
    bool IsUpdating() const;

    /// Moves the shown value to `to` over `timer` seconds of game time: each frame adds
    /// (to - start) × delta / timer, and the last step sets the current number's mantissa
    /// and exponent to those of `to` in place. A running update is stopped, but its
    /// `onComplete` stays pending and runs when a later update completes (or on Dispose).
    /// A timer of 0 or less sets the target at once. Each `onComplete` runs once.
    void UpdateValue(ScientificFloat to, float timer, std::function<void()> onComplete = {});

    /// Raises UpdateComplete, which runs every pending onComplete; a running update goes on.
    void Dispose();

private:
    struct State;
    static Platform::Routine RunUpdate(std::shared_ptr<State> state, ScientificFloat to,
                                       ScientificFloat difference, float timer);

    std::shared_ptr<State> _state;
};

}  // namespace ZephyrNumbers
