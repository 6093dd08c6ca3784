// A device of the synchronisation simulation in a process of its own: it carries out the simulation's
// commands one at a time (a JSON line in, a JSON line out; SimulatedDevice.cpp has both sides), keeping
// its event loop running in between, and is killed with SIGKILL at any instant.
// Told to change until killed, it makes changes as fast as it can, announcing each one once its local
// write is done ("edit <scene> <token>", "photo <slot> <token> <length> <fill>", "unphoto <slot>"), until
// it is killed. Before it changes a photo slot it says so ("slot <slot> <held>", where <held> is the
// SHA-256 in hex of the photo the slot holds, "-" for none). It never waits for the cloud between changes.
// A rename made here that its provider says was lost meanwhile (the variation deleted elsewhere) is said
// as "lost <scene>".
// Arguments: where the back-end is (BackendPlace::toArgument), gallery root, device name, e-mail,
// password, user id, and how far the device's clock is off (milliseconds).

#include "SimulatedDevice.h"
#include "start/EngineStart.h"

#include <QCoreApplication>
#include <QStandardPaths>

int main(int argc, char **argv)
{
    // Scenes are made and read here as in the program, whose engine registers its parts at start.
    LibVellox::registerEngineParts();
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication application(argc, argv);
    // The simulation's data folder (its case folders' key), as one program's instances share theirs.
    if (const QString parent = qEnvironmentVariable("LUMORA_SYNC_APPLICATION"); !parent.isEmpty())
        QCoreApplication::setApplicationName(parent);
    return syncsim::serveDevice(application.arguments());
}
