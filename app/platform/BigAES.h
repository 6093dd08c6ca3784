#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>

// AES (FIPS-197) in CBC mode with PKCS#7 padding on 16-byte blocks, for data kept on disk. The cipher
// envelope is the 16-byte IV followed by the ciphertext and nothing else: no length, no version, no
// authentication tag, so a wrong key or damaged data deciphers to garbage without an error.
// Data is processed in segments of SegmentSize bytes, each an independent CBC run from the same IV; up
// to SegmentSize padded bytes the result is plain AES-CBC.
// No state: every buffer lives inside one call, so any number of threads may use it at once. Failures
// write one debug message and give an empty array; nothing throws.
class BigAES
{
public:
    static constexpr int BlockSize = 16;
    static constexpr int SegmentSize = 500000;
    // 240 bytes of round keys (15 rounds of AES-256) followed by the round count, 0 when no key is set.
    static constexpr int ScheduleSize = 241;

    BigAES() = default;

    // Key: 16, 24 or 32 bytes, used as they are. The two-argument form makes a new random IV each call.
    static QByteArray Encrypt(QByteArray data, QByteArray key);
    static QByteArray Encrypt(QByteArray data, QByteArray key, QByteArray iv);
    // The two-argument form takes the envelope; the three-argument form the ciphertext without its IV.
    static QByteArray Decrypt(QByteArray data, QByteArray key);
    static QByteArray Decrypt(QByteArray data, QByteArray key, QByteArray iv);

    // PKCS#7: 1 to 16 bytes, each holding the count; a whole block when the length is already a multiple.
    static QByteArray Pad(QByteArray data);
    // Lenient: reads the last byte v as signed and removes the trailing run of bytes equal to v, at most
    // v of them; v of 0 or below removes nothing. Padding that does not match is never an error.
    static QByteArray Unpad(QByteArray data);

    // Fills the schedule; 0, or 255 (and a round count of 0) when keyBits is not 128, 192 or 256.
    static uint8_t ExpandKey(const uint8_t *key, int keyBits, uint8_t *schedule);
    // One block; in and out may be the same buffer. 0, or 255 when the schedule holds no key.
    static uint8_t EncryptBlock(const uint8_t *in, uint8_t *out, const uint8_t *schedule);
    static uint8_t DecryptBlock(const uint8_t *in, uint8_t *out, const uint8_t *schedule);
    // CBC over a whole buffer, in place, continuing from chain, which ends holding the last ciphertext
    // block. 1 when the length is not a multiple of 16 or a block fails, else 0.
    static int EncryptCBC(uint8_t *data, std::size_t length, uint8_t *chain, const uint8_t *schedule);
    static int DecryptCBC(uint8_t *data, std::size_t length, uint8_t *chain, const uint8_t *schedule);

private:
    // Runs each segment of data through CBC from the IV; empty when a segment fails.
    static QByteArray processSegments(
        const QByteArray &data, const QByteArray &key, const QByteArray &iv, bool encrypt);
};
