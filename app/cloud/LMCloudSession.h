#pragma once

#include "cloudclient/firebase/Variant.h"

#include <QOperatingSystemVersion>
#include <QString>
#include <QVariantMap>

// The signed-in session as the cloud library sees it. The session itself lives in the application shell,
// above this library: its controller implements this interface and makes itself the current session while
// it lives. The description of this client that travels with callable calls and activity records needs
// no session and is built here.
//
// current() and setCurrent() belong to the GUI thread; the client description may be built on any thread.
class LMCloudSession
{
public:
    virtual ~LMCloudSession();

    // The session the cloud code asks; null while there is none.
    static LMCloudSession *current();
    // Makes `session` the current one (null: none).
    static void setCurrent(LMCloudSession *session);

    // The signed-in user's id; empty when nobody is signed in.
    virtual QString userId() const = 0;
    // The user id of the current session; empty without one or when nobody is signed in.
    static QString currentUserId();
    // Writes an event of the session to the back-end's activity log: sent and forgotten, never blocking
    // or failing the operation it describes; nothing is written while nobody is signed in.
    virtual void recordActivity(const QString &event, const QVariantMap &details, bool success) = 0;

    // The id of the user signed in to the default cloud app; empty when nobody is signed in or the app
    // does not exist.
    static QString signedInUserId();

    // The one description of this client: "platform" (the platform's system name, "Linux" here),
    // "os_version" (osVersionString), "app_version" (the application version text) and "device_id" (the
    // platform's device identifier); built afresh on each call.
    static QVariantMap sessionClientInfo();
    // sessionClientInfo as a map of the cloud client's variant type, converted by clientInfoFields.
    static firebase::Variant sessionClientInfoFields();
    // The running system's version as dotted numbers, for example "15.7.1".
    static QString osVersionString();

    // A map for callable calls: UTF-8 keys; a bool stays a boolean, the integer types become 64-bit
    // integers, double and float a double, and any other value (an invalid one too) its text in UTF-8.
    static firebase::Variant clientInfoFields(const QVariantMap &info);
    // The major number, then the minor and micro numbers while they are not negative, joined with ".".
    // A system that reports no major number (Qt knows the version numbers of Apple, Windows and Android
    // systems only) gives the product version instead.
    static QString osVersionString(const QOperatingSystemVersion &version);
};
