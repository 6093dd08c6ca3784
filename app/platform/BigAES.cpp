/*
 * Implements AES for keys of 128, 192 and 256 bits on tables computed at compile time, with CBC
 * chaining and padding on top. Encrypt pads the data once, enciphers it segment by segment and
 * puts the IV in front; the two-argument Decrypt takes the IV from there and reverses the steps.
 * Each segment starts its chain from the same IV, so SegmentSize is part of the data format and
 * must be a multiple of BlockSize. ExpandKey has to fill a schedule before the block functions use
 * it, as they read the round count from its last byte.
 */
#include "platform/BigAES.h"

#include <QDebug>
#include <QUuid>

#include <array>
#include <cstring>
#include <vector>

namespace {

using Table = std::array<uint8_t, 256>;

// Arithmetic in GF(2^8) with the AES polynomial x^8 + x^4 + x^3 + x + 1.
constexpr uint8_t xtime(uint8_t x)
{
    // Multiplies by x. A bit shifted out of the byte is folded back with 0x1b: 0x57 gives 0xae,
    // while 0x80 gives 0x1b.
    return uint8_t((x << 1) ^ ((x & 0x80) ? 0x1b : 0));
}

constexpr uint8_t multiply(uint8_t a, uint8_t b)
{
    uint8_t product = 0;
    // Adds up a times each set bit of b, doubling a per step: 0x57 times 3 is 0x57 ^ 0xae = 0xf9.
    while (b) {
        if (b & 1)
            product ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return product;
}

// a^254, the multiplicative inverse; 0 maps to 0.
constexpr uint8_t inverse(uint8_t a)
{
    uint8_t result = 1;
    uint8_t base = a;
    // Square and multiply: 254 is 2 + 4 + 8 + 16 + 32 + 64 + 128, so the result collects those
    // seven powers of a.
    for (int exponent = 254; exponent; exponent >>= 1) {
        if (exponent & 1)
            result = multiply(result, base);
        base = multiply(base, base);
    }
    return a ? result : 0;
}

constexpr uint8_t rotateLeft(uint8_t x, int n)
{
    return uint8_t((x << n) | (x >> (8 - n)));
}

constexpr Table makeSbox()
{
    Table table {};
    for (int i = 0; i < 256; ++i) {
        const uint8_t b = inverse(uint8_t(i));
        // The affine step of the AES S-box. Input 0 gives 0x63; input 1, its own inverse, gives
        // 0x1f ^ 0x63 = 0x7c.
        table[i] = uint8_t(b ^ rotateLeft(b, 1) ^ rotateLeft(b, 2) ^ rotateLeft(b, 3) ^ rotateLeft(b, 4) ^ 0x63);
    }
    return table;
}

constexpr Table sbox = makeSbox();

// The S-box is a permutation, so this fills every slot exactly once.
constexpr Table makeInverseSbox()
{
    Table table {};
    for (int i = 0; i < 256; ++i)
        table[sbox[i]] = uint8_t(i);
    return table;
}

constexpr Table inverseSbox = makeInverseSbox();

// Joins the S-box with one MixColumns factor, so that an encryption round needs a single lookup
// per term.
constexpr Table makeSboxTimes(uint8_t factor)
{
    Table table {};
    for (int i = 0; i < 256; ++i)
        table[i] = multiply(sbox[i], factor);
    return table;
}

// Without the S-box: decryption adds the round key between the inverse S-box and the inverse
// MixColumns, so the two cannot share a table here.
constexpr Table makeTimes(uint8_t factor)
{
    Table table {};
    for (int i = 0; i < 256; ++i)
        table[i] = multiply(uint8_t(i), factor);
    return table;
}

constexpr Table sboxTimes2 = makeSboxTimes(2);
constexpr Table sboxTimes3 = makeSboxTimes(3);
constexpr Table times9 = makeTimes(9);
constexpr Table times11 = makeTimes(11);
constexpr Table times13 = makeTimes(13);
constexpr Table times14 = makeTimes(14);

// Stops the build when a change to the field arithmetic breaks the tables; the values are known
// entries of the AES S-box.
static_assert(sbox[0x00] == 0x63 && sbox[0x53] == 0xed && inverseSbox[0x63] == 0x00);

// The round count lies behind the round keys. The longest key needs 15 round keys of 16 bytes, so
// ScheduleSize must be greater than 240.
constexpr int RoundCountOffset = BigAES::ScheduleSize - 1;

void addRoundKey(uint8_t *state, const uint8_t *roundKey)
{
    for (int i = 0; i < BigAES::BlockSize; ++i)
        state[i] ^= roundKey[i];
}

void xorBlock(uint8_t *target, const uint8_t *other)
{
    for (int i = 0; i < BigAES::BlockSize; ++i)
        target[i] ^= other[i];
}

// The state is column by column: byte 4 * c + r is row r of column c.
uint8_t at(const uint8_t *state, int column, int row)
{
    // Adding 4 keeps the remainder from going negative when decryption passes c - r: column -3
    // becomes 1, just as column 6 becomes 2.
    return state[4 * ((column + 4) % 4) + row];
}

bool isValidKeySize(qsizetype size)
{
    return size == 16 || size == 24 || size == 32;
}

} // namespace

uint8_t BigAES::ExpandKey(const uint8_t *key, int keyBits, uint8_t *schedule)
{
    if (keyBits != 128 && keyBits != 192 && keyBits != 256) {
        // A round count of 0 marks the schedule as unusable; EncryptBlock and DecryptBlock then
        // return 255.
        schedule[RoundCountOffset] = 0;
        return 255;
    }
    const int keyWords = keyBits / 32;
    // 4, 6 or 8 key words give 10, 12 or 14 rounds, and with one more round key than rounds 44, 52
    // or 60 schedule words.
    const int rounds = keyWords + 6;
    const int totalWords = 4 * (rounds + 1);
    std::memcpy(schedule, key, std::size_t(4 * keyWords));
    uint8_t roundConstant = 1;
    for (int i = keyWords; i < totalWords; ++i) {
        uint8_t word[4];
        std::memcpy(word, schedule + 4 * (i - 1), 4);
        if (i % keyWords == 0) {
            // The word is rotated by one byte in place, so byte 0 has to be saved before it is
            // overwritten.
            const uint8_t first = word[0];
            word[0] = uint8_t(sbox[word[1]] ^ roundConstant);
            word[1] = sbox[word[2]];
            word[2] = sbox[word[3]];
            word[3] = sbox[first];
            // Doubles in the field, not as an integer: after 0x80 comes 0x1b, then 0x36, the tenth
            // and last constant a 128-bit key uses.
            roundConstant = xtime(roundConstant);
        } else if (keyWords > 6 && i % keyWords == 4) {
            // Only 256-bit keys take this extra substitution, halfway between two rotated words.
            for (uint8_t &byte : word)
                byte = sbox[byte];
        }
        for (int b = 0; b < 4; ++b)
            schedule[4 * i + b] = uint8_t(schedule[4 * (i - keyWords) + b] ^ word[b]);
    }
    schedule[RoundCountOffset] = uint8_t(rounds);
    return 0;
}

uint8_t BigAES::EncryptBlock(const uint8_t *in, uint8_t *out, const uint8_t *schedule)
{
    const int rounds = schedule[RoundCountOffset];
    if (rounds == 0)
        return 255;
    uint8_t state[BlockSize];
    std::memcpy(state, in, BlockSize);
    addRoundKey(state, schedule);
    uint8_t next[BlockSize];
    for (int round = 1; round < rounds; ++round) {
        // SubBytes, ShiftRows and MixColumns in one pass.
        for (int c = 0; c < 4; ++c) {
            // ShiftRows is done by the choice of column: row r of the new column c comes from
            // column c + r of the old state.
            const uint8_t s0 = at(state, c, 0);
            const uint8_t s1 = at(state, c + 1, 1);
            const uint8_t s2 = at(state, c + 2, 2);
            const uint8_t s3 = at(state, c + 3, 3);
            next[4 * c + 0] = uint8_t(sboxTimes2[s0] ^ sboxTimes3[s1] ^ sbox[s2] ^ sbox[s3]);
            next[4 * c + 1] = uint8_t(sbox[s0] ^ sboxTimes2[s1] ^ sboxTimes3[s2] ^ sbox[s3]);
            next[4 * c + 2] = uint8_t(sbox[s0] ^ sbox[s1] ^ sboxTimes2[s2] ^ sboxTimes3[s3]);
            next[4 * c + 3] = uint8_t(sboxTimes3[s0] ^ sbox[s1] ^ sbox[s2] ^ sboxTimes2[s3]);
        }
        addRoundKey(next, schedule + BlockSize * round);
        std::memcpy(state, next, BlockSize);
    }
    // The last round has no MixColumns, hence the plain S-box.
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r)
            next[4 * c + r] = sbox[at(state, c + r, r)];
    }
    addRoundKey(next, schedule + BlockSize * rounds);
    // out is written only at the end, so in and out may be the same buffer, as EncryptCBC() needs.
    std::memcpy(out, next, BlockSize);
    return 0;
}

uint8_t BigAES::DecryptBlock(const uint8_t *in, uint8_t *out, const uint8_t *schedule)
{
    const int rounds = schedule[RoundCountOffset];
    if (rounds == 0)
        return 255;
    uint8_t state[BlockSize];
    std::memcpy(state, in, BlockSize);
    // The round keys are used in reverse, from the last one down to the first.
    addRoundKey(state, schedule + BlockSize * rounds);
    uint8_t next[BlockSize];
    const auto inverseShiftAndSub = [&] {
        for (int c = 0; c < 4; ++c) {
            for (int r = 0; r < 4; ++r)
                next[4 * c + r] = inverseSbox[at(state, c - r, r)];
        }
        std::memcpy(state, next, BlockSize);
    };
    inverseShiftAndSub();
    for (int round = rounds - 1; round >= 1; --round) {
        addRoundKey(state, schedule + BlockSize * round);
        for (int c = 0; c < 4; ++c) {
            // The four bytes are copied first because the column is overwritten in place while
            // each result needs all of them.
            const uint8_t a0 = state[4 * c + 0];
            const uint8_t a1 = state[4 * c + 1];
            const uint8_t a2 = state[4 * c + 2];
            const uint8_t a3 = state[4 * c + 3];
            state[4 * c + 0] = uint8_t(times14[a0] ^ times11[a1] ^ times13[a2] ^ times9[a3]);
            state[4 * c + 1] = uint8_t(times9[a0] ^ times14[a1] ^ times11[a2] ^ times13[a3]);
            state[4 * c + 2] = uint8_t(times13[a0] ^ times9[a1] ^ times14[a2] ^ times11[a3]);
            state[4 * c + 3] = uint8_t(times11[a0] ^ times13[a1] ^ times9[a2] ^ times14[a3]);
        }
        inverseShiftAndSub();
    }
    addRoundKey(state, schedule);
    std::memcpy(out, state, BlockSize);
    return 0;
}

int BigAES::EncryptCBC(uint8_t *data, std::size_t length, uint8_t *chain, const uint8_t *schedule)
{
    if (length % BlockSize != 0)
        return 1;
    for (std::size_t offset = 0; offset < length; offset += BlockSize) {
        // chain takes in the plaintext block, is enciphered in place and is then both the output
        // and the chain value for the next block.
        xorBlock(chain, data + offset);
        if (EncryptBlock(chain, chain, schedule) != 0)
            return 1;
        std::memcpy(data + offset, chain, BlockSize);
    }
    return 0;
}

int BigAES::DecryptCBC(uint8_t *data, std::size_t length, uint8_t *chain, const uint8_t *schedule)
{
    if (length % BlockSize != 0)
        return 1;
    uint8_t cipherBlock[BlockSize];
    for (std::size_t offset = 0; offset < length; offset += BlockSize) {
        // The ciphertext is needed again as the next chain value, but the plaintext overwrites it
        // in data.
        std::memcpy(cipherBlock, data + offset, BlockSize);
        if (DecryptBlock(cipherBlock, data + offset, schedule) != 0)
            return 1;
        xorBlock(data + offset, chain);
        std::memcpy(chain, cipherBlock, BlockSize);
    }
    return 0;
}

QByteArray BigAES::Pad(QByteArray data)
{
    // Between 1 and 16, never 0: 13 bytes get three bytes of value 3, and 16 bytes get a whole
    // block of value 16. Unpad() can therefore count on a padding byte at the end.
    const int padding = BlockSize - int(data.size() % BlockSize);
    data.append(padding, char(padding));
    return data;
}

QByteArray BigAES::Unpad(QByteArray data)
{
    // A failed processSegments() arrives here as an empty array, on which back() must not be
    // called.
    if (data.isEmpty())
        return data;
    // The last byte tells how many bytes to drop: a tail of 3, 3, 3 loses all three. A value of
    // zero or below removes nothing.
    const auto value = static_cast<signed char>(data.back());
    for (int i = 0; i < value && !data.isEmpty() && data.back() == value; ++i)
        data.chop(1);
    return data;
}

QByteArray BigAES::processSegments(const QByteArray &data, const QByteArray &key, const QByteArray &iv, bool encrypt)
{
    QByteArray result;
    result.reserve(data.size());
    for (qsizetype offset = 0; offset < data.size(); offset += SegmentSize) {
        // Fresh buffers per segment keep the working set bounded by the segment size.
        const qsizetype length = std::min<qsizetype>(SegmentSize, data.size() - offset);
        std::vector<uint8_t> schedule(ScheduleSize);
        // A copy for each segment, because the CBC functions overwrite the chain.
        std::vector<uint8_t> chain(iv.begin(), iv.end());
        std::vector<uint8_t> segment(data.begin() + offset, data.begin() + offset + length);
        // The result can be ignored: callers have checked the key size, and a wrong one would
        // leave a round count of 0, which makes the CBC call fail.
        ExpandKey(reinterpret_cast<const uint8_t *>(key.constData()), int(key.size() * 8), schedule.data());
        const int status = encrypt ? EncryptCBC(segment.data(), segment.size(), chain.data(), schedule.data())
                                   : DecryptCBC(segment.data(), segment.size(), chain.data(), schedule.data());
        // One failing segment discards the finished ones too, so callers get the whole result or
        // an empty array.
        if (status != 0)
            return {};
        result.append(reinterpret_cast<const char *>(segment.data()), qsizetype(segment.size()));
    }
    return result;
}

QByteArray BigAES::Encrypt(QByteArray data, QByteArray key)
{
    if (data.isEmpty()) {
        qDebug("BigAES::Encrypt(..): cannot encrypt empty input");
        return {};
    }
    // toRfc4122() gives 16 bytes, the length the other overload demands of an IV.
    return Encrypt(std::move(data), std::move(key), QUuid::createUuid().toRfc4122());
}

QByteArray BigAES::Encrypt(QByteArray data, QByteArray key, QByteArray iv)
{
    if (data.isEmpty()) {
        qDebug("BigAES::Encrypt(...): cannot encrypt empty input");
        return {};
    }
    data = Pad(std::move(data));
    if (!isValidKeySize(key.size())) {
        qDebug("BigAES::Encrypt(): INVALID KEYSIZE");
        return {};
    }
    if (iv.size() != BlockSize) {
        qDebug("BigAES::Encrypt(): INVALID IVSIZE");
        return {};
    }
    const QByteArray ciphertext = processSegments(data, key, iv, true);
    if (ciphertext.isEmpty())
        return {};
    // For 20 bytes of input this returns 48: the IV of 16 and the data padded to 32.
    return iv + ciphertext;
}

QByteArray BigAES::Decrypt(QByteArray data, QByteArray key)
{
    if (data.isEmpty()) {
        qDebug("BigAES::Decrypt(..): cannot decrypt empty input");
        return {};
    }
    // Input of at most 16 bytes leaves nothing after the IV, and the other overload refuses it as
    // empty.
    const QByteArray iv = data.left(BlockSize);
    return Decrypt(data.mid(BlockSize), std::move(key), iv);
}

// Here data is the ciphertext alone. The result of either Encrypt() still carries its IV in front,
// which must be cut off before this overload is used.
QByteArray BigAES::Decrypt(QByteArray data, QByteArray key, QByteArray iv)
{
    if (data.isEmpty()) {
        qDebug("BigAES::Decrypt(...): cannot decrypt empty input");
        return {};
    }
    if (!isValidKeySize(key.size())) {
        qDebug("BigAES::Decrypt(): INVALID KEYSIZE");
        return {};
    }
    if (iv.size() != BlockSize) {
        qDebug("BigAES::Decrypt(): INVALID IVSIZE");
        return {};
    }
    // A partial last block means the data was not made by Encrypt: deciphering the whole segments
    // before it would hand back a truncated plaintext that looks valid.
    if (data.size() % BlockSize != 0) {
        qDebug("BigAES::Decrypt(): INVALID DATASIZE");
        return {};
    }
    return Unpad(processSegments(data, key, iv, false));
}
