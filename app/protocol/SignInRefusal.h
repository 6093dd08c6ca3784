#pragma once

#include <QString>
#include <QtGlobal>

namespace lmcloud {

// The message of a sign-in refused for too many failures, naming the seconds left, and the seconds such
// a message names (0 when it names none): the back-end writes it, the client's window reads the number
// back to say how long to wait.
QString tooManySignInsMessage(qint64 seconds);
qint64 secondsInTooManySignInsMessage(const QString &message);

} // namespace lmcloud
