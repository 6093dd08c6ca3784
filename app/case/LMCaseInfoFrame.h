#pragma once

#include <QByteArray>

class QIODevice;

// The frame of "caseInfo.dat", shared by the local case store and the cloud case provider: the magic
// 0xA0B0C0D0, the format mark 200 and the envelope's length n (each 32 bits, big endian, as a
// QDataStream of the Qt 5.6 format writes them), then n bytes of the BigAES envelope of the case
// information JSON, enciphered with the case-store key.
class LMCaseInfoFrame
{
public:
    // The file's bytes; empty when the JSON cannot be enciphered.
    static QByteArray encode(const QByteArray &json);
    // Reads a frame from the device's position. False when it is not a whole frame: another magic, or a
    // length that is negative, no multiple of 16 or longer than what follows.
    static bool decode(QIODevice &device, QByteArray *json);
};
