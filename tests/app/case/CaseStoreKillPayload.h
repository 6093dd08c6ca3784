#pragma once

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>
#include <QUuid>
#include <QtEndian>

// Scene payloads that prove themselves whole: the scene id, the body's length and the seed it is drawn
// from, then the body. A torn, truncated or swapped file fails the check.
namespace CaseStoreKillPayload {

constexpr int headerSize = 16 + 4 + 4;

inline QByteArray body(quint32 seed, int length)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(length, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

inline QByteArray make(const QUuid &sceneId, quint32 seed, int length)
{
    QByteArray header = sceneId.toRfc4122();
    header.resize(headerSize);
    qToBigEndian<quint32>(quint32(length), header.data() + 16);
    qToBigEndian<quint32>(seed, header.data() + 20);
    return header + body(seed, length);
}

// Empty when the payload is whole, else what is wrong with it.
inline QString check(const QUuid &sceneId, const QByteArray &payload)
{
    if (payload.size() < headerSize)
        return QStringLiteral("short header (%1 bytes)").arg(payload.size());
    if (QUuid::fromRfc4122(QByteArrayView(payload).first(16)) != sceneId)
        return QStringLiteral("another scene's payload");
    const quint32 length = qFromBigEndian<quint32>(payload.constData() + 16);
    const quint32 seed = qFromBigEndian<quint32>(payload.constData() + 20);
    if (qsizetype(length) != payload.size() - headerSize)
        return QStringLiteral("%1 body bytes of %2").arg(payload.size() - headerSize).arg(length);
    if (payload.mid(headerSize) != body(seed, int(length)))
        return QStringLiteral("body differs");
    return {};
}

} // namespace CaseStoreKillPayload
