/*
 * Makes Argon2id password strings with libsodium and checks passwords against them. Since a string
 * carries its own cost, changing the Cost given to hash leaves older strings verifiable.
 */
#include "backend/PasswordHasher.h"

#include <sodium.h>

namespace lmcloud {

PasswordHasher::Cost PasswordHasher::minimumCost()
{
    return Cost { crypto_pwhash_argon2id_OPSLIMIT_MIN, crypto_pwhash_argon2id_MEMLIMIT_MIN };
}

QByteArray PasswordHasher::hash(const QString &password, const Cost &cost)
{
    QByteArray utf8 = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    // A cost below libsodium's minimum is raised to it, so a zeroed Cost still hashes.
    const int rc = crypto_pwhash_str_alg(out, utf8.constData(), qulonglong(utf8.size()),
        std::max<unsigned long long>(cost.operations, crypto_pwhash_argon2id_OPSLIMIT_MIN),
        std::max<std::size_t>(cost.memoryBytes, crypto_pwhash_argon2id_MEMLIMIT_MIN), crypto_pwhash_ALG_ARGON2ID13);
    sodium_memzero(utf8.data(), size_t(utf8.size()));
    return rc == 0 ? QByteArray(out) : QByteArray();
}

bool PasswordHasher::verify(const QByteArray &storedHash, const QString &password)
{
    // STRBYTES counts the terminating null, so a string this long cannot have come from hash.
    if (storedHash.isEmpty() || storedHash.size() >= crypto_pwhash_STRBYTES)
        return false;
    QByteArray utf8 = password.toUtf8();
    const bool ok = crypto_pwhash_str_verify(storedHash.constData(), utf8.constData(), qulonglong(utf8.size())) == 0;
    sodium_memzero(utf8.data(), size_t(utf8.size()));
    return ok;
}

} // namespace lmcloud
