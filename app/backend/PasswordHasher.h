#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>

namespace lmcloud {

// Argon2id password hashes in libsodium's string form (which carries its own salt and cost).
class PasswordHasher
{
public:
    struct Cost
    {
        unsigned long long operations = 2;
        std::size_t memoryBytes = 64u * 1024u * 1024u;
    };

    // The smallest cost libsodium accepts; fine for tests, never for real accounts.
    static Cost minimumCost();

    // Empty when hashing failed (out of memory).
    static QByteArray hash(const QString &password, const Cost &cost);
    static bool verify(const QByteArray &storedHash, const QString &password);
};

} // namespace lmcloud
