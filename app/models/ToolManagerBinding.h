#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QAbstractListModel;
class VelloxItem;

namespace LibVellox {
class ToolManager;
}

// For the models that show an engine view's tools: the item's tool manager, once the item has made it
// with its first frame, or null. A receiver moving to another tool manager first drops its
// connections to the one it held.
LibVellox::ToolManager *toolManagerToBind(
    VelloxItem *item, const QPointer<LibVellox::ToolManager> &held, QObject *receiver);

// The tools' names and their actions' texts are translated when read: after each language switch the model
// announces these roles changed in all its rows.
void announceRolesOnLanguageChange(QAbstractListModel *model, const QList<int> &roles);
