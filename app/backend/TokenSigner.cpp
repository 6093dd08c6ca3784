/*
 * Makes and checks signed tokens of three base64url segments: header, payload and MAC. Minting and
 * verifying share the same MAC routine, run over the first two segments as encoded text joined by
 * a dot. Verification goes from the outside in: segment count, then MAC, then JSON, then the
 * claims, and gives up at the first mismatch. The object holds only the key and the audience; the
 * caller passes in the current time.
 */
#include "backend/TokenSigner.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

#include <sodium.h>

namespace lmcloud {

namespace {

constexpr auto kBase64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

// A character outside the URL-safe alphabet fails the whole segment; without the abort option Qt
// would skip it and decode the rest.
std::optional<QByteArray> decodeSegment(const QByteArray &segment)
{
    auto decoded = QByteArray::fromBase64Encoding(
        segment, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded;
}

// Yields nothing for bad base64, bad JSON and JSON whose top level is an array.
std::optional<QJsonObject> decodeObject(const QByteArray &segment)
{
    const std::optional<QByteArray> bytes = decodeSegment(segment);
    if (!bytes)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace

TokenSigner::TokenSigner(QByteArray key, QString audience)
    : m_key(std::move(key))
    , m_audience(std::move(audience))
{
}

// Returns the raw 32 bytes. The init, update and final calls accept a key of any length, whereas
// libsodium's one-shot function expects exactly 32 bytes. The buffer may start uninitialized
// because the final call fills it whole.
QByteArray TokenSigner::mac(const QByteArray &signingInput) const
{
    QByteArray out(crypto_auth_hmacsha256_BYTES, Qt::Uninitialized);
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(
        &state, reinterpret_cast<const unsigned char *>(m_key.constData()), size_t(m_key.size()));
    crypto_auth_hmacsha256_update(
        &state, reinterpret_cast<const unsigned char *>(signingInput.constData()), qulonglong(signingInput.size()));
    crypto_auth_hmacsha256_final(&state, reinterpret_cast<unsigned char *>(out.data()));
    return out;
}

QString TokenSigner::mint(
    const QString &uid, const QString &email, std::optional<qint64> legacyId, qint64 nowSeconds) const
{
    const QJsonObject header { { QStringLiteral("alg"), QStringLiteral("HS256") },
        { QStringLiteral("typ"), QStringLiteral("JWT") } };
    QJsonObject payload { { QStringLiteral("sub"), uid }, { QStringLiteral("email"), email },
        { QStringLiteral("aud"), m_audience }, { QStringLiteral("iat"), nowSeconds },
        { QStringLiteral("exp"), nowSeconds + kLifetimeSeconds } };
    // Tests for presence, not for zero, so a legacy id of 0 is written too.
    if (legacyId)
        payload.insert(QStringLiteral("legacy_id"), *legacyId);
    // The MAC covers this exact text, so the payload must be complete before this point.
    const QByteArray signingInput = QJsonDocument(header).toJson(QJsonDocument::Compact).toBase64(kBase64Url) + '.'
        + QJsonDocument(payload).toJson(QJsonDocument::Compact).toBase64(kBase64Url);
    return QString::fromLatin1(signingInput + '.' + mac(signingInput).toBase64(kBase64Url));
}

std::optional<TokenSigner::Claims> TokenSigner::verify(const QString &token, qint64 nowSeconds) const
{
    const QList<QByteArray> parts = token.toLatin1().split('.');
    if (parts.size() != 3)
        return std::nullopt;
    const std::optional<QByteArray> signature = decodeSegment(parts.at(2));
    // Rebuilt from the segments as received, not from parsed JSON, whose key order or spacing
    // could differ from what was signed.
    const QByteArray signingInput = parts.at(0) + '.' + parts.at(1);
    // The size is tested first because crypto_verify_32 reads 32 bytes from both sides whatever
    // their real length.
    if (!signature || signature->size() != crypto_auth_hmacsha256_BYTES
        || crypto_verify_32(reinterpret_cast<const unsigned char *>(signature->constData()),
               reinterpret_cast<const unsigned char *>(mac(signingInput).constData()))
            != 0)
        return std::nullopt;
    // JSON is parsed only once the MAC has matched, so the parser sees nothing that was not signed
    // with this key.
    const std::optional<QJsonObject> header = decodeObject(parts.at(0));
    const std::optional<QJsonObject> payload = decodeObject(parts.at(1));
    if (!header || !payload || header->value(QStringLiteral("alg")).toString() != QLatin1String("HS256"))
        return std::nullopt;
    // Missing claims or claims of another type turn into empty text or 0. An empty uid is refused
    // below, and an expiry of 0 counts as long past.
    Claims claims;
    claims.uid = payload->value(QStringLiteral("sub")).toString();
    claims.email = payload->value(QStringLiteral("email")).toString();
    claims.issuedAt = payload->value(QStringLiteral("iat")).toInteger();
    claims.expiresAt = payload->value(QStringLiteral("exp")).toInteger();
    if (payload->contains(QStringLiteral("legacy_id")))
        claims.legacyId = payload->value(QStringLiteral("legacy_id")).toInteger();
    // The expiry second itself is already too late: a token minted at 1000 expires at 4600, passes
    // at 4599 and fails at 4600.
    if (claims.uid.isEmpty() || payload->value(QStringLiteral("aud")).toString() != m_audience
        || nowSeconds >= claims.expiresAt)
        return std::nullopt;
    return claims;
}

} // namespace lmcloud
