/*
 * Keeps panel pointers with a name and hands them out as a variant list or one by one; a copy
 * takes only these two and has no parent.
 */
#include "screens/export/PanelLayout.h"

#include "screens/export/PanelLayoutItem.h"

PanelLayout::PanelLayout() = default;

PanelLayout::PanelLayout(const QString &name, const QList<PanelLayoutItem *> &items)
    : m_items(items)
    , m_name(name)
{
}

PanelLayout::PanelLayout(const PanelLayout &other)
    : QObject(nullptr)
    , m_items(other.m_items)
    , m_name(other.m_name)
{
}

PanelLayout &PanelLayout::operator=(const PanelLayout &other)
{
    m_items = other.m_items;
    m_name = other.m_name;
    return *this;
}

PanelLayout::~PanelLayout() = default;

QVariantList PanelLayout::layoutItems() const
{
    QVariantList entries;
    entries.reserve(m_items.size());
    for (PanelLayoutItem *item : m_items)
        entries.append(QVariant::fromValue(item));
    return entries;
}

PanelLayoutItem *PanelLayout::itemAtIndex(uint index) const
{
    // With two items, index 1 passes and 2 gives null; -1 converted to uint is huge and gives null
    // too.
    return index < uint(m_items.size()) ? m_items.at(int(index)) : nullptr;
}
