/*
 * Moves a JSON save off the caller's thread. run() turns the document into text and writeDocument
 * takes the bytes through a fixed order: temporary file, fsync, rename, folder sync. Its result
 * picks the signal. The data must reach the disk before the rename, or a power cut could leave the
 * target's name on an incomplete file.
 */
#include "models/AsyncStorageWorker.h"

#include "case/AtomicFileReplacement.h"
#include "platform/LMLogging.h"
#include "platform/LMPrivateFiles.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

AsyncStorageWorker::AsyncStorageWorker(
    const QJsonDocument &document, const QString &filePath, const QString &tempPath, QObject *parent)
    : QThread(parent)
    , m_document(document)
    , m_filePath(filePath)
    , m_tempPath(tempPath)
{
}

AsyncStorageWorker::~AsyncStorageWorker()
{
    wait();
}

void AsyncStorageWorker::run()
{
    if (writeDocument(m_document.toJson(QJsonDocument::Indented)))
        emit doneSaving();
    else
        emit errorSaving();
}

bool AsyncStorageWorker::writeDocument(const QByteArray &bytes) const
{
    QFile temp(m_tempPath);
    // Unbuffered, so that every byte is with the system when fsync is called; fsync knows nothing
    // of bytes still held in QFile's own buffer.
    if (!openPrivateFile(temp, QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        qCWarning(lmxLoggingCategory).noquote() << "Couldn't open save file.";
        return false;
    }
    // A part of the document must never take the target's place: the temporary file is removed instead.
    if (temp.write(bytes) != bytes.size()) {
        qCWarning(lmxLoggingCategory).noquote() << "Couldn't write save file:" << temp.errorString();
        temp.close();
        temp.remove();
        return false;
    }
    if (::fsync(temp.handle()) != 0) {
        qCWarning(lmxLoggingCategory).noquote() << "Couldn't write save file:" << qt_error_string(errno);
        temp.close();
        temp.remove();
        return false;
    }
    temp.close();
    // rename(2) replaces the target in one step; the temporary file keeps the whole document when it fails.
    if (std::rename(QFile::encodeName(m_tempPath).constData(), QFile::encodeName(m_filePath).constData()) != 0) {
        qCWarning(lmxLoggingCategory).noquote() << "Couldn't replace save file:" << qt_error_string(errno);
        return false;
    }
    QString error;
    // A failure here is only logged and the save still counts as done, because the target already
    // has the new content.
    if (!AtomicFileReplacement::syncFolder(QFileInfo(m_filePath).absolutePath(), &error))
        qCWarning(lmxLoggingCategory).noquote() << "Couldn't sync the save file's folder:" << error;
    return true;
}
