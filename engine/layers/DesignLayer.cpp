#include "layers/DesignLayer.h"

#include <QString>
#include <QVariant>

#include <algorithm>
#include <map>

namespace LibVellox {

namespace {

constexpr int highestStackingKey = 32;

// Upper jaw over lower, quadrant 1 over 2 (and 3 over 4... as numbered), the central incisor on top
// within a quadrant. The first and last characters of the FDI tag are the quadrant and the tooth.
int toothStackingKey(const QString &tag)
{
    const QString quadrantText = tag.size() >= 2 ? tag.left(1) : tag;
    const QString toothText = tag.size() >= 2 ? tag.right(1) : tag;
    const int quadrant = quadrantText.toInt();
    const int tooth = toothText.toInt();
    const int jawOffset = quadrant == 1 ? 24 : quadrant == 2 ? 16 : quadrant == 3 ? 8 : 0;
    return jawOffset + (9 - tooth);
}

} // namespace

DesignLayer::DesignLayer() = default;

DesignLayer::~DesignLayer() = default;

int DesignLayer::type() const
{
    return ElementType::DesignLayer;
}

void DesignLayer::ensureStackingOrder()
{
    // One stroke per key: the last in child order wins.
    std::map<int, std::shared_ptr<SceneElement>> strokesByKey;
    for (const auto &child : _children) {
        if (child && child->type() == ElementType::Stroke)
            strokesByKey[toothStackingKey(child->property("toothTag").toString())] = child;
    }
    // Reordered in place: parents, scenes and signals stay untouched.
    for (int key = 0; key <= highestStackingKey; ++key) {
        const auto found = strokesByKey.find(key);
        if (found == strokesByKey.end())
            continue;
        const auto it = std::find(_children.begin(), _children.end(), found->second);
        if (it == _children.end())
            continue;
        std::shared_ptr<SceneElement> stroke = *it;
        _children.erase(it);
        _children.push_back(std::move(stroke));
    }
}

} // namespace LibVellox
