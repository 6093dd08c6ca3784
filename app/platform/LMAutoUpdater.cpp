/*
 * Supplies the updater factory for a platform without self-update: it returns null.
 */
#include "platform/LMAutoUpdater.h"

LMAutoUpdater *LMAutoUpdater::createForPlatform(QObject *)
{
    return nullptr;
}
