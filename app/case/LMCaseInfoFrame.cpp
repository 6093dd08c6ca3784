#include "case/LMCaseInfoFrame.h"

#include "case/LMCaseStoreKey.h"
#include "platform/BigAES.h"

#include <QDataStream>
#include <QIODevice>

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
    const QByteArray envelope = BigAES::Encrypt(json, caseStoreKey());
    if (envelope.isEmpty())
        return {};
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

bool LMCaseInfoFrame::decode(QIODevice &device, QByteArray *json)
{
    QDataStream stream(&device);
    prepareStream(stream);
    qint32 magic = 0;
    stream >> magic;
    if (stream.status() != QDataStream::Ok || static_cast<quint32>(magic) != caseInfoMagic)
        return false;
    qint32 format = 0;
    qint32 length = 0;
    stream >> format >> length;
    // The length is taken only when it can be a whole envelope inside what is left.
    if (stream.status() != QDataStream::Ok || length < 0 || length % BigAES::BlockSize != 0
        || length > device.size() - device.pos())
        return false;
    QByteArray envelope(length, Qt::Uninitialized);
    if (stream.readRawData(envelope.data(), length) != length)
        return false;
    *json = BigAES::Decrypt(envelope, caseStoreKey());
    return true;
}
