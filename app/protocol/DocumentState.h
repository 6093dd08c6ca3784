#pragma once

#include <QCborMap>
#include <QString>

namespace lmcloud {

// A document as the back-end knows it at one commit version: its data with server times resolved,
// or its absence. Replies and watch pushes carry documents in this form.
struct DocumentState
{
    QString path;
    bool exists = false;
    QCborMap data;
    qint64 createTime = 0; // microseconds since the epoch
    qint64 updateTime = 0;
    qint64 version = 0; // the store's commit counter when the document was last written

    QString id() const;
    QCborMap toCbor() const;
    static DocumentState fromCbor(const QCborMap &map);
};

} // namespace lmcloud
