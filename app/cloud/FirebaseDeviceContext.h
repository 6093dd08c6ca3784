#pragma once

#include "protocol/Clock.h"

#include <QString>

namespace firebase {
class App;
namespace firestore {
class Firestore;
}
namespace storage {
class Storage;
}
} // namespace firebase

// The device a cloud case object works for: the cloud app it talks through, the gallery folder that
// holds its case folders and sync markers, and the name its conflict copies carry. current() is this
// process's own device: the default cloud app (looked up at each use, so an app that goes leaves null
// behind), the signed-in user's gallery and the machine's name. Tests run several devices in one
// process, each with a named app and a gallery of its own.
struct FirebaseDeviceContext
{
    firebase::App *app = nullptr; // null: the default app at each use
    QString galleryRoot;
    QString deviceName;
    // This device's wall clock (what its change records, claims and sends are dated with); empty: the
    // system's. Nothing compares it with another device's clock.
    lmcloud::Clock clock;

    static FirebaseDeviceContext current();

    firebase::App *cloudApp() const;
    // Null without an app or when its back-end could not be opened.
    firebase::firestore::Firestore *firestore() const;
    firebase::storage::Storage *storage() const;
    // The app's signed-in user; empty when nobody is signed in or there is no app.
    QString signedInUserId() const;
    // Milliseconds since 1970 by this device's clock.
    qint64 nowMs() const;
};
