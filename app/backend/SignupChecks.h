#pragma once

#include <QCborMap>
#include <QDate>
#include <QJsonObject>
#include <QString>

namespace lmcloud {

// What "lmx-signup" checks before it creates an account. Its messages are shown to the user as
// they stand: a message about the address begins with "Email ", one about the password with
// "Password ".
class SignupChecks
{
public:
    struct Settings
    {
        QString word; // eight upper-case letters, shared with the client
        QString zone; // the zone whose calendar date the client token carries
        int fallbackOffsetHours = 0; // when the system does not know the zone
    };
    struct Account
    {
        QString email; // trimmed, lower case
        QString password;
        QCborMap profile; // the optional text fields that were given (names, country, phone, device)
    };

    static constexpr int kMinPasswordLength = 8;
    static constexpr int kMaxPasswordLength = 1024;
    static constexpr int kMaxEmailLength = 254;
    static constexpr int kMaxProfileFieldLength = 256;

    // kOk with the account read; else kInvalidArgument (form) or kPermissionDenied (client token),
    // with the message.
    static int check(
        const QJsonObject &data, const Settings &settings, qint64 nowMicroseconds, Account *account, QString *message);

    // The client token for a date: SHA-256 of the word followed by the date as "yyyy-MM-dd", in lower-case hex.
    static QString clientToken(const QString &word, const QDate &date);
    // The calendar date in the zone (or at the fixed offset) at the moment.
    static QDate zoneDate(const Settings &settings, qint64 nowMicroseconds);
    static bool isEmailAddress(const QString &email);
};

} // namespace lmcloud
