/*
 * Returns a reference to one static QPointer, so an assignment through it reaches every caller.
 */
#include "platform/LMSharedMixpanel.h"

#include "platform/QMixpanel.h"

QPointer<QMixpanel> &sharedMixpanel()
{
    static QPointer<QMixpanel> client;
    return client;
}
