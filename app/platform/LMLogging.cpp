/*
 * The category is a function-local static, so it exists before any caller logs, even during static
 * initialisation.
 */
#include "platform/LMLogging.h"

const QLoggingCategory &lmxLoggingCategory()
{
    static const QLoggingCategory category("lmx", QtDebugMsg);
    return category;
}
