#include "TestElement.h"

#include "layers/DesignLayer.h"

#include <QString>
#include <QVariant>

#include <gtest/gtest.h>

using namespace LibVellox;

namespace {

std::shared_ptr<TestElement> stroke(const std::string &name, const QString &toothTag)
{
    auto element = TestElement::make(name, ElementType::Stroke);
    element->setProperty("toothTag", toothTag);
    return element;
}

} // namespace

TEST(DesignLayerTest, ToothOutlinesAreStackedInFdiOrder)
{
    struct Case
    {
        const char *name;
        std::vector<std::pair<std::string, QString>> strokes; // name, tooth tag, in child order
        std::vector<std::string> order;
    };
    const std::vector<Case> cases = {
        { "jaws and quadrants", { { "11", "11" }, { "48", "48" }, { "21", "21" }, { "31", "31" } },
            { "48", "31", "21", "11" } },
        { "two strokes with one tag: the later moves up", { { "first 21", "21" }, { "second 21", "21" } },
            { "first 21", "second 21" } },
        { "tag 10 is never moved", { { "10", "10" }, { "11", "11" } }, { "10", "11" } },
        { "untagged strokes share the key of 38",
            { { "plain a", "" }, { "38", "38" }, { "plain b", "" }, { "18", "18" } },
            { "plain a", "38", "plain b", "18" } },
        { "one-character tag 3 equals 33", { { "3", "3" }, { "33", "33" }, { "13", "13" } }, { "3", "33", "13" } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto layer = std::make_shared<DesignLayer>();
        for (const auto &[name, tag] : c.strokes)
            layer->addChild(stroke(name, tag));
        auto other = TestElement::make("not a stroke");
        layer->insertChild(other, 0);
        layer->ensureStackingOrder();
        std::vector<std::string> order;
        for (const auto &child : layer->children()) {
            const auto &name = static_cast<TestElement &>(*child).name;
            if (name != "not a stroke")
                order.push_back(name);
        }
        EXPECT_EQ(order, c.order);
        EXPECT_EQ(layer->children().front(), other) << "other children stay at the bottom";
    }
}
