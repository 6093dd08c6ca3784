#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace lmcloud {

class SqlDatabase;

// The accounts and sessions tables. Refresh tokens are stored only as their SHA-256 hash.
// Thread rule: used on the back-end's store thread only.
class AccountStore
{
public:
    struct Account
    {
        QString uid;
        QString email;
        QByteArray passwordHash;
        std::optional<qint64> legacyId;
    };

    explicit AccountStore(SqlDatabase &db);

    // Addresses are kept and compared trimmed and in lower case.
    static QString normalizeEmail(const QString &email);

    // Nothing when there is no such account, or when the store could not answer (its database out of
    // reach for a moment): then *failed, where given, is set, and the caller must not take the answer
    // for a refusal.
    std::optional<Account> findByEmail(const QString &email, bool *failed = nullptr);
    std::optional<Account> findByUid(const QString &uid, bool *failed = nullptr);
    // kAlreadyExists when the address is taken; the new account's id in *uid. The profile (CBOR) is kept
    // as given.
    int create(const QString &email, const QByteArray &passwordHash, std::optional<qint64> legacyId, QString *uid,
        const QByteArray &profile = QByteArray());

    // A new random refresh token for the account (only its hash is stored).
    QString openSession(const QString &uid);
    // The account a refresh token belongs to, unless it was revoked or never issued (or the store could
    // not answer: *failed, as above).
    std::optional<QString> sessionOwner(const QString &refreshToken, bool *failed = nullptr);
    void revoke(const QString &refreshToken);

private:
    SqlDatabase &m_db;
};

} // namespace lmcloud
