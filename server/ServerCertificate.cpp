/*
 * Settles which certificate and key the server uses and computes the fingerprint that main()
 * prints. prepare() picks the paths, has makeSelfSigned() fill them when no files were given and
 * its own pair is incomplete, then has fingerprintOf() read the certificate back from disk, so
 * given and generated files pass through the same last step. Failures travel up as false or an
 * empty string, with the reason in *error.
 */
#include "ServerCertificate.h"

#include "protocol/PrivateFile.h"

#include <QFile>
#include <QRegularExpression>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <memory>

#include <unistd.h>

namespace lmserver {

namespace {

// The free function is a template argument, so the deleter carries no state and needs none passed
// when a pointer is made.
template<typename T, void (*Free)(T *)> struct Deleter
{
    void operator()(T *p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

// BIO_get_mem_data points into the BIO's own buffer, which dies with the BIO; the QByteArray is a
// deep copy that outlives it.
QByteArray bioBytes(BIO *bio)
{
    char *data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(length));
}

bool addExtension(X509 *cert, int nid, const char *value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The certificate is both issuer and subject, as it signs itself.
    X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension)
        return false;
    // X509_add_ext appends a copy (-1 means at the end), so the extension is freed here whether or
    // not it was added.
    const bool added = X509_add_ext(cert, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

// A P-256 key and a certificate for it, signed by itself, valid for ten years.
bool makeSelfSigned(const QString &certificatePath, const QString &keyPath, QString *error)
{
    KeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    CertPtr cert(X509_new());
    if (!key || !cert) {
        *error = QStringLiteral("The server's key cannot be made.");
        return false;
    }
    // X.509 counts versions from zero: 2 means version 3, the one that has extensions.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof(serial));
    // With the top bit clear the DER integer needs no leading zero byte: a first byte of 0xff
    // becomes 0x7f and the serial stays within 16 bytes.
    serial[0] &= 0x7f;
    BIGNUM *number = BN_bin2bn(serial, sizeof(serial), nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get()));
    BN_free(number);
    // Valid from an hour ago, so a client whose clock runs a little behind accepts it at once.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("lumora-server"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    char hostName[256] = {};
    // One byte less than the buffer, which starts zeroed, so a cut name still ends in a zero.
    gethostname(hostName, sizeof(hostName) - 1);
    const QByteArray host(hostName);
    QByteArray names = "DNS:localhost,IP:127.0.0.1,IP:::1";
    static const QRegularExpression plainHost(QStringLiteral("^[A-Za-z0-9.-]+$"));
    if (!host.isEmpty() && plainHost.match(QString::fromLatin1(host)).hasMatch())
        names = "DNS:" + host + "," + names;
    // The signature covers the extensions, so signing comes last; X509_sign returns the
    // signature's length, 0 on failure.
    if (!addExtension(cert.get(), NID_subject_alt_name, names.constData())
        || !addExtension(cert.get(), NID_basic_constraints, "critical,CA:FALSE")
        || X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) {
        *error = QStringLiteral("The server's certificate cannot be made.");
        return false;
    }
    BioPtr keyPem(BIO_new(BIO_s_mem()));
    BioPtr certPem(BIO_new(BIO_s_mem()));
    // No cipher and no passphrase: the server must be able to start unattended.
    if (!PEM_write_bio_PrivateKey(keyPem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr)
        || !PEM_write_bio_X509(certPem.get(), cert.get())) {
        *error = QStringLiteral("The server's certificate cannot be written.");
        return false;
    }
    QString writeError;
    if (!lmcloud::writePrivateFile(keyPath, bioBytes(keyPem.get()), &writeError)
        || !lmcloud::writePrivateFile(certificatePath, bioBytes(certPem.get()), &writeError)) {
        *error = QStringLiteral("The server's certificate cannot be written: %1").arg(writeError);
        return false;
    }
    return true;
}

QString fingerprintOf(const QString &certificatePath, QString *error)
{
    QFile file(certificatePath);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("The certificate %1 cannot be read.").arg(certificatePath);
        return QString();
    }
    const QByteArray pem = file.readAll();
    BioPtr bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    // Reads the first certificate in the file, so for a chain the fingerprint is that of its first
    // entry.
    CertPtr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!cert || X509_digest(cert.get(), EVP_sha256(), digest, &length) != 1) {
        *error = QStringLiteral("The certificate %1 is not a PEM certificate.").arg(certificatePath);
        return QString();
    }
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex(':').toUpper());
}

} // namespace

bool ServerCertificate::prepare(const QString &dataFolder, const QString &givenCertificate, const QString &givenKey,
    ServerCertificate *out, QString *error)
{
    if (givenCertificate.isEmpty() != givenKey.isEmpty()) {
        *error = QStringLiteral("A certificate needs its key, and a key its certificate.");
        return false;
    }
    if (givenCertificate.isEmpty()) {
        out->certificatePath = dataFolder + QStringLiteral("/server.crt");
        out->keyPath = dataFolder + QStringLiteral("/server.key");
        // One file without the other is no use, so a missing half has both made anew, with a new
        // fingerprint.
        const bool present = QFile::exists(out->certificatePath) && QFile::exists(out->keyPath);
        if (!present && !makeSelfSigned(out->certificatePath, out->keyPath, error))
            return false;
    } else {
        out->certificatePath = givenCertificate;
        out->keyPath = givenKey;
    }
    out->fingerprint = fingerprintOf(out->certificatePath, error);
    return !out->fingerprint.isEmpty();
}

} // namespace lmserver
