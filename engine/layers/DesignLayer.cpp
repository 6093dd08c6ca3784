#include "layers/DesignLayer.h"

#include "strokes/Stroke.h"

#include <QString>
#include <QVariant>

#include <algorithm>
#include <map>

namespace LibVellox {

namespace {

constexpr int highestStackingKey = 32;

std::shared_ptr<Stroke> asStroke(const std::shared_ptr<SceneElement> &child)
{
    if (!child || child->type() != ElementType::Stroke)
        return nullptr;
    return std::dynamic_pointer_cast<Stroke>(child);
}

} // namespace

int toothStackingKey(const QString &tag)
{
    const QString quadrantText = tag.size() >= 2 ? tag.left(1) : tag;
    const QString toothText = tag.size() >= 2 ? tag.right(1) : tag;
    const int quadrant = quadrantText.toInt();
    const int tooth = toothText.toInt();
    const int jawOffset = quadrant == 1 ? 24 : quadrant == 2 ? 16 : quadrant == 3 ? 8 : 0;
    return jawOffset + (9 - tooth);
}

DesignLayer::DesignLayer()
{
    // Direct: the slot runs inside the insertion, on the thread that makes it and under whatever guards
    // the list there (the scene lock, or a loader's sole hold on a tree it is still building). Queued to
    // the GUI thread, a loader's insertions would be reordered there while the loader still adds to the
    // same list. The signals reach receivers on other threads through their own connections.
    connect(this, &SceneElement::childAdded, this, &DesignLayer::childWasAdded, Qt::DirectConnection);
}

DesignLayer::~DesignLayer() = default;

int DesignLayer::type() const
{
    return ElementType::DesignLayer;
}

void DesignLayer::childWasAdded(uint identifier)
{
    for (const auto &child : _children) {
        if (!child || child->id() != identifier || child->type() != ElementType::Stroke)
            continue;
        const std::shared_ptr<Stroke> stroke = asStroke(child);
        if (!stroke || !stroke->m_path.isClosed())
            continue;
        if (stroke->toothTag().isEmpty())
            emit toothIdentRequested(stroke->id());
        else if (stroke->childCount() == 0)
            emit uncompleteToothAdded(stroke->id());
    }
    ensureStackingOrder();
}

void DesignLayer::childWasRemoved(uint) { }

bool DesignLayer::strokesTransparent() const
{
    for (const auto &child : _children) {
        if (const std::shared_ptr<Stroke> stroke = asStroke(child))
            return stroke->isTransparent();
    }
    return false;
}

void DesignLayer::setStrokesTransparent(bool transparent)
{
    const ChildList snapshot = _children;
    for (const auto &child : snapshot) {
        const std::shared_ptr<Stroke> stroke = asStroke(child);
        if (!stroke)
            continue;
        stroke->setTransparent(transparent);
        const bool hasFill = stroke->hasActiveSimulationComponent();
        stroke->setSelectable(!transparent || hasFill, false);
        if (hasFill)
            stroke->children().front()->setSelectable(true, true);
    }
}

void DesignLayer::ensureStackingOrder()
{
    // One stroke per key: the last in child order wins.
    std::map<int, std::shared_ptr<SceneElement>> strokesByKey;
    for (const auto &child : _children) {
        if (child && child->type() == ElementType::Stroke)
            strokesByKey[toothStackingKey(child->property("toothTag").toString())] = child;
    }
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
