/*
 * Collects what a transaction function reads and writes. Reads go to the back-end at once under
 * the transaction's id, while Set and Delete only queue entries in m_writes, in call order.
 * Because those two return nothing, a rejected write is remembered in m_writeError instead.
 */
#include "cloudclient/firebase/firestore/Transaction.h"

#include "protocol/DocumentLimits.h"

#include "cloudclient/firebase/firestore/DocumentReference.h"
#include "cloudclient/firebase/firestore/FieldValueCodec.h"
#include "cloudclient/firebase/firestore/FirestoreCore.h"
#include "protocol/ResourcePath.h"

namespace firebase::firestore {

Transaction::Transaction(std::shared_ptr<internal::FirestoreCore> core, std::uint64_t id)
    : m_core(std::move(core))
    , m_id(id)
{
}

DocumentSnapshot Transaction::Get(const DocumentReference &document, Error *error_code, std::string *error_message)
{
    // Both outputs are optional, so each pointer is tested before it is written.
    auto report = [&](int code, const QString &message) {
        if (error_code)
            *error_code = Error(code);
        if (error_message)
            *error_message = message.toStdString();
    };
    const QString path = QString::fromStdString(document.path());
    // A reference from another client, or a path that names no document, is refused before any
    // request is sent.
    if (document.core() != m_core || !lmcloud::ResourcePath::parse(path).isDocument()) {
        report(kErrorInvalidArgument, QStringLiteral("Invalid document path."));
        return DocumentSnapshot();
    }
    const lmcloud::Reply reply = m_core->call(
        lmcloud::Op::TxGet, { { QStringLiteral("tx"), qint64(m_id) }, { QStringLiteral("path"), path } });
    if (!reply.ok()) {
        // Sticky: after one kAborted reply the flag stays true, even if a later read fails with
        // another code.
        m_leaseLapsed = m_leaseLapsed || reply.code == lmcloud::kAborted;
        report(reply.code, reply.message);
        return DocumentSnapshot();
    }
    // Overwrites whatever an earlier failed call left in the caller's variables.
    report(kErrorOk, QString());
    const lmcloud::DocumentState state
        = lmcloud::DocumentState::fromCbor(reply.body.value(QStringLiteral("doc")).toMap());
    // Queued writes are not laid over the result, so a Get after a Set of the same document still
    // returns the back-end's data.
    return DocumentSnapshot(m_core, document.path(), state.exists, state.data, SnapshotMetadata(false, false));
}

void Transaction::Set(const DocumentReference &document, const MapFieldValue &data, const SetOptions &options)
{
    const QString path = QString::fromStdString(document.path());
    if (document.core() != m_core || !lmcloud::ResourcePath::parse(path).isDocument()
        || !internal::fieldsProblem(false, document.path(), data).isEmpty()) {
        // The bad write is not queued, and later valid calls leave the error in place.
        m_writeError = kErrorInvalidArgument;
        return;
    }
    // Fields are encoded now, so later changes to the caller's map have no effect.
    m_writes.append({ options.isMerge() ? lmcloud::DocumentWrite::Kind::Merge : lmcloud::DocumentWrite::Kind::Set, path,
        internal::encodeMap(data) });
}

void Transaction::Delete(const DocumentReference &document)
{
    const QString path = QString::fromStdString(document.path());
    if (document.core() != m_core || !lmcloud::ResourcePath::parse(path).isDocument()) {
        m_writeError = kErrorInvalidArgument;
        return;
    }
    m_writes.append({ lmcloud::DocumentWrite::Kind::Delete, path, {} });
}

} // namespace firebase::firestore
