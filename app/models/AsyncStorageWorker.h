#pragma once

#include <QJsonDocument>
#include <QString>
#include <QThread>

// Writes one JSON document to a file on a thread of its own. The document goes whole into the temporary
// file first, which is then renamed over the target, so the target always holds a complete document:
// the old one until the new one is on disk. Exactly one of doneSaving() and errorSaving() is emitted, on
// the worker's thread, when run() ends.
class AsyncStorageWorker : public QThread
{
    Q_OBJECT

public:
    AsyncStorageWorker(
        const QJsonDocument &document, const QString &filePath, const QString &tempPath, QObject *parent = nullptr);
    // Waits for a running write: a worker is never destroyed in the middle of one.
    ~AsyncStorageWorker() override;

signals:
    void doneSaving();
    void errorSaving();

protected:
    void run() override;

private:
    bool writeDocument(const QByteArray &bytes) const;

    // Fixed at construction; run() reads them on the worker's thread.
    const QJsonDocument m_document;
    const QString m_filePath;
    const QString m_tempPath;
};
