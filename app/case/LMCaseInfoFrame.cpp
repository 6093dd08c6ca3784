/*
 * Wraps the case information JSON in an enciphered frame with a fixed header, and takes it apart
 * again. Both directions set up their stream through one helper and use the same key source, so
 * what encoding writes, decoding can read. Decoding judges the header, then the payload's
 * completeness and the format mark, and asks for the key only after that, so foreign data is
 * turned away without one.
 */
#include "case/LMCaseInfoFrame.h"

#include "case/LMCaseDataError.h"
#include "case/LMCaseStoreKey.h"
#include "platform/BigAES.h"
#include "platform/LMLogging.h"

#include <QDataStream>
#include <QIODevice>
#include <QJsonDocument>

namespace {

constexpr quint32 caseInfoMagic = 0xA0B0C0D0;
constexpr qint32 caseInfoFormat = 200;

void prepareStream(QDataStream &stream)
{
    stream.setByteOrder(QDataStream::BigEndian);
    stream.setVersion(QDataStream::Qt_5_6);
}

} // namespace

QByteArray LMCaseInfoFrame::encode(const QByteArray &json)
{
    QByteArray key;
    try {
        key = caseStoreKey();
    } catch (const LMCaseDataError &error) {
        qCWarning(lmxLoggingCategory).noquote() << error.message();
        return {};
    }
    const QByteArray envelope = BigAES::Encrypt(json, key);
    if (envelope.isEmpty())
        return {};
    // Rounded up to whole blocks, because decode refuses any other length: with 16-byte blocks, 40
    // bytes give (40 + 15) / 16 * 16 = 48, and the 8 missing bytes are appended as zeros.
    const qint32 length = qint32((envelope.size() + BigAES::BlockSize - 1) / BigAES::BlockSize * BigAES::BlockSize);
    QByteArray frame;
    {
        QDataStream stream(&frame, QIODevice::WriteOnly);
        prepareStream(stream);
        stream << static_cast<qint32>(caseInfoMagic) << caseInfoFormat << length;
    }
    frame += envelope;
    frame.append(length - envelope.size(), '\0');
    return frame;
}

LMCaseInfoFrame::Decoded LMCaseInfoFrame::decode(QIODevice &device, QByteArray *json)
{
    QDataStream stream(&device);
    prepareStream(stream);
    qint32 magic = 0;
    stream >> magic;
    // The magic exceeds the positive range of qint32, so it is compared as unsigned.
    if (stream.status() != QDataStream::Ok || static_cast<quint32>(magic) != caseInfoMagic)
        return Decoded::NotAFrame;
    qint32 format = 0;
    qint32 length = 0;
    stream >> format >> length;
    // The length is taken only when it can be a whole envelope (an initialisation vector and at least one
    // block) inside what is left.
    if (stream.status() != QDataStream::Ok || length < 2 * BigAES::BlockSize || length % BigAES::BlockSize != 0
        || length > device.size() - device.pos())
        return Decoded::NotAFrame;
    QByteArray envelope(length, Qt::Uninitialized);
    if (stream.readRawData(envelope.data(), length) != length)
        return Decoded::NotAFrame;
    // Judged only once the payload is read in full: a truncated frame is NotAFrame whatever its
    // format mark says.
    if (format < caseInfoFormat)
        return Decoded::NotACaseFile;
    if (format != caseInfoFormat)
        return Decoded::UnknownFormat;
    // The cipher carries no check of its own: a wrong key deciphers to noise, which is no JSON object.
    const QByteArray plain = BigAES::Decrypt(envelope, caseStoreKey());
    if (!QJsonDocument::fromJson(plain).isObject())
        return Decoded::OtherKey;
    *json = plain;
    return Decoded::Whole;
}
