/*
 * Decides whether a sign-up request is well formed and comes from a client that knows the shared
 * word. check() tests the address, the password, the profile fields and then the token, and stops
 * at the first refusal with its code and message. The token is compared with ones computed here
 * for the dates around today in the configured zone. The functions are static and keep no state
 * between calls.
 */
#include "backend/SignupChecks.h"

#include "backend/AccountStore.h"
#include "protocol/Transport.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

#include <sodium.h>

namespace lmcloud {

namespace {

// These names are both the request's keys and the keys of the stored profile. Any other field in
// the request is ignored.
const char *const kProfileFields[] = { "first_name", "last_name", "country", "phone_number", "device_id", "device_name",
    "device_model", "platform", "os_version" };

bool sameText(const QString &a, const QString &b)
{
    const QByteArray left = a.toLatin1();
    const QByteArray right = b.toLatin1();
    // The sizes must be equal first, as sodium_memcmp reads the same number of bytes from both
    // sides. Its running time does not depend on where the texts differ.
    return left.size() == right.size() && sodium_memcmp(left.constData(), right.constData(), size_t(left.size())) == 0;
}

} // namespace

QString SignupChecks::clientToken(const QString &word, const QDate &date)
{
    const QByteArray text = (word + date.toString(QStringLiteral("yyyy-MM-dd"))).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
}

QDate SignupChecks::zoneDate(const Settings &settings, qint64 nowMicroseconds)
{
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(nowMicroseconds / 1000, QTimeZone::utc());
    const QTimeZone zone(settings.zone.toUtf8());
    if (zone.isValid())
        return utc.toTimeZone(zone).date();
    // The offset is added to the UTC time before the date is taken: with 9 hours, 16:00 UTC
    // becomes 01:00 and so gives the next day's date.
    return utc.addSecs(qint64(settings.fallbackOffsetHours) * 3600).date();
}

bool SignupChecks::isEmailAddress(const QString &email)
{
    static const QRegularExpression form(QStringLiteral("^[^@\\s]+@[^@\\s.]+(\\.[^@\\s.]+)+$"));
    return email.size() <= kMaxEmailLength && form.match(email).hasMatch();
}

int SignupChecks::check(
    const QJsonObject &data, const Settings &settings, qint64 nowMicroseconds, Account *account, QString *message)
{
    // A missing or non-text address reads as an empty string, which the form check refuses.
    // Normalizing comes first, so the text that is checked is the text that is kept.
    const QString email = AccountStore::normalizeEmail(data.value(QStringLiteral("email")).toString());
    if (!isEmailAddress(email)) {
        *message = QStringLiteral("Email address is badly formatted");
        return kInvalidArgument;
    }
    const QString password = data.value(QStringLiteral("password")).toString();
    // The size counts UTF-16 code units, so a character outside the basic plane counts as two. The
    // password is taken as given, without trimming.
    if (password.size() < kMinPasswordLength) {
        *message = QStringLiteral("Password must be at least 8 characters long");
        return kInvalidArgument;
    }
    if (password.size() > kMaxPasswordLength) {
        *message = QStringLiteral("Password is too long");
        return kInvalidArgument;
    }
    QCborMap profile;
    for (const char *field : kProfileFields) {
        const QJsonValue value = data.value(QLatin1String(field));
        // Absent and null both mean not given and leave no key in the profile; an empty string is
        // kept as a value.
        if (value.isUndefined() || value.isNull())
            continue;
        if (!value.isString() || value.toString().size() > kMaxProfileFieldLength) {
            *message = QStringLiteral("The account details are too long or not text");
            return kInvalidArgument;
        }
        profile.insert(QLatin1String(field), value.toString());
    }
    // The token only shows the request comes from our client; it is no secret and proves nothing else.
    const QString token = data.value(QStringLiteral("client_token")).toString();
    const QDate today = zoneDate(settings, nowMicroseconds);
    bool known = false;
    // Yesterday, today and tomorrow are accepted, so a client whose date is one day off still
    // matches. If today is the 10th, tokens for the 9th, 10th and 11th pass.
    for (int days = -1; days <= 1; ++days)
        known = known || sameText(token, clientToken(settings.word, today.addDays(days)));
    // Without a configured word the token would be a hash of the date alone, which anyone can
    // compute, so every sign-up is then refused.
    if (settings.word.isEmpty() || !known) {
        *message = QStringLiteral("This client is not allowed to create accounts");
        return kPermissionDenied;
    }
    // Filled in only after every check has passed, so a refusal leaves the caller's account
    // untouched.
    account->email = email;
    account->password = password;
    account->profile = profile;
    return kOk;
}

} // namespace lmcloud
