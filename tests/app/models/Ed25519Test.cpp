/*
 * Tests signature checking at two levels: the plain Ed25519 function, fed standard vectors and
 * damaged copies of them, and the manifest check, fed signatures made by SampleSigner. The vector
 * tests share one constant table and reach the function through a small adapter that turns byte
 * arrays into pointers, so a test that damages a vector copies it first. The manifest test depends
 * on a key set through a static call, and empties that key before its last check.
 */
#include "SampleSigner.h"

#include "case/Ed25519.h"
#include "models/SampleManifestSignature.h"

#include <QByteArray>

#include <gtest/gtest.h>

namespace {

// The fields hold decoded bytes, not hex text. The key must be 32 bytes and the signature 64,
// since their lengths are not passed on to the function under test.
struct Vector
{
    const char *name;
    QByteArray publicKey;
    QByteArray message;
    QByteArray signature;
};

// RFC 8032, section 7.1, tests 1 to 3.
const Vector rfcVectors[] = {
    { "test 1", QByteArray::fromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"), QByteArray(),
        QByteArray::fromHex("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
                            "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b") },
    { "test 2", QByteArray::fromHex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c"),
        QByteArray::fromHex("72"),
        QByteArray::fromHex("92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
                            "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00") },
    { "test 3", QByteArray::fromHex("fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025"),
        QByteArray::fromHex("af82"),
        QByteArray::fromHex("6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac"
                            "18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a") },
};

// The pointer borrows the array's storage, so the array has to outlive the call and stay unchanged
// during it.
const unsigned char *bytes(const QByteArray &array)
{
    return reinterpret_cast<const unsigned char *>(array.constData());
}

int verify(const Vector &v)
{
    // An empty message goes in as a null pointer with length 0, as in "test 1", so that pair has
    // to be accepted; a null message with length 1 is refused further down.
    return verifyEd25519(bytes(v.signature), v.message.isEmpty() ? nullptr : bytes(v.message),
        std::uint64_t(v.message.size()), bytes(v.publicKey));
}

// Takes the array by value, so the caller's bytes stay as they are. Bit 13, for example, is byte 1
// with mask 1 << 5.
QByteArray flipped(QByteArray array, int bit)
{
    array[bit / 8] = char(array[bit / 8] ^ (1 << (bit % 8)));
    return array;
}

} // namespace

TEST(Ed25519Test, RfcVectorsVerify)
{
    for (const Vector &v : rfcVectors) {
        SCOPED_TRACE(v.name);
        EXPECT_EQ(verify(v), 1);
    }
}

TEST(Ed25519Test, AnyOneBitChangeIsRefused)
{
    // Every bit of the message, of R (bytes 0-31), of S (32-63) and of the key, one at a time.
    for (const Vector &v : rfcVectors) {
        SCOPED_TRACE(v.name);
        const struct
        {
            const char *part;
            // A pointer to member lets one loop damage whichever field the row names. R and S
            // share the signature field and differ only in the first bit: 256 / 8 is byte 32,
            // where S starts.
            QByteArray Vector::*field;
            int firstBit;
            int bitCount;
        } parts[] = {
            { "message", &Vector::message, 0, int(v.message.size()) * 8 },
            { "R", &Vector::signature, 0, 256 },
            { "S", &Vector::signature, 256, 256 },
            { "key", &Vector::publicKey, 0, 256 },
        };
        for (const auto &part : parts) {
            // Adds up the results, so one expectation covers a whole part. For the empty message
            // of "test 1" the bit loop does not run and the sum stays 0.
            int accepted = 0;
            for (int bit = part.firstBit; bit < part.firstBit + part.bitCount; ++bit) {
                Vector changed = v;
                changed.*part.field = flipped(v.*part.field, bit);
                accepted += verify(changed);
            }
            EXPECT_EQ(accepted, 0) << part.part;
        }
    }
}

TEST(Ed25519Test, NullInputsAndHighSAreRefused)
{
    // The second vector has a one-byte message, which is why the calls below can pass a length of
    // 1.
    const Vector &v = rfcVectors[1];
    EXPECT_EQ(verifyEd25519(nullptr, bytes(v.message), 1, bytes(v.publicKey)), 0);
    EXPECT_EQ(verifyEd25519(bytes(v.signature), bytes(v.message), 1, nullptr), 0);
    EXPECT_EQ(verifyEd25519(bytes(v.signature), nullptr, 1, bytes(v.publicKey)), 0);
    // An S of 2^253 or more never verifies.
    Vector high = v;
    // S is stored with its lowest byte first, so byte 63 is its top byte, and 0x20 there is bit 31
    // * 8 + 5 = 253.
    high.signature[63] = char(0x20);
    EXPECT_EQ(verify(high), 0);
    // A key whose y has no matching x (y = 2: x^2 = 3 / (4d + 1) has no root modulo 2^255 - 19).
    Vector noPoint = v;
    noPoint.publicKey = QByteArray(32, '\0');
    noPoint.publicKey[0] = 2;
    EXPECT_EQ(verify(noPoint), 0);
}

// The empty manifest comes with a signature made for it, so its refusal is due to the manifest
// being empty and not to a mismatch.
TEST(SampleManifestSignatureTest, OnlyA64ByteSignatureOverTheExactBytesWithTheKeyPasses)
{
    const QByteArray manifest = R"([{"sampleId":"s1","downloadURL":"lmx_sample_cases/s1.zip"}])";
    {
        SampleSigner signer;
        const QByteArray signature = signer.sign(manifest);
        const struct
        {
            const char *name;
            QByteArray manifest;
            QByteArray signature;
            bool accepted;
        } cases[] = {
            { "signed pair", manifest, signature, true },
            { "manifest changed by one byte", QByteArray(manifest).replace("s1", "s2"), signature, false },
            { "signature of 63 bytes", manifest, signature.left(63), false },
            { "signature of 65 bytes", manifest, signature + '\0', false },
            { "no signature", manifest, QByteArray(), false },
            { "empty manifest with its signature", QByteArray(), signer.sign(QByteArray()), false },
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(SampleManifestSignature::verify(c.manifest, c.signature), c.accepted);
        }
    }
    // Back on the built-in key, which this build does not have (or which is not the test's).
    const SampleSigner other;
    const QByteArray signature = other.sign(manifest);
    SampleManifestSignature::setPublicKeyForTesting({});
    EXPECT_FALSE(SampleManifestSignature::verify(manifest, signature));
}
