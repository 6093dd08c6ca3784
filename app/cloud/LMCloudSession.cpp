/*
 * Keeps one process-wide pointer to the current session and answers user id questions either
 * through that session or directly from the default cloud app. It also builds the client
 * description in two steps: a plain Qt map first, then the same entries converted to the cloud
 * client's variant type.
 */
#include "cloud/LMCloudSession.h"

#include "cloudclient/firebase/App.h"
#include "cloudclient/firebase/auth/Auth.h"
#include "platform/LMPlatform.h"

#include <QCoreApplication>
#include <QStringList>
#include <QSysInfo>

#include <map>

namespace {

LMCloudSession *s_current = nullptr; // GUI thread only

} // namespace

LMCloudSession::~LMCloudSession()
{
    // A session that has already been replaced leaves the pointer alone, so its late destruction
    // does not unset its successor.
    if (s_current == this)
        s_current = nullptr;
}

LMCloudSession *LMCloudSession::current()
{
    return s_current;
}

QString LMCloudSession::currentUserId()
{
    const LMCloudSession *session = current();
    return session ? session->userId() : QString();
}

void LMCloudSession::setCurrent(LMCloudSession *session)
{
    s_current = session;
}

QString LMCloudSession::signedInUserId()
{
    firebase::App *app = firebase::App::GetInstance();
    // Auth is asked for only once the app is known to exist; a missing app and a missing auth
    // object both end in the empty id below.
    firebase::auth::Auth *auth = app ? firebase::auth::Auth::GetAuth(app) : nullptr;
    if (!auth)
        return {};
    const firebase::auth::User user = auth->current_user();
    return user.is_valid() ? QString::fromStdString(user.uid()) : QString();
}

QVariantMap LMCloudSession::sessionClientInfo()
{
    return {
        { QStringLiteral("platform"), LMPlatform::instance()->osName() },
        { QStringLiteral("os_version"), osVersionString() },
        { QStringLiteral("app_version"), QCoreApplication::applicationVersion() },
        { QStringLiteral("device_id"), LMPlatform::instance()->deviceIdentifier() },
    };
}

firebase::Variant LMCloudSession::sessionClientInfoFields()
{
    return clientInfoFields(sessionClientInfo());
}

QString LMCloudSession::osVersionString()
{
    return osVersionString(QOperatingSystemVersion::current());
}

firebase::Variant LMCloudSession::clientInfoFields(const QVariantMap &info)
{
    std::map<firebase::Variant, firebase::Variant> fields;
    for (auto it = info.cbegin(); it != info.cend(); ++it) {
        const QVariant &value = it.value();
        firebase::Variant field;
        // The stored type decides, not what the value could convert to: the text "1" stays text,
        // while the int 1 becomes a 64-bit integer.
        switch (value.typeId()) {
        case QMetaType::Bool:
            field = firebase::Variant(value.toBool());
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            field = firebase::Variant(int64_t(value.toLongLong()));
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            field = firebase::Variant(value.toDouble());
            break;
        default:
            field = firebase::Variant(value.toString().toStdString());
            break;
        }
        fields.emplace(firebase::Variant(it.key().toStdString()), std::move(field));
    }
    return firebase::Variant(std::move(fields));
}

QString LMCloudSession::osVersionString(const QOperatingSystemVersion &version)
{
    // A negative major number means Qt does not know the version, so there are no numbers to join.
    if (version.majorVersion() < 0)
        return QSysInfo::productVersion();
    QStringList parts { QString::number(version.majorVersion()) };
    // Zero is a real minor number and is kept: 14, 0 and -1 give "14.0".
    if (version.minorVersion() >= 0)
        parts.append(QString::number(version.minorVersion()));
    if (version.microVersion() >= 0)
        parts.append(QString::number(version.microVersion()));
    return parts.join(QLatin1Char('.'));
}
