// Every text of the popups, the overlays and the praise word fits its box, and every box fits
// the screen, on a small phone (540 x 1170) and a 16:9 one (1080 x 1920): glyphs are laid out
// with the real font, as the renderer lays them out.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gm/ZepGm.h"
#include "navigation/Overlays.h"
#include "navigation/Popups.h"
#include "platform/core/ProcessState.h"
#include "platform/input/Input.h"
#include "platform/render/Font.h"
#include "platform/ui/Ui.h"
#include "screens/widgets/SuccessWordsElement.h"
#include "tests/screens/ScreensWorld.h"

using namespace ZephyrNavigation;
using Platform::GameObject;
using Platform::Vec2;

namespace {

struct Screen {
    int width, height;
};
// gtest finds this function through the parameter's namespace and uses it in its messages; without
// it a failing size would be printed as raw bytes.
void PrintTo(const Screen& s, std::ostream* os) { *os << s.width << " x " << s.height; }

class LayoutFitTest : public ::testing::TestWithParam<Screen> {
protected:
    void SetUp() override {
        // The screen size comes before the UI is made, so the prefab is instantiated and laid out
        // for the phone under test.
        Platform::Screen::Set(GetParam().width, GetParam().height, 160);
        auto ui = Platform::Resources::Instantiate("Prefabs/UI/GameUI");
        ASSERT_TRUE(ui) << ui.ErrorMessage();
        root = *ui;
        world.engine.Tick();
    }
    // The tracking overlay's remote strings made the GM client's remote settings; a relaunch
    // (and the end of the process) needs them gone.
    void TearDown() override { Platform::ResetProcessState(); }

    /// Checks every active text below `view`: nothing cut off, no glyph outside its box, no
    /// box outside the screen.
    void ExpectTextsFit(GameObject& view, const std::string& what) {
        // The caller has just opened a view or changed a text, so the layout is brought up to date
        // before any box or the canvas scale is read.
        Platform::UiSystem::Get().Layout();
        const float pixels = root->GetComponent<Platform::Canvas>()->ScaleFactor();
        int checked = 0;
        for (Platform::Text* text : view.GetComponentsInChildren<Platform::Text>()) {
            const std::string where =
                what + " / " + text->GetGameObject().Name() + " \"" + text->GetText() + "\"";
            const Platform::Rect rect = text->GetRectTransform()->GetRect();
            Platform::UiMeshBuilder mesh;
            // Called for its side effect: it lays the glyphs out for this box at the screen's
            // scale, and CurrentLayout then returns that result. The mesh itself is thrown away.
            text->PopulateMesh(mesh, rect, {&Platform::GlyphAtlas::Shared(), pixels});
            const Platform::TextLayout& layout = text->CurrentLayout();
            // Fewer lines laid out than the text needs means that the box dropped some of them.
            EXPECT_EQ(layout.lineCount, layout.totalLines) << where << ": lines cut off";
            for (const Platform::LayoutGlyph& g : layout.glyphs) {
                // Glyph quads and the box share the text's own units, with two units of tolerance
                // on each side. The corner checks below are in screen pixels instead, with half a
                // pixel of tolerance.
                EXPECT_GE(g.quad.x, rect.x - 2.0f) << where;
                EXPECT_LE(g.quad.x + g.quad.width, rect.x + rect.width + 2.0f) << where;
                EXPECT_GE(g.quad.y, rect.y - 2.0f) << where;
                EXPECT_LE(g.quad.y + g.quad.height, rect.y + rect.height + 2.0f) << where;
            }
            for (const Platform::Vec3& corner : text->GetRectTransform()->GetWorldCorners()) {
                EXPECT_GE(corner.x, -0.5f) << where << ": box leaves the screen";
                EXPECT_LE(corner.x, GetParam().width + 0.5f) << where << ": box leaves the screen";
                EXPECT_GE(corner.y, -0.5f) << where << ": box leaves the screen";
                EXPECT_LE(corner.y, GetParam().height + 0.5f) << where << ": box leaves the screen";
            }
            ++checked;
        }
        // Without this, a view whose texts are all hidden would pass with nothing checked.
        EXPECT_GT(checked, 0) << what << " shows no text";
    }

    ScreensTest::ScreensWorld world;
    GameObject* root = nullptr;
};

TEST_P(LayoutFitTest, PopupAndOverlaysFit) {
    PopupManager* popups = Nav::Popup();
    ASSERT_NE(popups->Open("UpdateRequiredPopup", NavigationType::Stack), nullptr);
    // Runs past the opening animation so that the popup is measured at its full size.
    world.Advance(PopupView::OpeningTime + 0.1);
    ExpectTextsFit(popups->ActiveView()->GetGameObject(), "UpdateRequiredPopup");
    popups->CloseNow();

    OverlayManager* overlays = Nav::Overlay();
    for (const char* type : {"LoadingOverlay", "NoInternetOverlay", "IDFAAuthorizationOverlay",
                             "AdsNotReadyOverlay", "ConsentOverlay"}) {
        ASSERT_NE(overlays->Open(std::make_shared<OverlayParams>(type, false, true, false)), nullptr) << type;
        ExpectTextsFit(overlays->ActiveView()->GetGameObject(), type);
        // Each overlay is closed before the next one opens, so ActiveView is the one named by
        // `type`.
        overlays->Close();
    }
}

TEST_P(LayoutFitTest, EveryPraiseWordFits) {
    Nav::Panel()->Open("InGamePanel");
    world.engine.Tick();
    GameObject& words = *root->GetTransform().Find("Panels/InGamePanel/SuccessWords");
    auto* element = words.GetComponent<Brawnfield::SuccessWordsElement>();
    // `true` also searches inactive children, so the text is found before a word has been shown.
    auto* text = words.GetComponentInChildren<Platform::Text>(true);
    // One real word is shown first because ExpectTextsFit looks at active texts alone. The loop
    // then swaps every word into that grown text without letting time pass, so it cannot fade or
    // hide in between.
    element->ShootRandomWord();
    world.Advance(Brawnfield::SuccessWordsElement::GrowTime + 0.1);  // full size, on screen
    for (const std::string& word : element->Words()) {
        text->SetText(word);
        ExpectTextsFit(words, "praise word");
    }
}

TEST_P(LayoutFitTest, TheLevelAndCoinTextsFitTheirPillsForAnyValue) {
    Nav::Panel()->Open("InGamePanel");
    world.engine.Tick();
    GameObject& bar = *root->GetTransform().Find("Panels/InGamePanel/TopBar");
    auto* level = bar.GetTransform().Find("LevelPill/LevelText")->GetComponent<Platform::Text>();
    auto* coins = bar.GetTransform().Find("CurrencyElement/Container/Amount")->GetComponent<Platform::Text>();
    // The widest texts they show: a four-digit level, the kilo form of the largest amount.
    const std::pair<const char*, const char*> values[] = {{"LEVEL 1", "0"}, {"LEVEL 9999", "999.9B"}};
    for (const auto& [levelText, coinText] : values) {
        level->SetText(levelText);
        coins->SetText(coinText);
        // Also lays out the new strings, so the corners and font size read below belong to these
        // values and not to the previous pair.
        ExpectTextsFit(bar, std::string("HUD with ") + levelText + " and " + coinText);
        // Inside the pill's straight middle, clear of its rounded ends.
        for (Platform::Text* text : {level, coins}) {
            const auto box = text->GetRectTransform()->GetWorldCorners();
            const auto pill = text->GetGameObject()
                                  .GetTransform()
                                  .Parent()
                                  ->GetComponent<Platform::RectTransform>()
                                  ->GetWorldCorners();
            // The radius of the round ends is half the pill's height. For a pill 80 pixels high it
            // is 40, so the text box must start at least 20 pixels in from the left and end 20
            // before the right, less half a pixel of tolerance.
            const float radius = 0.5f * (pill[1].y - pill[0].y);
            EXPECT_GE(box[0].x, pill[0].x + 0.5f * radius - 0.5f) << text->GetText();
            EXPECT_LE(box[2].x, pill[2].x - 0.5f * radius + 0.5f) << text->GetText();
            // The size the layout really used is checked, so a text that fits just because it was
            // shrunk too far still fails.
            EXPECT_GE(text->CurrentLayout().fontSize, 36.0f) << text->GetText() << ": still easy to read";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Phones, LayoutFitTest, ::testing::Values(Screen{540, 1170}, Screen{1080, 1920}),
                         [](const ::testing::TestParamInfo<Screen>& info) {
                             // Gives names such as 540x1170: gtest accepts letters, digits and
                             // underscores here, so the spaces that PrintTo writes would not do.
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

}  // namespace
