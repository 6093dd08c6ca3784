/*
 * Puts a process-wide message handler in place while at least one instance lives, and passes
 * messages on with the active texts replaced. Constructor and destructor change the shared list,
 * count and handler under one mutex.
 */
#include "platform/LMScopedLogRedaction.h"

#include <QtGlobal>

#include <algorithm>
#include <mutex>

namespace {

std::mutex redactionMutex; // guards the three below
QStringList activeSecrets; // one entry per secret of each living instance
QtMessageHandler previousHandler = nullptr;
int livingInstances = 0;

void redactingHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    QtMessageHandler next = nullptr;
    {
        // This lock ends before redact() is called, because redact() takes the same non-recursive
        // mutex. It is not held while the next handler runs either.
        std::lock_guard lock(redactionMutex);
        next = previousHandler;
    }
    const QString redacted = LMScopedLogRedaction::redact(message);
    if (next)
        next(type, context, redacted);
}

} // namespace

LMScopedLogRedaction::LMScopedLogRedaction(const QStringList &secrets)
{
    for (const QString &secret : secrets) {
        if (!secret.isEmpty())
            m_secrets.append(secret);
    }
    std::lock_guard lock(redactionMutex);
    // Longer texts first, so that a text containing another is replaced whole.
    activeSecrets.append(m_secrets);
    // With "abc" and "abcdef" active, replacing "abc" first would leave "[redacted]def" in the
    // log.
    std::sort(activeSecrets.begin(), activeSecrets.end(),
        [](const QString &a, const QString &b) { return a.size() > b.size(); });
    // Only the first instance installs the handler. A second installation would record
    // redactingHandler as its own predecessor, and it would then call itself without end.
    if (livingInstances++ == 0)
        previousHandler = qInstallMessageHandler(redactingHandler);
}

LMScopedLogRedaction::~LMScopedLogRedaction()
{
    std::lock_guard lock(redactionMutex);
    // Takes out a single copy, so a text shared by two overlapping instances stays covered until
    // both are gone.
    for (const QString &secret : std::as_const(m_secrets))
        activeSecrets.removeOne(secret);
    if (--livingInstances == 0) {
        qInstallMessageHandler(previousHandler);
        previousHandler = nullptr;
    }
}

QString LMScopedLogRedaction::redact(const QString &message)
{
    std::lock_guard lock(redactionMutex);
    QString redacted = message;
    for (const QString &secret : std::as_const(activeSecrets))
        redacted.replace(secret, QStringLiteral("[redacted]"));
    return redacted;
}
