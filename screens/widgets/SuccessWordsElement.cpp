/*
 * Pops a random word up through two chained tweens, a growing one whose completion starts a
 * delayed shrinking one. The running stage is kept in _tween, so destroying the element stops
 * whichever is active. Start hides the text, and the end of the shrink hides it again.
 */
#include "screens/widgets/SuccessWordsElement.h"

#include "platform/core/Console.h"
#include "platform/core/Random.h"
#include "platform/core/Template.h"
#include "platform/ui/Text.h"

namespace Brawnfield {

using Platform::Vec3;
namespace Tweens = Platform::Tweens;

void SuccessWordsElement::Fields(Platform::FieldVisitor& f) { f.Field("_text", _text); }

void SuccessWordsElement::Start() { Hide(); }

void SuccessWordsElement::OnDestroy() { _tween.Kill(); }

void SuccessWordsElement::Hide() {
    if (Platform::Text* text = _text.Get()) text->GetGameObject().SetActive(false);
}

bool SuccessWordsElement::IsShowing() const {
    const Platform::Text* text = _text.Get();
    return text && text->GetGameObject().ActiveSelf();
}

void SuccessWordsElement::ShootRandomWord(std::function<void()> onStart, std::function<void()> onComplete) {
    Platform::Text* text = _text.Get();
    if (!text) {
        if (!_warnedNoText)
            Platform::Console::Warning("SuccessWordsElement: '_text' is not set; no praise word is shown");
        _warnedNoText = true;
        return;
    }
    // With five words the index must lie in 0 to 4, so the list size serves as an exclusive upper
    // bound.
    text->SetText(_words[static_cast<size_t>(Platform::Random::Range(0, static_cast<int>(_words.size())))]);
    Platform::Transform& word = text->GetTransform();
    // Zero scale is set before the object is activated, so the word does not flash at full size.
    word.SetLocalScale(Vec3(0.0f));
    text->GetGameObject().SetActive(true);
    // Left running, the earlier word's shrink would end by hiding this one.
    Tweens::Kill(word);  // a word still on screen gives way to this one

    // The callbacks hold this Ref instead of a bare pointer and check it, because the element may
    // be gone when they run.
    const Platform::Ref<SuccessWordsElement> self(this);
    _tween = Tweens::Scale(word, Vec3(1.0f), GrowTime)
                 .SetEase(Platform::Ease::OutBack)
                 .OnStart([onStart] {
                     if (onStart) onStart();
                 })
                 .OnComplete([self, onComplete] {
                     SuccessWordsElement* element = self.Get();
                     Platform::Text* shown = element ? element->_text.Get() : nullptr;
                     if (!shown) return;
                     // The delay runs first: growth ends at 0.5 s, shrinking starts at 1.5 s and
                     // ends at 2 s.
                     element->_tween = Tweens::Scale(shown->GetTransform(), Vec3(0.0f), ShrinkTime)
                                           .SetDelay(StayTime)
                                           .SetEase(Platform::Ease::InBack)
                                           .OnComplete([self, onComplete] {
                                               if (onComplete) onComplete();
                                               if (SuccessWordsElement* e = self.Get()) e->Hide();
                                           });
                 });
}

}  // namespace Brawnfield
