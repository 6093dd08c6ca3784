#pragma once

#include <QString>

namespace lmserver {

// The server's TLS certificate and key: files given to it, or a self-signed certificate made at the first
// start in the data folder ("server.crt", and "server.key" 0600) and used from then on.
struct ServerCertificate
{
    QString certificatePath;
    QString keyPath;
    QString fingerprint; // SHA-256 of the certificate (DER), upper-case hexadecimal pairs joined by ':'

    // False, with the reason, when the given files cannot be read or new ones cannot be made.
    static bool prepare(const QString &dataFolder, const QString &givenCertificate, const QString &givenKey,
        ServerCertificate *out, QString *error);
};

} // namespace lmserver
