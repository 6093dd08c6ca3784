/*
 * Exports the strokes of a content layer to memory as binary STL and checks the layout: an 80-byte
 * header, a 32-bit facet count and 50 bytes for each facet. strokeOf builds the input, exportOf
 * runs the export, and facetCount and floatAt read values back out of the bytes. The expected
 * facet counts are fixed numbers in a table, so a change to how strokes are meshed shows up here
 * too.
 */
#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"

#include "buffers/MemBuffer.h"
#include "strokes/Stroke.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace LibVellox;

namespace {

// The cases use meshing type 0 for a polyline, 1 for a rectangle and 2 for a spline. The stroke
// belongs to no layer yet; the caller decides where it goes.
std::shared_ptr<Stroke> strokeOf(int meshingType, std::vector<Vector2> points, bool closed = false)
{
    auto stroke = std::make_shared<Stroke>(meshingType);
    for (const Vector2 &p : points)
        stroke->m_path.addPoint(p);
    stroke->m_path.setClosed(closed);
    stroke->setBrushRadius(2.0f);
    return stroke;
}

std::string exportOf(const ContentLayer &layer, const char *header = "Created with Lumora")
{
    std::unique_ptr<MemBuffer> buffer(MemBuffer::createWritable());
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void.
    EXPECT_TRUE(layer.exportStrokesSTL(buffer.get(), header));
    // The size is passed along because the bytes contain zeros, at which a plain C string would
    // end.
    return std::string(reinterpret_cast<const char *>(buffer->data()), buffer->size());
}

// Needs at least 84 bytes, since the count fills bytes 80 to 83, so the test asserts the size
// first. The stored little-endian value is turned into the host's byte order.
std::uint32_t facetCount(const std::string &bytes)
{
    std::uint32_t count = 0;
    std::memcpy(&count, bytes.data() + 80, sizeof count);
    return qFromLittleEndian(count);
}

float floatAt(const std::string &bytes, std::size_t offset)
{
    float value = 0;
    // Copied and not read through a float pointer, as the offset need not be a multiple of 4: for
    // the second facet it is 84 + 50 + 8 = 142.
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

} // namespace

TEST(StrokeStlExportTest, TheActiveStrokesOfTheLayerAndOfItsDrawnDesignLayersAreExported)
{
    struct Case
    {
        const char *name;
        std::function<void(ContentLayer &)> fill;
        std::uint32_t facets;
    };
    const std::vector<Case> cases = {
        { "no strokes", [](ContentLayer &) {}, 0 },
        { "a rectangle stroke",
            [](ContentLayer &l) {
                l.addChild(strokeOf(1, { { 0, 0 }, { 4, 2 } }));
            },
            8 },
        { "an open spline of two points",
            [](ContentLayer &l) {
                l.addChild(strokeOf(2, { { 0, 0 }, { 4, 2 } }));
            },
            62 },
        { "a closed spline of three points",
            [](ContentLayer &l) {
                l.addChild(strokeOf(2, { { 0, 0 }, { 4, 2 }, { 0, 4 } }, true));
            },
            190 },
        { "a polyline stroke",
            [](ContentLayer &l) {
                l.addChild(strokeOf(0, { { 0, 0 }, { 4, 2 } }));
            },
            0 },
        { "a stroke of one point",
            [](ContentLayer &l) {
                l.addChild(strokeOf(1, { { 0, 0 } }));
            },
            0 },
        { "an inactive stroke",
            [](ContentLayer &l) {
                auto stroke = strokeOf(1, { { 0, 0 }, { 4, 2 } });
                stroke->setActive(false, false);
                l.addChild(stroke);
            },
            0 },
        { "a stroke inside a design layer, where the tools and every loaded design put them",
            [](ContentLayer &l) {
                l.designLayers().front()->addChild(strokeOf(1, { { 0, 0 }, { 4, 2 } }));
            },
            8 },
        { "strokes in two design layers and in the layer",
            [](ContentLayer &l) {
                l.addChild(strokeOf(1, { { 0, 0 }, { 4, 2 } }));
                // Two are added so that index 1 exists. The strokes then sit in three places, and
                // 8 + 62 + 190 = 260 facets make 84 + 50 x 260 = 13084 bytes.
                l.addDesignLayer();
                l.addDesignLayer();
                l.designLayers().at(0)->addChild(strokeOf(2, { { 0, 0 }, { 4, 2 } }));
                l.designLayers().at(1)->addChild(strokeOf(2, { { 0, 0 }, { 4, 2 }, { 0, 4 } }, true));
            },
            8 + 62 + 190 },
        { "an inactive stroke inside a design layer",
            [](ContentLayer &l) {
                auto stroke = strokeOf(1, { { 0, 0 }, { 4, 2 } });
                stroke->setActive(false, false);
                l.designLayers().front()->addChild(stroke);
            },
            0 },
        { "a stroke inside a design layer that is not drawn",
            [](ContentLayer &l) {
                const auto design = l.designLayers().front();
                design->addChild(strokeOf(1, { { 0, 0 }, { 4, 2 } }));
                // The stroke itself stays active; the inactive design layer is enough to keep it
                // out.
                design->setActive(false, false);
            },
            0 },
        { "a transparent outline (the design hidden behind the simulation)",
            [](ContentLayer &l) {
                auto stroke = strokeOf(2, { { 0, 0 }, { 4, 2 } });
                // Transparent is not the same as inactive: the stroke still gives the 62 facets of
                // the same opaque spline.
                stroke->setTransparent(true);
                l.designLayers().front()->addChild(stroke);
            },
            62 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto layer = std::make_shared<ContentLayer>();
        c.fill(*layer);
        EXPECT_EQ(layer->strokeFacetCount(), c.facets) << "the count the export writes";
        const std::string bytes = exportOf(*layer);
        ASSERT_EQ(bytes.size(), 84u + 50u * c.facets);
        EXPECT_EQ(facetCount(bytes), c.facets);
        EXPECT_EQ(bytes.substr(0, 19), "Created with Lumora");
        EXPECT_EQ(bytes.substr(19, 61), std::string(61, '\0')) << "the header is padded with zeros";
        for (std::uint32_t i = 0; i < c.facets; ++i) {
            const std::size_t facet = 84 + 50 * std::size_t(i);
            // A facet begins with its normal as three floats, so z is 8 bytes in.
            EXPECT_EQ(floatAt(bytes, facet + 8), 1.0f) << "normal (0, 0, 1)";
        }
    }
}

TEST(StrokeStlExportTest, HeaderTextIsCutOrPaddedToEightyBytes)
{
    const std::string exact(80, 'a');
    const std::string longer = std::string(85, 'b');
    // The text of 80 characters fills the field with no room for a closing zero; of 85 characters
    // the last 5 are dropped.
    const std::pair<std::string, std::string> cases[]
        = { { "", std::string(80, '\0') }, { exact, exact }, { longer, longer.substr(0, 80) } };
    auto layer = std::make_shared<ContentLayer>();
    for (const auto &[text, header] : cases) {
        SCOPED_TRACE(text.size());
        const std::string bytes = exportOf(*layer, text.c_str());
        ASSERT_EQ(bytes.size(), 84u);
        EXPECT_EQ(bytes.substr(0, 80), header);
    }
}

TEST(StrokeStlExportTest, ABufferThatRefusesBytesIsReported)
{
    auto layer = std::make_shared<ContentLayer>();
    layer->addChild(strokeOf(1, { { 0, 0 }, { 4, 2 } }));
    const char bytes[4] = {};
    std::unique_ptr<MemBuffer> readOnly(MemBuffer::createReadable(bytes, sizeof bytes));
    // A buffer that cannot be written and a null pointer both have to give false.
    EXPECT_FALSE(layer->exportStrokesSTL(readOnly.get(), "header"));
    EXPECT_FALSE(layer->exportStrokesSTL(nullptr, "header"));
}
