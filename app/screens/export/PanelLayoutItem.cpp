/*
 * Carries a panel's rectangle through construction and copying; the button position is set
 * separately, through setButtonPos().
 */
#include "screens/export/PanelLayoutItem.h"

PanelLayoutItem::PanelLayoutItem() = default;

PanelLayoutItem::PanelLayoutItem(QObject *parent, float x, float y, float width, float height)
    : QObject(parent)
    , m_x(x)
    , m_y(y)
    , m_width(width)
    , m_height(height)
{
}

PanelLayoutItem::PanelLayoutItem(const PanelLayoutItem &other)
    : QObject(nullptr)
    , m_x(other.m_x)
    , m_y(other.m_y)
    , m_width(other.m_width)
    , m_height(other.m_height)
{
}

PanelLayoutItem &PanelLayoutItem::operator=(const PanelLayoutItem &other)
{
    // The parent and the button position of the assigned item stay as they were before.
    m_x = other.m_x;
    m_y = other.m_y;
    m_width = other.m_width;
    m_height = other.m_height;
    return *this;
}

PanelLayoutItem::~PanelLayoutItem() = default;
