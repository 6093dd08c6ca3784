/*
 * Writes a waiting time into a message and reads it back, so the wording "try again in N seconds"
 * must stay the same in both functions.
 */
#include "protocol/SignInRefusal.h"

#include <QRegularExpression>

namespace lmcloud {

QString tooManySignInsMessage(qint64 seconds)
{
    return QStringLiteral("Too many failed sign-ins to this account; try again in %1 seconds.").arg(seconds);
}

qint64 secondsInTooManySignInsMessage(const QString &message)
{
    // Nine digits at most keep the number well within qint64; a longer one does not match and
    // gives 0.
    static const QRegularExpression pattern(QStringLiteral(R"(try again in (\d{1,9}) seconds)"));
    const QRegularExpressionMatch match = pattern.match(message);
    return match.hasMatch() ? match.captured(1).toLongLong() : 0;
}

} // namespace lmcloud
