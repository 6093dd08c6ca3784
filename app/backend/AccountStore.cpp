/*
 * Reads and writes accounts and refresh-token sessions as SQL rows through the SqlDatabase it was
 * given. Both account lookups build their result in one shared row reader. Where a lookup finds no
 * row, an optional flag tells "no such row" from "the statement could not run". A session token
 * leaves openSession in clear once; later calls hash what the caller presents and match it against
 * the stored hash.
 */
#include "backend/AccountStore.h"

#include "backend/SqlDatabase.h"
#include "protocol/Transport.h"

#include <sodium.h>

namespace lmcloud {

namespace {

// Gives the raw 32-byte digest of the token's UTF-8 bytes. Issuing, looking up and revoking must
// all hash this same way, or an issued token would no longer match its row.
QByteArray refreshHash(const QString &refreshToken)
{
    const QByteArray bytes = refreshToken.toUtf8();
    QByteArray hash(crypto_hash_sha256_BYTES, Qt::Uninitialized);
    crypto_hash_sha256(reinterpret_cast<unsigned char *>(hash.data()),
        reinterpret_cast<const unsigned char *>(bytes.constData()), qulonglong(bytes.size()));
    return hash;
}

// 28 letters and digits: safe in file and storage paths (the uid names the user's folders).
QString newUid()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString uid;
    // sizeof counts the terminating NUL, so the subtraction leaves 62 characters and indexes 0 to
    // 61. randombytes_uniform picks them without modulo bias.
    for (int i = 0; i < 28; ++i)
        uid.append(QLatin1Char(alphabet[randombytes_uniform(sizeof(alphabet) - 1)]));
    return uid;
}

// Tells whether a statement that gave no row could not run.
void noteFailure(const SqlStatement &row, bool *failed)
{
    if (failed)
        *failed = row.failed();
}

std::optional<AccountStore::Account> readAccount(SqlStatement &row, bool *failed)
{
    // Columns are taken by position, so both SELECTs that feed this must keep the order uid,
    // email, password_hash, legacy_id.
    if (!row.next()) {
        noteFailure(row, failed);
        return std::nullopt;
    }
    if (failed)
        *failed = false;
    AccountStore::Account account;
    account.uid = row.text(0);
    account.email = row.text(1);
    account.passwordHash = row.blob(2);
    // A NULL column leaves legacyId empty, which keeps "no legacy id" apart from an id of 0.
    if (!row.isNull(3))
        account.legacyId = row.integer(3);
    return account;
}

} // namespace

AccountStore::AccountStore(SqlDatabase &db)
    : m_db(db)
{
}

QString AccountStore::normalizeEmail(const QString &email)
{
    return email.trimmed().toLower();
}

std::optional<AccountStore::Account> AccountStore::findByEmail(const QString &email, bool *failed)
{
    SqlStatement row = m_db.prepare("SELECT uid, email, password_hash, legacy_id FROM accounts WHERE email = ?");
    row.bind(1, normalizeEmail(email));
    return readAccount(row, failed);
}

std::optional<AccountStore::Account> AccountStore::findByUid(const QString &uid, bool *failed)
{
    SqlStatement row = m_db.prepare("SELECT uid, email, password_hash, legacy_id FROM accounts WHERE uid = ?");
    row.bind(1, uid);
    return readAccount(row, failed);
}

int AccountStore::create(const QString &email, const QByteArray &passwordHash, std::optional<qint64> legacyId,
    QString *uid, const QByteArray &profile)
{
    if (findByEmail(email))
        return kAlreadyExists;
    const QString id = newUid();
    SqlStatement insert
        = m_db.prepare("INSERT INTO accounts(uid, email, password_hash, legacy_id, profile) VALUES(?, ?, ?, ?, ?)");
    insert.bind(1, id).bind(2, normalizeEmail(email)).bind(3, passwordHash);
    if (legacyId)
        insert.bind(4, *legacyId);
    if (!profile.isEmpty())
        insert.bind(5, profile);
    if (!insert.run())
        return kInternal;
    if (uid)
        *uid = id;
    return kOk;
}

QString AccountStore::openSession(const QString &uid)
{
    unsigned char random[32];
    randombytes_buf(random, sizeof random);
    // 32 bytes are 256 bits, which gives 43 characters at 6 bits each once the padding is left
    // out.
    const QString token
        = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(random), sizeof random)
                                  .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    SqlStatement insert = m_db.prepare("INSERT INTO sessions(refresh_hash, uid, revoked) VALUES(?, ?, 0)");
    insert.bind(1, refreshHash(token)).bind(2, uid);
    // An empty string means the row was not stored; a token without a row could not be matched
    // later.
    return insert.run() ? token : QString();
}

std::optional<QString> AccountStore::sessionOwner(const QString &refreshToken, bool *failed)
{
    // Unknown and revoked tokens both give no row, so the caller cannot tell them apart.
    SqlStatement row = m_db.prepare("SELECT uid FROM sessions WHERE refresh_hash = ? AND revoked = 0");
    row.bind(1, refreshHash(refreshToken));
    if (!row.next()) {
        noteFailure(row, failed);
        return std::nullopt;
    }
    if (failed)
        *failed = false;
    return row.text(0);
}

void AccountStore::revoke(const QString &refreshToken)
{
    // The row stays and is only marked, and revoking a token twice leaves the same state.
    SqlStatement update = m_db.prepare("UPDATE sessions SET revoked = 1 WHERE refresh_hash = ?");
    update.bind(1, refreshHash(refreshToken));
    update.run();
}

} // namespace lmcloud
