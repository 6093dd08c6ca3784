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
    enum class Decoded {
        // A whole frame whose envelope deciphers to a JSON object with the case-store key.
        Whole,
        // Not a whole frame: another magic, or a length that is shorter than two blocks, no multiple of 16
        // or longer than what follows.
        NotAFrame,
        // A whole frame of a format after 200: written by a newer version.
        UnknownFormat,
        // A whole frame of a format below 200, which no version wrote: no case file at all.
        NotACaseFile,
        // A whole frame whose envelope does not decipher to a JSON object: enciphered with another key
        // (the cipher cannot tell that from damage).
        OtherKey,
    };

    // The file's bytes; empty when the JSON cannot be enciphered (also when there is no case-store key).
    static QByteArray encode(const QByteArray &json);
    // Reads a frame from the device's position; *json is set only for a whole frame. Throws the
    // LMCaseDataError of caseStoreKey() when there is no key to decipher with.
    static Decoded decode(QIODevice &device, QByteArray *json);
};
