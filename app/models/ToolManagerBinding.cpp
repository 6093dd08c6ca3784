#include "models/ToolManagerBinding.h"

#include "quick/VelloxItem.h"
#include "tools/ToolManager.h"

LibVellox::ToolManager *toolManagerToBind(
    VelloxItem *item, const QPointer<LibVellox::ToolManager> &held, QObject *receiver)
{
    LibVellox::ToolManager *manager = item ? item->toolManager() : nullptr;
    if (manager && held && held != manager)
        QObject::disconnect(held, nullptr, receiver, nullptr);
    return manager;
}
