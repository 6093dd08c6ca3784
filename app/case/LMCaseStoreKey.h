#pragma once

#include <QByteArray>

// The cipher key of case information kept on disk: the Latin-1 bytes of the build's 32-character key
// text, so the cipher runs as AES-256. Never log it.
QByteArray caseStoreKey();
