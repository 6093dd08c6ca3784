/*
 * Helpers shared by models bound to a tool manager: one finds the manager to bind and cuts the
 * receiver's links to a different one held before, the other announces translated roles for as
 * long as the model lives.
 */
#include "models/ToolManagerBinding.h"

#include "platform/LMLanguageChangeNotifier.h"
#include "quick/VelloxItem.h"
#include "tools/ToolManager.h"

#include <QAbstractListModel>

LibVellox::ToolManager *toolManagerToBind(
    VelloxItem *item, const QPointer<LibVellox::ToolManager> &held, QObject *receiver)
{
    LibVellox::ToolManager *manager = item ? item->toolManager() : nullptr;
    if (manager && held && held != manager)
        QObject::disconnect(held, nullptr, receiver, nullptr);
    return manager;
}

void announceRolesOnLanguageChange(QAbstractListModel *model, const QList<int> &roles)
{
    QObject::connect(
        LMLanguageChangeNotifier::instance(), &LMLanguageChangeNotifier::languageChanged, model, [model, roles] {
            const int rows = model->rowCount();
            // An empty model has no last row to name: rows - 1 would be -1.
            if (rows > 0)
                emit model->dataChanged(model->index(0), model->index(rows - 1), roles);
        });
}
