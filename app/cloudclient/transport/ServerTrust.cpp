/*
 * Accepts or refuses a server certificate by comparing its SHA-256 fingerprint with the one kept
 * on disk for that server. A fingerprint that is confirmed, presented or read back goes through
 * normalizedFingerprint first, so plain string equality can compare them. confirm writes the file
 * that keptFingerprint reads, judge turns the comparison into a verdict, and message puts that
 * verdict into words. The folder path is the only state, so a confirmation counts from the next
 * call to judge.
 */
#include "cloudclient/transport/ServerTrust.h"

#include "protocol/PrivateFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>

namespace lmcloud {

ServerTrust::ServerTrust(QString folder)
    : m_folder(std::move(folder))
{
}

QString ServerTrust::normalizedFingerprint(const QString &text)
{
    QString digits = text.trimmed().toUpper();
    // Colons go wherever they stand, so "ab:cd..." and "ABCD..." end as the same 64 digits. Any
    // other length or character gives an empty string, which the callers take as no fingerprint.
    digits.remove(QLatin1Char(':'));
    static const QRegularExpression hex(QStringLiteral("^[0-9A-F]{64}$"));
    if (!hex.match(digits).hasMatch())
        return QString();
    QString out;
    for (qsizetype i = 0; i < digits.size(); i += 2) {
        // The colon goes before each pair but the first: 64 digits become 32 pairs and 31 colons,
        // 95 characters.
        if (i)
            out += QLatin1Char(':');
        out += digits.mid(i, 2);
    }
    return out;
}

QString ServerTrust::fileFor(const QString &server) const
{
    // The name comes from the address only through its hash: no address can reach outside the folder.
    const QByteArray hash = QCryptographicHash::hash(server.toUtf8(), QCryptographicHash::Sha256).toHex();
    return m_folder + QLatin1Char('/') + QString::fromLatin1(hash) + QStringLiteral(".fingerprint");
}

QString ServerTrust::keptFingerprint(const QString &server) const
{
    QFile file(fileFor(server));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QList<QByteArray> lines = file.readAll().split('\n');
    // A file without a second line, or whose first line names another server, counts as nothing
    // kept.
    if (lines.size() < 2 || QString::fromUtf8(lines.at(0)) != server)
        return QString();
    return normalizedFingerprint(QString::fromLatin1(lines.at(1)));
}

bool ServerTrust::confirm(const QString &server, const QString &fingerprint, QString *error)
{
    const QString normalized = normalizedFingerprint(fingerprint);
    if (normalized.isEmpty()) {
        if (error)
            *error = QStringLiteral("A SHA-256 fingerprint has 64 hexadecimal digits.");
        return false;
    }
    if (!makePrivateFolder(m_folder)) {
        if (error)
            *error = QStringLiteral("The folder %1 cannot be made.").arg(m_folder);
        return false;
    }
    // Server first, fingerprint second: keptFingerprint reads the lines by position, so both must
    // change together.
    return writePrivateFile(fileFor(server), server.toUtf8() + '\n' + normalized.toLatin1() + '\n', error);
}

ServerTrust::Judgement ServerTrust::judge(const QString &server, const QString &fingerprint, bool systemTrusted) const
{
    Judgement judgement;
    judgement.server = server;
    judgement.fingerprint = normalizedFingerprint(fingerprint);
    const QString kept = keptFingerprint(server);
    // The test for an empty kept value matters: with nothing kept and an unreadable fingerprint
    // presented, both strings are empty and would compare equal. System trust is enough by itself,
    // even when a different fingerprint is kept.
    if (systemTrusted || (!kept.isEmpty() && kept == judgement.fingerprint)) {
        judgement.verdict = Verdict::Trusted;
    } else if (kept.isEmpty()) {
        judgement.verdict = Verdict::Unknown;
    } else {
        judgement.verdict = Verdict::Changed;
        judgement.keptFingerprint = kept;
    }
    return judgement;
}

QString ServerTrust::Judgement::message() const
{
    switch (verdict) {
    case Verdict::Trusted:
        return QString();
    case Verdict::Unknown:
        // The arg call with several strings replaces all places in one pass, so a "%2" inside the
        // server text is not filled in.
        return QStringLiteral("The server %1 presents a certificate that this computer has not confirmed (SHA-256 "
                              "fingerprint %2). Compare it with the fingerprint the server printed when it started, "
                              "then confirm it.")
            .arg(server, fingerprint);
    case Verdict::Changed:
        return QStringLiteral("The certificate of the server %1 has changed: the confirmed one has the SHA-256 "
                              "fingerprint %2, the one presented now %3. The connection is refused.")
            .arg(server, keptFingerprint, fingerprint);
    }
    return QString();
}

} // namespace lmcloud
