#pragma once

#include <QByteArray>
#include <QString>

// The cipher key of case information kept on disk: the Latin-1 bytes of a text of 32 lower-case letters
// and digits, so the cipher runs as AES-256. Never log it.
//
// A deployment's build carries its key (the CMake setting LUMORA_CASE_KEY), the one its users' case
// folders were written with. A build without one uses a key of the user's own: made from the system's
// random source the first time a case is read or written, kept in "caseStore.key" in the application
// data folder (readable and writable by the user alone) and read from there ever after, so every build
// and every run of the program reads the cases written before.
//
// The key is read once per process. Throws LMCaseDataError when the user's key can be neither read nor
// made (a key file that is no key is never replaced: the cases written with it would be lost).
// Threads: any.
QByteArray caseStoreKey();

// True when the build carries the key.
bool caseStoreKeyIsBuiltIn();

// The file of the user's own key in the application data folder.
QString userCaseStoreKeyPath();
