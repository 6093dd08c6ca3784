// Account creation through the back-end's "lmx-signup".

#include "shell/LMSessionController.h"

#include "cloudclient/firebase/App.h"
#include "cloudclient/firebase/functions/Functions.h"
#include "platform/LMContextGuard.h"
#include "platform/LMPlatform.h"

#include <QCryptographicHash>
#include <QJsonObject>
#include <QThread>
#include <QTimeZone>

#include <map>

namespace {

const char *const signupFunction = "lmx-signup";

// A function rather than a constant, so the text is translated at each use, with the translators
// installed by then.
QString signupFallbackMessage()
{
    return LMSessionController::tr("Unable to create account. Please try again.");
}

} // namespace

// The result depends on the calendar date in the zone, not on the time of day, so it stays the
// same until midnight there.
QString LMSessionController::makeClientToken(
    const QString &word, const QString &zone, int fallbackOffsetHours, const QDateTime &utc)
{
    const QTimeZone timeZone(zone.toUtf8());
    const QDateTime moment = utc.toUTC();
    // An unknown zone id gives an invalid QTimeZone, and the date then comes from shifting UTC.
    // With an offset of 3, 22:30 UTC on the 10th becomes 01:30 on the 11th, so the 11th is hashed.
    // The fixed offset knows no daylight saving time, so near midnight it can give another day
    // than the zone would.
    const QDate date = timeZone.isValid() ? moment.toTimeZone(timeZone).date()
                                          : moment.addSecs(qint64(fallbackOffsetHours) * 3600).date();
    // Word and date are joined without a separator and hashed as UTF-8; a change to either, or to
    // the date format, changes the whole token.
    const QByteArray text = (word + date.toString(QStringLiteral("yyyy-MM-dd"))).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
}

// Every outcome goes through finishSignUp, which ends the form's request as well as reporting the
// result.
void LMSessionController::signup(const QString &username, const QString &password, const QString &firstName,
    const QString &lastName, const QString &country, const QString &phoneNumber)
{
    Q_ASSERT(thread() == QThread::currentThread());
    firebase::App *app = firebase::App::GetInstance();
    firebase::functions::Functions *functions = app ? firebase::functions::Functions::GetInstance(app) : nullptr;
    if (!functions) {
        // Reported before signup returns, unlike the back-end's answer, which is always queued; a
        // caller must have its own state set before calling.
        finishSignUp(false, signupFallbackMessage());
        return;
    }
    m_signupCallable = functions->GetHttpsCallable(signupFunction);

    // The word, the zone and its fallback offset are the back-end's settings, shared through the
    // configuration; the token only tells the back-end which client is asking.
    const QJsonObject settings = app->options().backend_settings();
    const QString clientToken = makeClientToken(settings.value(QStringLiteral("signup_word")).toString(),
        settings.value(QStringLiteral("signup_zone")).toString(),
        settings.value(QStringLiteral("signup_zone_offset_hours")).toInt(), QDateTime::currentDateTimeUtc());
    const QVariantMap client = sessionClientInfo();
    LMPlatform *platform = LMPlatform::instance();
    // The keys are the names the request carries, and every value goes out as a string. The
    // username is sent as "email" just as it was passed in; nothing is trimmed or checked here.
    const std::pair<const char *, QString> fields[] = {
        { "email", username },
        { "password", password },
        { "first_name", firstName },
        { "last_name", lastName },
        { "country", country },
        { "phone_number", phoneNumber },
        { "client_token", clientToken },
        { "device_id", client.value(QStringLiteral("device_id")).toString() },
        { "device_name", platform->deviceName() },
        { "device_model", platform->deviceModel() },
        { "platform", client.value(QStringLiteral("platform")).toString() },
        { "os_version", client.value(QStringLiteral("os_version")).toString() },
    };
    std::map<firebase::Variant, firebase::Variant> request;
    for (const auto &[key, value] : fields)
        request.emplace(firebase::Variant(key), firebase::Variant(value.toStdString()));

    // The request may outlast the controller; the guard drops the posted result if it does.
    const LMContextGuard guard(this);
    m_signupCallable.Call(firebase::Variant(std::move(request)))
        .OnCompletion([guard, this](const firebase::Future<firebase::functions::HttpsCallableResult> &result) {
            const int code = result.error();
            const QString message = QString::fromUtf8(result.error_message());
            guard.post(
                [this, code, message] {
                    // The condition groups as (code == 0 or message not empty). A failure with a
                    // text shows that text, and a failure without one shows the general message,
                    // so a failed sign-up never reports an empty reason.
                    finishSignUp(code == 0, code == 0 || !message.isEmpty() ? message : signupFallbackMessage());
                },
                LMContextGuard::Delivery::Queued);
        });
}
