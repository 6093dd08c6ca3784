#pragma once

#include <QString>

namespace lmcloud {

// Which server certificates this computer accepts: one the system trusts (its chain and the server's
// name), or one whose SHA-256 fingerprint the user confirmed once for that server, kept in a small file
// per server (0600) in the trust folder. A confirmed server that presents another certificate is refused,
// and the message names both fingerprints. Thread-safe: every call reads or writes its file afresh.
class ServerTrust
{
public:
    enum class Verdict { Trusted, Unknown, Changed };
    struct Judgement
    {
        Verdict verdict = Verdict::Unknown;
        QString server;
        QString fingerprint; // what the server presented
        QString keptFingerprint; // what was confirmed for it (Changed)
        // What the user is told when the certificate is not accepted; empty when it is.
        QString message() const;
    };

    explicit ServerTrust(QString folder);

    // "AB:CD:..." (upper case, pairs joined by ':'), the form the server prints; any other spelling of the
    // same digits (lower case, without colons) reads the same.
    static QString normalizedFingerprint(const QString &text);

    // `server` is "host:port". Empty when none is kept.
    QString keptFingerprint(const QString &server) const;
    bool confirm(const QString &server, const QString &fingerprint, QString *error = nullptr);
    Judgement judge(const QString &server, const QString &fingerprint, bool systemTrusted) const;

private:
    QString fileFor(const QString &server) const;
    QString m_folder;
};

} // namespace lmcloud
