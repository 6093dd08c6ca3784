#pragma once

#include <QString>
#include <QStringList>

// While an instance lives, every message logged in the process, on any thread, has each of its texts
// replaced by "[redacted]" before it goes on to the message handler installed before (the log file and
// crash breadcrumbs among them). For calls into code that may log what it was handed, such as the
// desktop's URL opener with an address that carries a token. Instances may overlap; the handler goes
// when the last one does. Empty texts are ignored.
class LMScopedLogRedaction
{
public:
    explicit LMScopedLogRedaction(const QStringList &secrets);
    ~LMScopedLogRedaction();
    LMScopedLogRedaction(const LMScopedLogRedaction &) = delete;
    LMScopedLogRedaction &operator=(const LMScopedLogRedaction &) = delete;

    // The message with every text of the living instances replaced.
    static QString redact(const QString &message);

private:
    QStringList m_secrets;
};
