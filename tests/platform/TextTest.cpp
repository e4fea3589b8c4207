// Rich-text parsing, text layout and link hit tests (CPU only, the system font).

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/core/Console.h"
#include "platform/render/Font.h"
#include "tests/platform/UiFixtures.h"

using namespace Platform;
using namespace Platform::Testing;

namespace {

// Holds a span's text in place of its offsets, so that expected values can be written out and
// compared. It records whether a colour is set but not which one; the colour test checks that.
struct SpanView {
    std::string text;
    bool bold;
    bool hasColor;
    int link;
    bool operator==(const SpanView&) const = default;
};

// Offsets refer to the plain text, from which the tags have been removed, and the end is
// exclusive, so end - begin is the length.
std::vector<SpanView> Spans(const RichText& r) {
    std::vector<SpanView> out;
    for (const RichSpan& s : r.spans)
        out.push_back({r.plain.substr(s.begin, s.end - s.begin), s.bold, s.hasColor, s.link});
    return out;
}

// Must stay in the same namespace as SpanView, because gtest finds it there by argument-dependent
// lookup to print readable failures.
std::ostream& operator<<(std::ostream& os, const SpanView& s) {
    return os << "{'" << s.text << "' b" << s.bold << " c" << s.hasColor << " l" << s.link << "}";
}

}  // namespace

TEST(RichText, TagsBecomeSpans) {
    struct Case {
        const char* input;
        const char* plain;
        std::vector<SpanView> spans;
    };
    // The last value is the link's index in order of appearance, or -1 outside a link. A closing
    // tag with nothing to close is dropped, and this includes the one left over when its opening
    // colour tag was not valid and stayed as text.
    const Case cases[] = {
        {"plain", "plain", {{"plain", false, false, -1}}},
        {"<b>bold</b> text", "bold text", {{"bold", true, false, -1}, {" text", false, false, -1}}},
        {"<b>a<color=#0000FF>b</color>c</b>",
         "abc",
         {{"a", true, false, -1}, {"b", true, true, -1}, {"c", true, false, -1}}},
        {"<link=\"id1\">here</link> or <link=x2>there</link>",
         "here or there",
         {{"here", false, false, 0}, {" or ", false, false, -1}, {"there", false, false, 1}}},
        {"<b>unclosed", "unclosed", {{"unclosed", true, false, -1}}},
        {"</b>stray closing", "stray closing", {{"stray closing", false, false, -1}}},
        // Not tags: kept as written.
        {"a < b > c", "a < b > c", {{"a < b > c", false, false, -1}}},
        {"<i>x</i>", "<i>x</i>", {{"<i>x</i>", false, false, -1}}},
        {"<color=#GG0000>x</color>", "<color=#GG0000>x", {{"<color=#GG0000>x", false, false, -1}}},
        {"open <b", "open <b", {{"open <b", false, false, -1}}},
    };
    for (const Case& c : cases) {
        const RichText r = ParseRichText(c.input);
        EXPECT_EQ(r.plain, c.plain) << c.input;
        EXPECT_EQ(Spans(r), c.spans) << c.input;
    }
    EXPECT_EQ(ParseRichText("<link=\"id1\">a</link><link=x2>b</link>").linkIds,
              (std::vector<std::string>{"id1", "x2"}));
    // With false as second argument the tags are left in the text as written.
    EXPECT_EQ(ParseRichText("<b>x</b>", false).plain, "<b>x</b>");
}

TEST(RichText, ColoursByHexAndName) {
    // at() throws when there is no span, so a parser that returns none fails the test instead of
    // reading out of bounds.
    auto colorOf = [](const char* text) { return ParseRichText(text).spans.at(0).color; };
    EXPECT_EQ(colorOf("<color=#FF0000>r</color>"), Color(1, 0, 0, 1));
    EXPECT_EQ(colorOf("<color=\"#00FF0080\">g</color>"), Color(0, 1, 0, 128.0f / 255.0f));
    EXPECT_EQ(colorOf("<color=red>r</color>"), Color(1, 0, 0, 1));
    // The game's own header text.
    const RichText header = ParseRichText(
        "<b><color=#02CE55>Allow now</color></b>, so you will not be distracted by random ads later!");
    // An assertion and not an expectation, because the lines below index the first two spans.
    ASSERT_GE(header.spans.size(), 2u);
    EXPECT_EQ(header.plain.substr(0, 9), "Allow now");
    EXPECT_TRUE(header.spans[0].bold && header.spans[0].hasColor);
    EXPECT_NEAR(header.spans[0].color.g, 0xCE / 255.0f, 1e-6f);
    EXPECT_FALSE(header.spans[1].bold);
}

TEST(TextLayout, WrapsAtSpacesAndBreaksOverlongWords) {
    TextStyle style;
    style.fontSize = 20;
    const Rect narrow{0, 0, 120, 400};
    // Only line counts and sizes are read in this test, so no glyph atlas is passed.
    EXPECT_EQ(LayoutText(ParseRichText("one two three four"), style, narrow, 1, nullptr).lineCount, 2);
    // The empty line between two line breaks counts as well, which makes four.
    EXPECT_EQ(LayoutText(ParseRichText("one\ntwo\n\nthree"), style, narrow, 1, nullptr).lineCount, 4);
    // The word has no space to wrap at and must be split. Where it splits depends on the font, so
    // the check is a minimum.
    EXPECT_GE(LayoutText(ParseRichText("abcdefghijklmnopqrstuvwxyz"), style, narrow, 1, nullptr).lineCount,
              3);
    style.horizontalOverflow = HorizontalWrapMode::Overflow;
    const TextLayout one = LayoutText(ParseRichText("one two three four"), style, narrow, 1, nullptr);
    EXPECT_EQ(one.lineCount, 1);
    EXPECT_GT(one.preferredSize.x, narrow.width);
}

TEST(TextLayout, AlignmentTruncationAndBestFit) {
    GlyphAtlas& atlas = GlyphAtlas::Shared();
    TextStyle style;
    style.fontSize = 30;
    const Rect rect{-200, -50, 400, 100};
    // Writes the alignment into the style it captured by reference, so the style keeps the last
    // anchor until it is set again further down.
    auto bounds = [&](TextAnchor a) {
        style.alignment = a;
        const TextLayout l = LayoutText(ParseRichText("Hi"), style, rect, 1, &atlas);
        // The bounds start inside out, so the first glyph replaces both corners.
        Vec2 mn(1e9f), mx(-1e9f);
        for (const auto& g : l.glyphs) mn = glm::min(mn, g.quad.Min()), mx = glm::max(mx, g.quad.Max());
        return Rect::FromMinMax(mn, mx);
    };
    const Rect left = bounds(TextAnchor::UpperLeft), centre = bounds(TextAnchor::MiddleCenter),
               right = bounds(TextAnchor::LowerRight);
    // The tolerance leaves room for the blank margin that a font puts beside a glyph.
    EXPECT_NEAR(left.x, -200.0f, 4.0f);
    EXPECT_NEAR(centre.Center().x, 0.0f, 2.0f);
    EXPECT_NEAR(right.Max().x, 200.0f, 4.0f);
    // Y grows upwards, so text at the top has the larger value.
    EXPECT_GT(left.y, centre.y);
    EXPECT_GT(centre.y, right.y);
    EXPECT_LE(left.Max().y, rect.Max().y + 0.5f);
    EXPECT_GE(right.y, rect.y - 10.0f);  // descent may dip below the box, not more

    // Lines that do not fit the height are dropped unless vertical overflow is allowed.
    style.alignment = TextAnchor::UpperLeft;
    const RichText three = ParseRichText("a\nb\nc");
    // At size 30 a height of 80 has room for two lines; the third is dropped whole.
    EXPECT_EQ(LayoutText(three, style, {0, 0, 400, 80}, 1, nullptr).lineCount, 2);
    style.verticalOverflow = VerticalWrapMode::Overflow;
    EXPECT_EQ(LayoutText(three, style, {0, 0, 400, 80}, 1, nullptr).lineCount, 3);

    // Best fit: the largest whole size within the range that fits.
    style.verticalOverflow = VerticalWrapMode::Truncate;
    style.bestFit = true;
    style.minSize = 8;
    style.maxSize = 200;
    const TextLayout fit =
        LayoutText(ParseRichText("LEVEL 12\nCOMPLETED!"), style, {0, 0, 300, 120}, 1, nullptr);
    EXPECT_EQ(fit.lineCount, 2);
    EXPECT_GT(fit.fontSize, 8.0f);
    EXPECT_LE(fit.preferredSize.y, 120.0f + 0.01f);
    style.fontSize = fit.fontSize + 1;
    style.bestFit = false;
    const TextLayout bigger =
        LayoutText(ParseRichText("LEVEL 12\nCOMPLETED!"), style, {0, 0, 300, 120}, 1, nullptr);
    // Shows that the fitted size was the largest: one step up, without best fit, either a line no
    // longer fits the height or one wraps, giving more than two lines in total.
    EXPECT_TRUE(bigger.lineCount < 2 || bigger.totalLines > 2) << "one size up must not fit";
}

TEST(TextLayout, LinkBoxesCoverTheirGlyphsOnEveryLine) {
    TextStyle style;
    style.fontSize = 24;
    const RichText text = ParseRichText("Read <link=\"terms\">the terms of use</link> first");
    // The width of 160 is chosen to make the link wrap, so it needs one box per line.
    const TextLayout l = LayoutText(text, style, {0, 0, 160, 200}, 1, &GlyphAtlas::Shared());
    ASSERT_EQ(l.linkIds, (std::vector<std::string>{"terms"}));
    ASSERT_GE(l.linkBoxes.size(), 2u) << "the link wraps onto a second line";
    for (const LayoutGlyph& g : l.glyphs) {
        // Works in both directions: a glyph of the link has to hit it, and the glyphs around it,
        // whose link is -1, must hit nothing.
        const int found = l.FindLink(g.quad.Center());
        EXPECT_EQ(found, g.link) << "glyph at " << g.quad.x << "," << g.quad.y;
    }
    EXPECT_EQ(l.FindLink({-5, -5}), -1);
}

TEST(Text, FindsTheLinkUnderAScreenPoint) {
    Engine engine;
    Screen::Set(400, 300, 160.0f);
    GameObject* canvas = MakeCanvas();
    auto* scaler = canvas->AddComponent<CanvasScaler>();
    scaler->SetUiScaleMode(ScaleMode::ConstantPixelSize);
    scaler->SetScaleFactor(2.0f);  // canvas units are two pixels
    GameObject* go = MakeRect(canvas, "consent", {0.5f, 0.5f}, {0.5f, 0.5f}, {10, -20}, {300, 60});
    auto* text = go->AddComponent<Text>();
    text->SetFontSize(16);
    text->SetText("See our <link=\"https://example.com/privacy\">privacy policy</link>.");
    // No frame runs in this test, so the layout is brought up to date by hand before it is read.
    UiSystem::Get().Layout();

    const TextLayout& layout = text->CurrentLayout();
    ASSERT_EQ(layout.linkBoxes.size(), 1u);
    const Vec2 local = layout.linkBoxes[0].box.Center();
    // On this canvas, transforming a local point gives screen pixels, so the result can be used
    // directly as a screen point.
    const Vec3 screen = go->GetTransform().TransformPoint({local, 0.0f});
    EXPECT_EQ(text->FindLinkAtScreenPoint(Vec2(screen)), "https://example.com/privacy");
    // Ten canvas units left of the box, 20 pixels on screen, which lands on the words before the
    // link.
    const Vec3 before = go->GetTransform().TransformPoint({layout.linkBoxes[0].box.x - 10.0f, local.y, 0.0f});
    EXPECT_EQ(text->FindLinkAtScreenPoint(Vec2(before)), std::nullopt);
    // Moving the text moves its links.
    GetRectTransform(*go)->SetAnchoredPosition({10, 30});
    // The text moved from y = -20 to 30, and 50 units at scale 2 are 100 pixels. The old point
    // therefore misses and the one 100 pixels higher hits, without another Layout call.
    EXPECT_EQ(text->FindLinkAtScreenPoint(Vec2(screen)), std::nullopt);
    EXPECT_EQ(text->FindLinkAtScreenPoint(Vec2(screen) + Vec2(0, 100)), "https://example.com/privacy");
}

TEST(Font, MissingFilesAreLoggedAndTheSystemFontIsUsed) {
    LogCapture log;
    Font::SetDefaultFontFiles("/no/such/dir/Missing.ttf");
    const auto font = Font::Default();
    EXPECT_TRUE(log.Contains("/no/such/dir/Missing.ttf")) << "the missing path is named";
    EXPECT_TRUE(font->CanDraw());
    // Different widths for the two letters show that real font metrics are in use.
    EXPECT_GT(font->Advance('W', 10), font->Advance('i', 10));
    // The default is shared by the process, so it is put back for the tests that follow.
    Font::SetDefaultFontFiles({});
    log.Clear();
    const auto fallback = Font::Find("NoSuchFontAnywhere");
    EXPECT_EQ(log.Count(LogType::Error, "NoSuchFontAnywhere"), 1u);
    // A name that is not found gives the very same font as the default, after one error in the
    // log.
    EXPECT_EQ(fallback, Font::Default());
    // A text file is not a font. Loading by file reports the failure to the caller instead of
    // falling back.
    const auto bad = Font::LoadFile("/etc/hostname");
    EXPECT_FALSE(bad.Ok());
}

TEST(TextLayout, DecodesUtf8AndReplacesBrokenBytes) {
    EXPECT_EQ(DecodeUtf8("a\xC3\xA9z"), std::u32string(U"a\u00E9z"));
    // The three bytes carry 4, 6 and 6 bits: 0x2, 0x02 and 0x2C join to 0x20AC.
    EXPECT_EQ(DecodeUtf8("\xE2\x82\xAC"), std::u32string(U"\u20AC"));
    // The byte FF cannot occur in UTF-8, and the final C3 lacks its second byte. Either one
    // becomes a single replacement character, and the y between them survives.
    EXPECT_EQ(DecodeUtf8("x\xFFy\xC3"), std::u32string(U"x\uFFFDy\uFFFD"));
}
