#pragma once

#include <QObject>
#include <QString>

// The interface of a self-updater: the updates controller drives it and follows its signals.
class LMAutoUpdater : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The updater of this platform, owned by `parent`, or null where the application cannot update
    // itself (Linux).
    static LMAutoUpdater *createForPlatform(QObject *parent);

    // True when the updater shows its own windows, so the application shows none.
    virtual bool hasNativeUi() const = 0;
    virtual void checkForUpdates(bool interactive) = 0;
    virtual void downloadUpdate() = 0;
    virtual void installAndRestart() = 0;

signals:
    void checking();
    void upToDate();
    void updateAvailable(const QString &version, const QString &notesMarkdown, qlonglong bytes);
    void downloadProgress(int percent);
    void updateReady(const QString &version);
    void failed(const QString &message);
    void requestAppExit();
};
