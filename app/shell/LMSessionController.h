#pragma once

#include "cloud/client/firebase/Variant.h"

#include <QOperatingSystemVersion>
#include <QString>
#include <QVariantMap>

// The signed-in session, and the description of this client that goes with its activity records and
// with the cloud gallery's callable calls.
class LMSessionController
{
public:
    // The first controller made becomes the process-wide one until it is destroyed.
    LMSessionController();
    ~LMSessionController();
    LMSessionController(const LMSessionController &) = delete;
    LMSessionController &operator=(const LMSessionController &) = delete;

    // The process-wide controller; null before it exists and after it has gone.
    static LMSessionController *instance();
    // The signed-in user's id (signedInUserId).
    QString userId() const;
    // The id of the user signed in to the default cloud app; empty when nobody is signed in or the
    // app does not exist.
    static QString signedInUserId();

    // "platform" ("Mac"), "os_version" (osVersionString), "app_version" (the application version text)
    // and "device_id" (the platform's device identifier); built afresh on each call.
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
