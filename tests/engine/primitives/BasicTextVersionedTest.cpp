#include "primitives/BasicTextVersioned.h"
#include "gpu/Texture2D.h"
#include "primitives/BasicText.h"
#include "render/DrawContext.h"
#include "scene/RenderPanel.h"

#include <QColor>

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>

using namespace LibVellox;

namespace {

// At the GPU device's content scale of 2 (also taken when no device exists) the glyphs are 24 points and
// the image 28 pixels high.
constexpr std::uint32_t labelHeight = 28;

} // namespace

// Labels paint with the toolkit alone; they need no GL context. The host's draw context has content
// scale factor 2.
class BasicTextVersionedTest : public ::testing::Test
{
protected:
    // One frame's update; whether the label painted again shows in a new texture.
    bool update(BasicTextVersioned &label)
    {
        const std::shared_ptr<Texture2D> before = label.texture();
        label.Update(panel, &context);
        return label.texture() != before;
    }

    DrawContext context { 1 };
    std::shared_ptr<RenderPanel> panel = std::make_shared<RenderPanel>();
};

TEST_F(BasicTextVersionedTest, NewLabelIsAnUnpickableTextureLessSprite)
{
    auto label = std::make_shared<BasicTextVersioned>("80%", 24, 300);
    EXPECT_EQ(label->type(), 4);
    EXPECT_EQ(label->text(), "80%");
    EXPECT_EQ(label->textSize(), 24u);
    EXPECT_EQ(label->textDPI(), 300u);
    EXPECT_FALSE(label->isSelectable());
    EXPECT_FALSE(label->isPickable());
    EXPECT_FALSE(label->acceptsInput());
    EXPECT_FALSE(label->texture());
    EXPECT_EQ(label->Width, 0u);
    EXPECT_EQ(label->Height, 0u);
    // Always saved with its owner.
    label->setPersistent(false);
    EXPECT_TRUE(label->isPersistent());
}

TEST_F(BasicTextVersionedTest, TheFirstUpdatePaintsTheTextIntoAnImageOfFixedHeight)
{
    BasicTextVersioned label("80%", 24, 300);
    EXPECT_TRUE(update(label));
    ASSERT_TRUE(label.texture());
    EXPECT_GE(label.Height, labelHeight);
    EXPECT_EQ(label.Height, std::uint32_t(BasicTextVersioned::imageHeight()));
    EXPECT_GT(label.Width, 0u);
    EXPECT_EQ(std::uint32_t(label.texture()->width), label.Width);
    // Painted in white: some pixel is opaque white, and the corners are transparent.
    const QByteArray &pixels = label.texture()->pixels;
    ASSERT_EQ(pixels.size(), qsizetype(label.Width * label.Height * 4));
    bool white = false;
    for (qsizetype i = 0; i < pixels.size(); i += 4)
        white = white || (quint8(pixels[i]) == 255 && quint8(pixels[i + 2]) == 255 && quint8(pixels[i + 3]) == 255);
    EXPECT_TRUE(white);
    EXPECT_EQ(quint8(pixels[3]), 0);

    // A longer text paints wider; the height stays.
    BasicTextVersioned wider("80% of the width", 24, 300);
    update(wider);
    EXPECT_GT(wider.Width, label.Width);
    EXPECT_EQ(wider.Height, label.Height);
}

// Every glyph paints whole inside the image, with and without a halo: the descenders of a Latin label,
// the accents above, and Arabic's joined letters, whose ink reaches past the advance and whose fallback
// font stands taller than the Latin one. A glyph cut by the image's edge leaves ink on its outermost pixels.
TEST_F(BasicTextVersionedTest, EveryGlyphPaintsInsideItsImage)
{
    struct Case
    {
        const char *name;
        const char *text;
        bool haloed;
    };
    const Case cases[] = {
        { "descenders", "Right Eye", false },
        { "accents", "\u00c9gypte \u00c5ngstr\u00f6m", false },
        { "Arabic", "\u0627\u0644\u0639\u064a\u0646 \u0627\u0644\u064a\u0633\u0631\u0649", false },
        { "Arabic midline", "\u062e\u0637 \u0627\u0644\u0648\u0633\u0637", false },
        { "Arabic with a figure", "\u0661\u0662\u066b\u0665 \u0645\u0645", true },
        { "descenders with a halo", "12.5 mm jpg", true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BasicTextVersioned label(c.text, 24, 300);
        if (c.haloed)
            label.setHalo(QColor(Qt::white));
        update(label);
        ASSERT_TRUE(label.texture());
        EXPECT_EQ(label.Width, std::uint32_t(label.imageWidthFor(label.text())));
        EXPECT_EQ(label.Height, std::uint32_t(label.imageHeightFor(label.text())));
        const QByteArray &pixels = label.texture()->pixels;
        const int width = int(label.Width);
        const int height = int(label.Height);
        ASSERT_EQ(pixels.size(), qsizetype(width) * height * 4);
        const auto alpha = [&](int x, int y) { return quint8(pixels[(qsizetype(y) * width + x) * 4 + 3]); };
        int inked = 0;
        int onEdge = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (alpha(x, y) == 0)
                    continue;
                ++inked;
                if (x == 0 || y == 0 || x == width - 1 || y == height - 1)
                    ++onEdge;
            }
        }
        EXPECT_GT(inked, 0);
        EXPECT_EQ(onEdge, 0) << "ink on the image's edge: a glyph is cut, " << width << " x " << height;
    }
}

TEST_F(BasicTextVersionedTest, AnEmptyTextGivesAZeroWidthLabel)
{
    BasicTextVersioned label("", 24, 300);
    EXPECT_TRUE(update(label));
    EXPECT_EQ(label.Width, 0u);
    EXPECT_EQ(label.Height, labelHeight);
}

TEST_F(BasicTextVersionedTest, PaintsAgainOnlyWhenTheTextSizeDpiOrColourWasSet)
{
    struct Case
    {
        const char *name;
        std::function<void(BasicTextVersioned &)> change;
        bool paints;
    };
    const Case cases[] = {
        { "nothing set", [](BasicTextVersioned &) {}, false },
        { "same text, size and DPI", [](BasicTextVersioned &l) { l.setText("80%", 24, 300); }, false },
        { "other text", [](BasicTextVersioned &l) { l.setText("81%", 24, 300); }, true },
        // The glyphs look the same, but the size takes part in the decision.
        { "other size", [](BasicTextVersioned &l) { l.setText("80%", 12, 300); }, true },
        { "other DPI", [](BasicTextVersioned &l) { l.setText("80%", 24, 72); }, true },
        { "the same colour again", [](BasicTextVersioned &l) { l.setColor(Qt::white); }, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BasicTextVersioned label("80%", 24, 300);
        update(label);
        c.change(label);
        EXPECT_EQ(update(label), c.paints);
        // Once painted, an update without changes paints nothing.
        EXPECT_FALSE(update(label));
    }
}

TEST_F(BasicTextVersionedTest, ASizeWithAFractionPaintsOnEveryUpdate)
{
    context.contentScaleFactor = 1.5f;
    BasicTextVersioned label("80%", 3, 300);
    update(label);
    EXPECT_TRUE(update(label));
}

TEST_F(BasicTextVersionedTest, SizesOutsideTheUnsignedRangeAreKeptWithinIt)
{
    // Negative sizes count as 0.
    BasicTextVersioned negative("80%", -1, 300);
    EXPECT_EQ(negative.textSize(), 0u);
    negative.setText("80%", -5, 300);
    EXPECT_EQ(negative.textSize(), 0u);

    // The largest size times the content scale is beyond 32 bits: it is kept at the largest size a
    // painting can remember, and a second update finds nothing changed.
    BasicTextVersioned huge("80%", INT_MAX, 300);
    EXPECT_TRUE(update(huge));
    EXPECT_FALSE(update(huge));
}

TEST_F(BasicTextVersionedTest, AnotherTextColourPaintsTheGlyphsInIt)
{
    BasicTextVersioned label("MMMM", 24, 300);
    label.setColor(QColor(255, 0, 0));
    update(label);
    const QByteArray &pixels = label.texture()->pixels;
    bool red = false;
    bool white = false;
    for (qsizetype i = 0; i < pixels.size(); i += 4) {
        const bool opaque = quint8(pixels[i + 3]) == 255;
        red = red || (opaque && quint8(pixels[i]) == 255 && quint8(pixels[i + 1]) == 0);
        white = white || (opaque && quint8(pixels[i + 1]) == 255);
    }
    EXPECT_TRUE(red);
    EXPECT_FALSE(white);
}

TEST_F(BasicTextVersionedTest, ConversionKeepsTheLegacyExtentAndActiveFlag)
{
    BasicText legacy;
    legacy.Width = 40;
    legacy.Height = 12;
    legacy.setActive(false, false);
    legacy.setPosition({ 3, 4 });
    EXPECT_EQ(legacy.type(), 4);
    EXPECT_TRUE(legacy.isPickable());

    auto label = std::make_shared<BasicTextVersioned>(legacy);
    EXPECT_EQ(label->Width, 40u);
    EXPECT_EQ(label->Height, 12u);
    EXPECT_FALSE(label->isActive());
    // Placement is the owner's business.
    EXPECT_EQ(label->position(), Vector2(0, 0));
    EXPECT_FALSE(label->isSelectable());
    EXPECT_FALSE(label->isPickable());
    EXPECT_FALSE(label->texture());
}
