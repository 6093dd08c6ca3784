#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace lmcloud {

// ID tokens: HS256 JSON web tokens {sub, email, aud, iat, exp, legacy_id} keyed by the store's
// token.key. Tokens live one hour.
class TokenSigner
{
public:
    static constexpr qint64 kLifetimeSeconds = 3600;

    struct Claims
    {
        QString uid;
        QString email;
        qint64 issuedAt = 0; // seconds since the epoch
        qint64 expiresAt = 0;
        std::optional<qint64> legacyId;
    };

    TokenSigner(QByteArray key, QString audience);

    QString mint(const QString &uid, const QString &email, std::optional<qint64> legacyId, qint64 nowSeconds) const;
    // The claims of a token signed with our key for our audience that has not expired; the MAC is
    // compared in constant time. Anything else (tampered, expired, other audience, other algorithm,
    // malformed): nothing.
    std::optional<Claims> verify(const QString &token, qint64 nowSeconds) const;

private:
    QByteArray mac(const QByteArray &signingInput) const;

    QByteArray m_key;
    QString m_audience;
};

} // namespace lmcloud
