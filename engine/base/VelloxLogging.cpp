/*
 * Builds the engine's one logging category in a thread-safe function static, with messages enabled
 * from debug level up.
 */
#include "base/VelloxLogging.h"

#include <QLoggingCategory>

const QLoggingCategory &velloxLoggingCategory()
{
    static const QLoggingCategory category("vellox", QtDebugMsg);
    return category;
}
