/*
 * Turns operations, replies and watch pushes into bytes and back. Requests are named by a path and
 * bounded in size per operation, and a reply is a single CBOR map. Pushes travel as a stream of
 * frames, each a four-byte big-endian length followed by a CBOR map. FrameReader takes that stream
 * in pieces of whatever size through add and hands out whole frames through next, which is called
 * until it gives nothing.
 */
#include "protocol/Wire.h"

#include "protocol/DocumentLimits.h"

#include <QCborStreamReader>
#include <QCborValue>
#include <QtEndian>

#include <array>

namespace lmcloud::wire {

namespace {

struct OpEntry
{
    Op op;
    const char *name;
};

// The one table for both directions of the name lookup. An operation left out would get an empty
// name and the bare path "/v1/", and could not be found by name.
constexpr std::array kOps {
    OpEntry { Op::Commit, "commit" },
    OpEntry { Op::Get, "get" },
    OpEntry { Op::RunQuery, "runQuery" },
    OpEntry { Op::Watch, "watch" },
    OpEntry { Op::BeginTransaction, "beginTransaction" },
    OpEntry { Op::TxGet, "txGet" },
    OpEntry { Op::TxCommit, "txCommit" },
    OpEntry { Op::TxRollback, "txRollback" },
    OpEntry { Op::SignIn, "signIn" },
    OpEntry { Op::Refresh, "refresh" },
    OpEntry { Op::Revoke, "revoke" },
    OpEntry { Op::ObjectPutBegin, "objectPutBegin" },
    OpEntry { Op::ObjectPutChunk, "objectPutChunk" },
    OpEntry { Op::ObjectPutFinish, "objectPutFinish" },
    OpEntry { Op::ObjectPutAbort, "objectPutAbort" },
    OpEntry { Op::ObjectGet, "objectGet" },
    OpEntry { Op::ObjectDelete, "objectDelete" },
    OpEntry { Op::Call, "call" },
};

// Room for the fields around the payload (paths, ids, CBOR heads).
constexpr qsizetype kEnvelopeBytes = 16 * 1024;

} // namespace

QString opName(Op op)
{
    for (const OpEntry &entry : kOps) {
        if (entry.op == op)
            return QString::fromLatin1(entry.name);
    }
    return QString();
}

std::optional<Op> opFromName(const QString &name)
{
    for (const OpEntry &entry : kOps) {
        if (name == QLatin1String(entry.name))
            return entry.op;
    }
    return std::nullopt;
}

std::string opPath(Op op)
{
    return "/v1/" + opName(op).toStdString();
}

// The largest request body to accept for an operation. A 64 KiB chunk gives 65536 + 16384 = 81920
// bytes. Operations without a large payload get the envelope alone; ObjectGet is among them, as
// its bytes travel in the reply.
qsizetype maxRequestBytes(Op op, qint64 objectChunkBytes)
{
    switch (op) {
    case Op::ObjectPutChunk:
        return qsizetype(objectChunkBytes) + kEnvelopeBytes;
    case Op::Commit:
    case Op::TxCommit:
        // A commit's writes may hold kMaxCommitBytes of storage size; CBOR adds a few bytes per value.
        return kMaxCommitBytes + kMaxCommitBytes / 4 + kEnvelopeBytes;
    case Op::Call:
        return kMaxCallBytes + kEnvelopeBytes;
    default:
        return kEnvelopeBytes;
    }
}

qint64 objectChunkBytesOf(const QCborMap &sessionAnswer)
{
    const QCborValue told = sessionAnswer.value(QLatin1String(kObjectChunkBytesField));
    // The answer chooses between two sizes and is never used as a size itself: 2 MiB told gives 1
    // MiB, while 512 KiB, a missing field or a value that is no integer gives 64 KiB.
    return told.isInteger() && told.toInteger() >= kLargeObjectChunkBytes ? kLargeObjectChunkBytes : kObjectChunkBytes;
}

QByteArray encodeReply(const Reply &reply)
{
    QCborMap map;
    map.insert(QStringLiteral("code"), reply.code);
    // An empty message is left out; decodeReply reads the absent key as an empty string again.
    if (!reply.message.isEmpty())
        map.insert(QStringLiteral("message"), reply.message);
    map.insert(QStringLiteral("body"), reply.body);
    return QCborValue(map).toCbor();
}

std::optional<QCborMap> decodeMap(const QByteArray &bytes)
{
    QCborStreamReader reader(bytes);
    QCborValue value = QCborValue::fromCbor(reader);
    // fromCbor stops after the first complete item, so the offset must be at the end too;
    // otherwise bytes trailing a good map would pass unnoticed.
    if (reader.lastError() != QCborError::NoError || !value.isMap() || reader.currentOffset() != bytes.size())
        return std::nullopt;
    return value.toMap();
}

std::optional<Reply> decodeReply(const QByteArray &bytes)
{
    const std::optional<QCborMap> map = decodeMap(bytes);
    // The code is the one required field, because a missing one would read as 0, which is kOk.
    if (!map || !map->value(QStringLiteral("code")).isInteger())
        return std::nullopt;
    Reply reply;
    reply.code = int(map->value(QStringLiteral("code")).toInteger());
    reply.message = map->value(QStringLiteral("message")).toString();
    reply.body = map->value(QStringLiteral("body")).toMap();
    return reply;
}

QByteArray encodeFrame(std::uint64_t seq, std::uint64_t watch, const Reply &push)
{
    QCborMap map;
    map.insert(QStringLiteral("seq"), qint64(seq));
    map.insert(QStringLiteral("watch"), qint64(watch));
    map.insert(QStringLiteral("code"), push.code);
    if (!push.message.isEmpty())
        map.insert(QStringLiteral("message"), push.message);
    map.insert(QStringLiteral("body"), push.body);
    const QByteArray payload = QCborValue(map).toCbor();
    QByteArray frame(4, Qt::Uninitialized);
    // The length counts the payload without its own four bytes: a payload of 300 bytes starts with
    // 00 00 01 2C and makes a frame of 304.
    qToBigEndian(quint32(payload.size()), frame.data());
    return frame + payload;
}

QByteArray keepAliveFrame()
{
    // A length of 0 with no payload, which FrameReader::next skips without handing out a frame.
    return QByteArray(4, '\0');
}

bool FrameReader::add(const char *data, std::size_t length)
{
    // A broken stream stays broken: once a length or payload is wrong, nothing marks where the
    // next frame begins.
    if (m_broken)
        return false;
    m_buffer.append(data, qsizetype(length));
    return true;
}

std::optional<FrameReader::Frame> FrameReader::next()
{
    // Goes round again only after a keep-alive. An empty result means that more bytes are needed
    // or that the stream is broken.
    while (!m_broken) {
        if (m_buffer.size() - m_offset < 4)
            break;
        const quint32 length = qFromBigEndian<quint32>(m_buffer.constData() + m_offset);
        // Checked before waiting for the payload, so a huge length does not make the buffer grow
        // toward it.
        if (qsizetype(length) > kMaxFrameBytes) {
            m_broken = true;
            break;
        }
        // The offset has not moved yet, so the next call reads the same length again: with 300
        // announced and 200 there, it waits for the other 100.
        if (m_buffer.size() - m_offset - 4 < qsizetype(length))
            break;
        const QByteArray payload = m_buffer.mid(m_offset + 4, length);
        m_offset += 4 + qsizetype(length);
        // Consumed bytes stay in front until they pass 1 MiB or are all there is, which saves a
        // removal per frame. The payload was copied out before, so cutting the buffer does not
        // touch it.
        if (m_offset > 1024 * 1024 || m_offset == m_buffer.size()) {
            m_buffer.remove(0, m_offset);
            m_offset = 0;
        }
        if (length == 0)
            continue;
        const std::optional<QCborMap> map = decodeMap(payload);
        // Without a watch id the push could not be matched to its watch, and a missing code would
        // read as success. A missing seq is let through as 0.
        if (!map || !map->value(QStringLiteral("watch")).isInteger() || !map->value(QStringLiteral("code")).isInteger()) {
            m_broken = true;
            break;
        }
        Frame frame;
        frame.seq = std::uint64_t(map->value(QStringLiteral("seq")).toInteger());
        frame.watch = std::uint64_t(map->value(QStringLiteral("watch")).toInteger());
        frame.push.code = int(map->value(QStringLiteral("code")).toInteger());
        frame.push.message = map->value(QStringLiteral("message")).toString();
        frame.push.body = map->value(QStringLiteral("body")).toMap();
        return frame;
    }
    return std::nullopt;
}

} // namespace lmcloud::wire
