#pragma once

#include <QPointer>

class QMixpanel;

// The process-wide analytics client: empty until the application controller makes it when the engine
// has started, and empty again once it is gone. Every user accepts the empty pointer and then records
// nothing. GUI thread only.
QPointer<QMixpanel> &sharedMixpanel();
