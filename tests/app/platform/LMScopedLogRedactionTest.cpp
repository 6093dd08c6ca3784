/*
 * Checks that the texts given to an LMScopedLogRedaction are replaced in Qt log messages for as
 * long as the object lives. The test logs plain, categorised and cross-thread messages inside
 * nested scopes, then compares everything LogRecorder captured with the expected lines in one go.
 */
#include "LogRecorder.h"

#include "platform/LMScopedLogRedaction.h"

#include <QDebug>
#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <thread>

namespace {

Q_LOGGING_CATEGORY(redactionTestCategory, "redaction.test")

TEST(LMScopedLogRedaction, HidesItsTextsFromEveryMessageWhileItLives)
{
    LogRecorder log;
    const QString token = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ1In0.c2ln");
    const QString address = QStringLiteral("https://example.com/sessions/from_app?id_token=") + token;
    {
        // The address ends with the token, yet the expected line holds a single mark for the whole
        // address, so the longer text has to win over the one inside it. The empty string must
        // leave messages unchanged.
        const LMScopedLogRedaction redaction({ token, address, QString() });
        qWarning("Unable to open '%s'", qPrintable(address));
        qCDebug(redactionTestCategory).noquote() << "token" << token;
        // Other threads' messages pass through the same handler.
        std::thread other([&] { qWarning().noquote() << "from another thread" << token; });
        other.join();
        {
            const LMScopedLogRedaction nested({ QStringLiteral("second secret") });
            qWarning("second secret and %s", qPrintable(token));
        }
        qWarning("second secret stays once the nested one has gone");
    }
    qWarning().noquote() << "after:" << token;

    QStringList texts;
    for (const LogRecorder::Message &message : log.messages())
        texts.append(message.text);
    EXPECT_EQ(texts,
        QStringList({ QStringLiteral("Unable to open '[redacted]'"), QStringLiteral("token [redacted]"),
            QStringLiteral("from another thread [redacted]"), QStringLiteral("[redacted] and [redacted]"),
            QStringLiteral("second secret stays once the nested one has gone"), QStringLiteral("after: ") + token }));
}

} // namespace
