/*
 * Checks the binary frame around the case information: a 12-byte header, then an enciphered
 * envelope. The header is built here independently of the encoder, so both sides are compared with
 * a fixed layout and not just with each other. Good frames must decode to the same JSON; altered
 * ones must get the answer that fits their fault, and the caller's output must stay as it was.
 */
#include "case/LMCaseInfoFrame.h"
#include "platform/BigAES.h"

#include <QBuffer>
#include <QDataStream>

#include <gtest/gtest.h>

#include <vector>

namespace {

// The header as a Qt 5.6 QDataStream writes it, big endian.
QByteArray header(quint32 magic, qint32 format, qint32 length)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setByteOrder(QDataStream::BigEndian);
    stream.setVersion(QDataStream::Qt_5_6);
    // Three values of 4 bytes each make up the 12 bytes that the tests cut off or replace. Their
    // order and widths are part of the file format.
    stream << magic << format << length;
    return bytes;
}

LMCaseInfoFrame::Decoded decode(const QByteArray &frame, QByteArray *json)
{
    // The decoder reads from a device, so the bytes are wrapped in a buffer opened for reading.
    // Each call starts at the first byte.
    QBuffer buffer;
    buffer.setData(frame);
    buffer.open(QIODevice::ReadOnly);
    return LMCaseInfoFrame::decode(buffer, json);
}

using Decoded = LMCaseInfoFrame::Decoded;

} // namespace

TEST(LMCaseInfoFrameTest, FramesTheEnvelopeBehindMagicFormatAndLength)
{
    // The samples run from two bytes to over a thousand, so the envelope takes one cipher block or
    // many.
    for (const QByteArray &json : { QByteArray("{}"), QByteArray(R"({"firstName":"Ada","lastName":"Lovelace"})"),
             QByteArray(R"({"notes":")") + QByteArray(1000, 'x') + QByteArray(R"("})") }) {
        SCOPED_TRACE(json.left(20).toStdString());
        const QByteArray frame = LMCaseInfoFrame::encode(json);
        // The 12 header bytes are subtracted next, so a shorter frame has to end the test here.
        ASSERT_GT(frame.size(), 12);
        const qint32 length = qint32(frame.size() - 12);
        EXPECT_EQ(frame.left(12), header(0xA0B0C0D0, 200, length));
        // A 16-byte initialisation vector, then at least one cipher block.
        EXPECT_EQ(length % 16, 0);
        // Even "{}" fills one whole cipher block, so the least length is 16 + 16 = 32.
        EXPECT_GE(length, 32);
        QByteArray decoded;
        ASSERT_EQ(decode(frame, &decoded), Decoded::Whole);
        EXPECT_EQ(decoded, json);
        // A fresh initialisation vector each time.
        EXPECT_NE(LMCaseInfoFrame::encode(json), frame);
    }
}

TEST(LMCaseInfoFrameTest, RefusesFramesThatAreNotWhole)
{
    const QByteArray frame = LMCaseInfoFrame::encode(R"({"firstName":"Ada"})");
    const QByteArray envelope = frame.mid(12);
    const qint32 length = qint32(envelope.size());
    struct Case
    {
        const char *name;
        QByteArray bytes;
    };
    // Most rows break one rule and keep the others. For example, -16 and length + 16 are both
    // multiples of 16, so the first is refused for its sign and the second for reaching past the
    // data. A single block has room for the initialisation vector but for no cipher text.
    const std::vector<Case> cases {
        { "another magic", header(0xA0B0C0D1, 200, length) + envelope },
        { "negative length", header(0xA0B0C0D0, 200, -16) + envelope },
        { "length no multiple of 16", header(0xA0B0C0D0, 200, length - 1) + envelope },
        { "length past the end", header(0xA0B0C0D0, 200, length + 16) + envelope },
        { "no envelope", header(0xA0B0C0D0, 200, 0) },
        { "an envelope of one block", header(0xA0B0C0D0, 200, 16) + envelope.left(16) },
        { "header cut short", frame.left(10) },
        { "empty file", QByteArray() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A known text in the output shows that a refused frame writes nothing there, not even an
        // empty value.
        QByteArray json = "untouched";
        EXPECT_EQ(decode(c.bytes, &json), Decoded::NotAFrame);
        EXPECT_EQ(json, QByteArray("untouched"));
    }
}

TEST(LMCaseInfoFrameTest, TellsWholeFramesThisInstallationCannotReadFromDamage)
{
    const QByteArray frame = LMCaseInfoFrame::encode(R"({"firstName":"Ada"})");
    const QByteArray envelope = frame.mid(12);
    const qint32 length = qint32(envelope.size());
    // The same JSON enciphered with another installation's key.
    const QByteArray otherKey
        = BigAES::Encrypt(R"({"firstName":"Ada"})", QByteArray("0123456789abcdefghijklmnopqrstuv"));
    struct Case
    {
        const char *name;
        QByteArray bytes;
        Decoded expected;
    };
    // Format 200 is the one that is read. 201 counts as a newer format, while 199, 0 and -200 mean
    // that it is no case file. The 64 bytes of noise have a valid length, so they pass the frame
    // checks and fail only when deciphered.
    const std::vector<Case> cases {
        { "a newer format", header(0xA0B0C0D0, 201, length) + envelope, Decoded::UnknownFormat },
        { "the mark just below the first format", header(0xA0B0C0D0, 199, length) + envelope, Decoded::NotACaseFile },
        { "format 0", header(0xA0B0C0D0, 0, length) + envelope, Decoded::NotACaseFile },
        { "a negative mark", header(0xA0B0C0D0, -200, length) + envelope, Decoded::NotACaseFile },
        { "another key", header(0xA0B0C0D0, 200, qint32(otherKey.size())) + otherKey, Decoded::OtherKey },
        { "enciphered noise", header(0xA0B0C0D0, 200, 64) + QByteArray(64, '\x5a'), Decoded::OtherKey },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray json = "untouched";
        EXPECT_EQ(decode(c.bytes, &json), c.expected);
        EXPECT_EQ(json, QByteArray("untouched"));
    }
    const QByteArray array = LMCaseInfoFrame::encode("[1, 2]");
    QByteArray json;
    // Frame and key are right here, but the content is an array and not an object. The answer is
    // still OtherKey, so that value covers any deciphered content that is not a JSON object.
    EXPECT_EQ(decode(array, &json), Decoded::OtherKey);
}
