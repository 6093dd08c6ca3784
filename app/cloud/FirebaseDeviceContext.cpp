/*
 * Resolves one device's view of the cloud. The Firestore, Storage and user lookups all go through
 * cloudApp(), so a named app wins over the default one and a missing app becomes a null client or
 * an empty user id. Nothing looked up here is stored, so each call sees the app as it is then.
 */
#include "cloud/FirebaseDeviceContext.h"

#include "case/LMGalleryRoot.h"
#include "cloudclient/firebase/App.h"
#include "cloudclient/firebase/auth/Auth.h"
#include "cloudclient/firebase/firestore/Firestore.h"
#include "cloudclient/firebase/storage/Storage.h"
#include "platform/LMPlatform.h"

#include <QSysInfo>

FirebaseDeviceContext FirebaseDeviceContext::current()
{
    FirebaseDeviceContext device;
    device.galleryRoot = LMGalleryRoot::path();
    LMPlatform *platform = LMPlatform::instance();
    device.deviceName = platform ? platform->deviceName() : QSysInfo::machineHostName();
    return device;
}

firebase::App *FirebaseDeviceContext::cloudApp() const
{
    return app ? app : firebase::App::GetInstance();
}

firebase::firestore::Firestore *FirebaseDeviceContext::firestore() const
{
    firebase::App *cloud = cloudApp();
    return cloud ? firebase::firestore::Firestore::GetInstance(cloud) : nullptr;
}

firebase::storage::Storage *FirebaseDeviceContext::storage() const
{
    firebase::App *cloud = cloudApp();
    return cloud ? firebase::storage::Storage::GetInstance(cloud) : nullptr;
}

QString FirebaseDeviceContext::signedInUserId() const
{
    firebase::App *cloud = cloudApp();
    firebase::auth::Auth *auth = cloud ? firebase::auth::Auth::GetAuth(cloud) : nullptr;
    if (!auth)
        return {};
    const firebase::auth::User user = auth->current_user();
    return user.is_valid() ? QString::fromStdString(user.uid()) : QString();
}

qint64 FirebaseDeviceContext::nowMs() const
{
    // The clock counts in microseconds; the integer division drops the rest, so 1500999 gives 1500
    // ms.
    return (clock ? clock() : lmcloud::systemMicroseconds()) / 1000;
}
