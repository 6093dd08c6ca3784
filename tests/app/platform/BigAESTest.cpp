/*
 * Checks BigAES against OpenSSL, byte for byte, over key sizes, lengths and the boundary between
 * segments. An envelope is the 16-byte IV followed by the ciphertext; Decrypt either takes the IV
 * from the front or gets it as a third argument along with the bare ciphertext. Padded input is
 * cut into segments of 500,000 bytes that each start again from the IV, so the result equals
 * ordinary CBC only while it fits one segment. Bad input is expected to give an empty result and
 * one debug message, whereas a wrong key goes unreported.
 */
#include "platform/BigAES.h"

#include "LogRecorder.h"

#include <QRandomGenerator>

#include <functional>

#include <gtest/gtest.h>

#include <openssl/evp.h>

namespace {

// The same size and seed give the same bytes on each run, so a failing length can be repeated.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

// Takes the key size in bytes. Sizes other than 16 and 24 fall through to AES-256, which reads 32
// bytes, so callers must pass one of the three valid lengths.
const EVP_CIPHER *cbcCipher(qsizetype keySize)
{
    switch (keySize) {
    case 16:
        return EVP_aes_128_cbc();
    case 24:
        return EVP_aes_192_cbc();
    default:
        return EVP_aes_256_cbc();
    }
}

// The reference: AES-CBC as OpenSSL computes it, with or without PKCS#7 padding.
QByteArray opensslEncrypt(const QByteArray &plain, const QByteArray &key, const QByteArray &iv, bool pad)
{
    EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
    EXPECT_EQ(EVP_EncryptInit_ex(context, cbcCipher(key.size()), nullptr,
                  reinterpret_cast<const unsigned char *>(key.constData()),
                  reinterpret_cast<const unsigned char *>(iv.constData())),
        1);
    // OpenSSL pads by default. With padding off, the final call fails unless the input is a
    // multiple of 16 bytes, so callers that pass false must give whole blocks.
    EVP_CIPHER_CTX_set_padding(context, pad ? 1 : 0);
    // Padding adds at most 16 bytes, so the 32 spare bytes are enough for either mode.
    QByteArray out(plain.size() + 32, Qt::Uninitialized);
    int written = 0;
    int finalWritten = 0;
    EXPECT_EQ(EVP_EncryptUpdate(context, reinterpret_cast<unsigned char *>(out.data()), &written,
                  reinterpret_cast<const unsigned char *>(plain.constData()), int(plain.size())),
        1);
    EXPECT_EQ(EVP_EncryptFinal_ex(context, reinterpret_cast<unsigned char *>(out.data()) + written, &finalWritten), 1);
    EVP_CIPHER_CTX_free(context);
    // The buffer was made too large on purpose; only the bytes that the two calls reported are
    // kept.
    out.truncate(written + finalWritten);
    return out;
}

const QByteArray iv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");

} // namespace

TEST(BigAESTest, CiphertextEqualsOpensslCbcForEveryKeySize)
{
    for (const int keySize : { 16, 24, 32 }) {
        const QByteArray key = randomBytes(keySize, quint32(keySize));
        // Lengths 1 to 70 meet each remainder of 16 several times and reach five blocks after
        // padding.
        for (int length = 1; length <= 70; ++length) {
            SCOPED_TRACE(testing::Message() << "key " << keySize << " bytes, length " << length);
            const QByteArray plain = randomBytes(length, quint32(length));
            const QByteArray envelope = BigAES::Encrypt(plain, key, iv);
            // Padding always adds between 1 and 16 bytes. Length 15 gives 16 + 16 = 32, while
            // length 16 needs a whole extra block and gives 16 + 32 = 48.
            ASSERT_EQ(envelope.size(), 16 + (length / 16 + 1) * 16);
            EXPECT_EQ(envelope.left(16), iv);
            EXPECT_EQ(envelope.mid(16), opensslEncrypt(plain, key, iv, true));
            EXPECT_EQ(BigAES::Decrypt(envelope, key), plain);
        }
    }
}

TEST(BigAESTest, OneSegmentUpToTheSegmentSizeIsPlainCbc)
{
    // Padded lengths 499,984 and 500,000: the largest inputs that still fit one segment.
    const QByteArray key = randomBytes(32, 7);
    // Both lengths need just one byte of padding, and one byte more than the second would already
    // open a second segment.
    for (const int length : { 499983, 499999 }) {
        SCOPED_TRACE(length);
        const QByteArray plain = randomBytes(length, quint32(length));
        const QByteArray envelope = BigAES::Encrypt(plain, key, iv);
        EXPECT_EQ(envelope.mid(16), opensslEncrypt(plain, key, iv, true));
        EXPECT_EQ(BigAES::Decrypt(envelope, key), plain);
    }
}

TEST(BigAESTest, SecondSegmentRestartsTheChainAtTheIv)
{
    const QByteArray key = randomBytes(32, 11);
    const QByteArray plain = randomBytes(500000, 13);
    const QByteArray envelope = BigAES::Encrypt(plain, key, iv);
    // 500,000 is a multiple of 16, so the padding is a full block of its own: 16 for the IV,
    // 500,000 and 16 more.
    ASSERT_EQ(envelope.size(), 500032);
    // The first segment is the whole plaintext without padding; the second is the padding block alone,
    // chained from the IV rather than from the last block of the first segment.
    EXPECT_EQ(envelope.mid(16, 500000), opensslEncrypt(plain, key, iv, false));
    // The second segment begins after the IV and the first segment, at 16 + 500,000.
    EXPECT_EQ(envelope.mid(500016), opensslEncrypt(QByteArray(16, char(16)), key, iv, false));
    EXPECT_EQ(BigAES::Decrypt(envelope, key), plain);
}

TEST(BigAESTest, DecipheringRemovesOnlyMatchingPadding)
{
    // Blocks enciphered without padding show what the lenient unpadding takes off.
    struct Case
    {
        const char *name;
        QByteArray lastBlock;
        // How many leading bytes of the block survive the unpadding.
        int kept;
    };
    const QByteArray body = randomBytes(12, 3);
    // The last byte says how much to take off, but no more goes than the run of bytes equal to it.
    // A lone 05 loses one byte and leaves 15; three 02 bytes lose two and leave 14. Zero and
    // values above 16 take nothing off. Strict PKCS#7 would reject the lone 05, so these cases
    // hold the lenient rule in place.
    const Case cases[] = {
        { "ends in zero", body + QByteArray::fromHex("01020300"), 16 },
        { "ends in 0x80", body + QByteArray::fromHex("01020380"), 16 },
        { "ends in 0xff", body + QByteArray::fromHex("010203ff"), 16 },
        { "three bytes of three", body + QByteArray::fromHex("41030303"), 13 },
        { "a single five", body + QByteArray::fromHex("41424105"), 15 },
        { "run longer than its value", body + QByteArray::fromHex("41020202"), 14 },
        { "a whole block of sixteen", QByteArray(16, char(16)), 0 },
    };
    const QByteArray key = randomBytes(16, 5);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray ciphertext = opensslEncrypt(c.lastBlock, key, iv, false);
        // The OpenSSL output has no IV in front, so the form that takes it separately is needed.
        const QByteArray plain = BigAES::Decrypt(ciphertext, key, iv);
        EXPECT_EQ(plain, c.lastBlock.left(c.kept));
        EXPECT_EQ(BigAES::Unpad(c.lastBlock), c.lastBlock.left(c.kept));
    }
}

TEST(BigAESTest, EachEnciphermentHasItsOwnRandomIv)
{
    const QByteArray key = randomBytes(32, 17);
    const QByteArray plain("case information");
    const QByteArray first = BigAES::Encrypt(plain, key);
    const QByteArray second = BigAES::Encrypt(plain, key);
    // The text is 16 bytes long, so it fills a block and padding adds another: 16 + 32 = 48.
    ASSERT_EQ(first.size(), 48);
    EXPECT_NE(first.left(16), second.left(16));
    EXPECT_EQ(BigAES::Decrypt(first, key), plain);
    EXPECT_EQ(BigAES::Decrypt(second, key), plain);
    // A version 4 UUID in RFC 4122 byte order.
    EXPECT_EQ(quint8(first[6]) >> 4, 4);
    // The top two bits of byte 8 hold the UUID variant, binary 10.
    EXPECT_EQ(quint8(first[8]) >> 6, 2);
}

TEST(BigAESTest, BadInputGivesEmptyResultAndItsMessage)
{
    struct Case
    {
        const char *name;
        // Kept as a function so that the call runs inside the loop, once the recorder for its case
        // is listening.
        std::function<QByteArray()> call;
        const char *message;
    };
    const QByteArray key = randomBytes(32, 19);
    const QByteArray envelope = BigAES::Encrypt(QByteArray(40, 'x'), key, iv);
    // The dots in the texts are part of what is compared: two for a call without an IV, three once
    // the IV is given or split off. An envelope of only an IV is not empty itself, but nothing
    // remains after the split, so it gets the three-dot text. The last two cases have 17 and 33
    // bytes of ciphertext, each one byte over whole blocks.
    const Case cases[] = {
        { "empty plaintext", [&] { return BigAES::Encrypt({}, key); },
            "BigAES::Encrypt(..): cannot encrypt empty input" },
        { "empty plaintext with IV", [&] { return BigAES::Encrypt({}, key, iv); },
            "BigAES::Encrypt(...): cannot encrypt empty input" },
        { "20-byte key", [&] { return BigAES::Encrypt("data", QByteArray(20, 'k'), iv); },
            "BigAES::Encrypt(): INVALID KEYSIZE" },
        { "15-byte IV", [&] { return BigAES::Encrypt("data", key, iv.left(15)); },
            "BigAES::Encrypt(): INVALID IVSIZE" },
        { "empty envelope", [&] { return BigAES::Decrypt({}, key); },
            "BigAES::Decrypt(..): cannot decrypt empty input" },
        { "envelope of only an IV", [&] { return BigAES::Decrypt(iv, key); },
            "BigAES::Decrypt(...): cannot decrypt empty input" },
        { "decipher with 20-byte key", [&] { return BigAES::Decrypt(envelope, QByteArray(20, 'k')); },
            "BigAES::Decrypt(): INVALID KEYSIZE" },
        { "decipher with 15-byte IV", [&] { return BigAES::Decrypt(envelope.mid(16), key, iv.left(15)); },
            "BigAES::Decrypt(): INVALID IVSIZE" },
        { "17 bytes of ciphertext", [&] { return BigAES::Decrypt(envelope.mid(16, 17), key, iv); },
            "BigAES::Decrypt(): INVALID DATASIZE" },
        { "envelope with a partial last block", [&] { return BigAES::Decrypt(envelope.left(16 + 33), key); },
            "BigAES::Decrypt(): INVALID DATASIZE" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogRecorder log;
        EXPECT_TRUE(c.call().isEmpty());
        // Exactly one message, so an error must not be reported a second time on its way out.
        ASSERT_EQ(log.messages().size(), 1);
        EXPECT_EQ(log.messages().front().text, QString::fromLatin1(c.message));
        EXPECT_EQ(log.messages().front().type, QtDebugMsg);
    }
}

TEST(BigAESTest, WrongKeyGivesBytesWithoutAMessage)
{
    const QByteArray plain = randomBytes(100, 23);
    const QByteArray envelope = BigAES::Encrypt(plain, randomBytes(32, 29));
    LogRecorder log;
    const QByteArray garbage = BigAES::Decrypt(envelope, randomBytes(32, 31));
    // 100 bytes are padded to 112, and unpadding garbage can take off 16 at most, so at least 96
    // remain.
    EXPECT_GE(garbage.size(), 112 - 16);
    EXPECT_NE(garbage.left(100), plain);
    EXPECT_TRUE(log.messages().isEmpty());
}

TEST(BigAESTest, BlockPrimitivesRefuseAScheduleWithoutKey)
{
    uint8_t schedule[BigAES::ScheduleSize] = {};
    const uint8_t key[32] = {};
    // ExpandKey counts the key in bits, unlike Encrypt and Decrypt. 160 is no AES key size, so it
    // returns 255 and leaves the last schedule byte at zero.
    EXPECT_EQ(BigAES::ExpandKey(key, 160, schedule), 255);
    EXPECT_EQ(schedule[BigAES::ScheduleSize - 1], 0);
    uint8_t block[16] = {};
    EXPECT_EQ(BigAES::EncryptBlock(block, block, schedule), 255);
    EXPECT_EQ(BigAES::DecryptBlock(block, block, schedule), 255);
    EXPECT_EQ(BigAES::ExpandKey(key, 192, schedule), 0);
    // The last byte of the schedule holds the number of rounds, 12 for a 192-bit key. While it is
    // zero the two block functions above refuse to work.
    EXPECT_EQ(schedule[BigAES::ScheduleSize - 1], 12);
}
