#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

// The open case's photos as the photo pop-over changes them (on the gallery and on the design page): a
// photo imported into a slot from a JPEG file, turned a quarter turn or deleted, with the import's progress.
// A failure of a change asked for here is announced with failed(title, message), both translated; the read
// failure that the open of a case without a frontal photo reports is not this object's to show.
//
// Contract: GUI thread only. The document controller is held weakly; without one nothing happens.
class LMCaseDocumentController;

class LMCasePhotoImport : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariant documentController READ documentControllerVariant WRITE setDocumentControllerVariant NOTIFY
            documentControllerChanged)
    Q_PROPERTY(bool importing READ importing NOTIFY progressChanged)
    Q_PROPERTY(int step READ step NOTIFY progressChanged)
    Q_PROPERTY(int total READ total NOTIFY progressChanged)
    Q_PROPERTY(QString progressText READ progressText NOTIFY progressChanged)

public:
    explicit LMCasePhotoImport(QObject *parent = nullptr);
    ~LMCasePhotoImport() override;

    LMCaseDocumentController *documentController() const;
    void setDocumentController(LMCaseDocumentController *documents);
    // The same, as QML hands it over (the document controller's type is the shell's to register): a value
    // holding no document controller is null.
    QVariant documentControllerVariant() const;
    void setDocumentControllerVariant(const QVariant &documents);

    // An import runs: its step of the total (0 while unknown).
    bool importing() const { return m_importing; }
    int step() const { return m_step; }
    int total() const { return m_total; }
    QString progressText() const;

    // The frontal photo stays in the case once it is there: it can be replaced, not deleted.
    Q_INVOKABLE static bool isDeletable(int tag) { return tag > 0; }
    // Where the photo dialog opens: the folder of the last photo imported while it exists, else the
    // user's pictures folder, else the home folder; never the folder the program was started from.
    Q_INVOKABLE static QUrl photoFolder();

public slots:
    // Imports the file into the slot of the open case; only JPEG files are taken, and their folder is
    // remembered for the next import. Nothing while an import runs.
    void importFile(int tag, const QUrl &file);
    // Imports the file as a photo of the person's own, into a new slot of the open case (its own tag after
    // the last one handed out). The slot goes again when the file is refused or cannot be read.
    void importNewFile(const QUrl &file);
    // Turns the slot's photo a quarter turn (direction -1 to the left, 1 to the right), or deletes it.
    void rotate(int tag, int direction);
    void remove(int tag);

signals:
    void documentControllerChanged();
    void progressChanged();
    void failed(const QString &title, const QString &message);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setProgress(bool importing, int step, int total);
    void onImportDone();
    void onReadFailed(const QString &message);

    QPointer<LMCaseDocumentController> m_documentController;
    QList<QMetaObject::Connection> m_connections;
    bool m_importing = false;
    int m_step = 0;
    int m_total = 0;
    // A change asked for here awaits its outcome.
    // Refuses, with failed(), a file that is no JPEG photo.
    bool acceptsFile(const QUrl &file);
    // Removes the slot made for the import running, if any.
    void dropNewSlot();

    bool m_awaiting = false;
    // The tag of the slot made for the import running; none for an import into a slot that was there.
    int m_newSlotTag = -1;
    int m_lastUserTagBefore = 0;
};
