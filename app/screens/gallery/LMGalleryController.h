#pragma once

#include "screens/base/LMViewControllerBase.h"

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class CaseGalleryModel;
class CaseGalleryProxyModel;
class LMCaseDocumentController;
class LMCaseFile;

// The controller of the case gallery page. The page has no render item and no scene: the controller
// records the document controller and its gallery model and replaces the base's view lifecycle by
// operations that only log. The page takes its case list, counts and sync actions from the document
// controller itself; what the page's actions decide lives here:
// - the open of a case: refused for a case saved by a newer program, then its phases (loading, a download
//   that can be cancelled) until it opened or failed;
// - the case a deletion asks about, read from the grid's row of the sorted gallery;
// - a case imported from an address, with the download's progress;
// - every failure the page shows: failed(title, message) carries both translated, and an open under way
//   ends first.
//
// Contract: GUI thread only. The gallery model is held weakly: the document controller makes a new one
// at every sign-in and deletes it at sign-out, so a model taken earlier may be gone. The document
// controller is held weakly as well; without one every action does nothing and the readers return empty
// values. The texts follow a change of the application's language.
//
// The members live in files by concern: LMGalleryController.cpp (the document controller, the lifecycle,
// the open case's name), LMGalleryControllerOpen.cpp (open phases, creation, deletion, failures) and
// LMGalleryControllerImport.cpp (a case from an address). The photo pop-over has LMCasePhotoImport.
class LMGalleryController : public LMViewControllerBase
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(
        QVariant documentController READ documentController WRITE setDocumentController NOTIFY galleryModelChanged)
    Q_PROPERTY(OpenPhase openPhase READ openPhase NOTIFY openProgressChanged)
    Q_PROPERTY(QString openProgressText READ openProgressText NOTIFY openProgressChanged)
    Q_PROPERTY(int downloadCurrent READ downloadCurrent NOTIFY openProgressChanged)
    Q_PROPERTY(int downloadMaximum READ downloadMaximum NOTIFY openProgressChanged)
    Q_PROPERTY(QString openCaseName READ openCaseName NOTIFY openCaseNameChanged)
    Q_PROPERTY(QString deletionName READ deletionName NOTIFY deletionChanged)
    Q_PROPERTY(bool deletionInCloud READ deletionInCloud NOTIFY deletionChanged)
    Q_PROPERTY(bool caseImportBusy READ caseImportBusy NOTIFY caseImportChanged)
    Q_PROPERTY(qreal caseImportProgress READ caseImportProgress NOTIFY caseImportChanged)
    Q_PROPERTY(bool caseImportSizeKnown READ caseImportSizeKnown NOTIFY caseImportChanged)
    Q_PROPERTY(QString caseImportError READ caseImportError NOTIFY caseImportChanged)

public:
    // Where the open of a case started from the page is: none under way, the case being read, or the case
    // (or a sample) being downloaded first. QML reads them as LMGalleryController.Loading and so on.
    enum OpenPhase : int {
        NotOpening = 0,
        Loading = 1,
        Downloading = 2,
    };
    Q_ENUM(OpenPhase)

    explicit LMGalleryController(QObject *parent = nullptr);
    ~LMGalleryController() override;

    QVariant documentController() const;
    // Disconnects the model taken before from this controller, then takes the new document controller's
    // model and announces it; a document controller without a model is stored without a signal.
    void setDocumentController(const QVariant &controller);
    // The gallery model taken last; null once it has been deleted.
    CaseGalleryModel *galleryModel() const;

    OpenPhase openPhase() const { return m_openPhase; }
    QString openProgressText() const;
    // The download's progress: current of maximum steps, the maximum 0 while unknown.
    int downloadCurrent() const { return m_downloadCurrent; }
    int downloadMaximum() const { return m_downloadMaximum; }
    // The open case's patient as the page shows it; empty without an open case.
    QString openCaseName() const;

    // The case the last askToDelete was for: its name as the grid shows it, and whether it has a cloud
    // copy (a sample case has none).
    QString deletionName() const { return m_deletionName; }
    bool deletionInCloud() const { return m_deletionInCloud; }

    bool caseImportBusy() const { return m_caseImportBusy; }
    qreal caseImportProgress() const { return m_caseImportProgress; }
    bool caseImportSizeKnown() const { return m_caseImportSizeKnown; }
    // Why the last import from an address failed; empty once another starts.
    QString caseImportError() const { return m_caseImportError; }

    // The gallery's name of a case: its patient's full name, or a stand-in for a case without names.
    static QString caseDisplayName(const QString &fullName);
    Q_INVOKABLE QString displayNameOf(const QString &fullName) const { return caseDisplayName(fullName); }
    // The picture a card shows for the gallery's preview address: none for the gallery's stand-in of a case
    // without photos, so that the card shows the patient's initials.
    Q_INVOKABLE QUrl cardPicture(const QUrl &previewSource) const;

    // Whether the sorted gallery has that row.
    Q_INVOKABLE bool hasCaseAt(int row) const;
    // The id of the case at the sorted gallery's row; empty when there is no such row.
    Q_INVOKABLE QString caseIdAt(int row) const;

public slots:
    void viewDidAppear() override;
    void viewWillAppear() override;
    void viewWillDisappear() override;
    void viewDidDisappear() override;

    // Opens the case at the sorted gallery's row, or the case of that id; a case saved by a newer program is
    // refused with failed(), else the open's phases start with Loading.
    void openRow(int row);
    void openCase(const QString &caseId);
    // Adds the published sample (its file in the cloud file store) to the gallery; it opens once it is
    // there. The open starts with Downloading.
    void importSample(const QString &url, const QString &sampleId);
    // Ends the download of an open under way; the open ends.
    void cancelOpen();
    // Creates a case with the patient's names (trimmed) and makes it the open case; false when the creation
    // was refused (failed() has said why).
    bool createCase(const QString &firstName, const QString &lastName);
    // Records the case at the sorted gallery's row as the one a deletion asks about; false, with nothing
    // recorded, when there is no such row.
    bool askToDelete(int row);
    // Deletes the case askToDelete recorded: from the cloud as well when asked and it has a cloud copy.
    void deleteAsked(bool fromCloudToo);

    // Starts the import of the zipped case folder at the address (trimmed); nothing while one runs or
    // without an address. A case imported opens.
    void startCaseImport(const QString &address);
    // Stops the download of an import under way, and forgets the last failure.
    void stopCaseImport();

signals:
    void galleryModelChanged();
    // For the gallery page's progress view while case information is imported.
    void metadataImportStarted(int numCases);
    void metadataImportProgress(int casesRemaining);
    void metadataImportFinished();

    void openProgressChanged();
    void openCaseNameChanged();
    void deletionChanged();
    void caseImportChanged();
    // A case imported from an address is in the gallery; the import's dialog closes.
    void caseImported(const QString &caseId);
    // Something the page asked for went wrong, or the open case was deleted elsewhere: a title and a message,
    // both translated.
    void failed(const QString &title, const QString &message);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    CaseGalleryProxyModel *sortedGallery() const;
    void connectDocumentController();
    void followActiveCase();
    void setOpenPhase(OpenPhase phase);
    void setDownloadProgress(int current, int maximum);
    // Ends an open under way and shows the failure.
    void failOpen(const QString &title, const QString &message);
    void setCaseImport(bool busy, qreal progress, bool sizeKnown, const QString &error);

    // Open phases (LMGalleryControllerOpen.cpp).
    void onCaseDownloadStarted();
    void onCaseDownloadProgress(int current, int maximum);
    void onCaseDownloadSucceeded();
    void onCaseLoadingStarted();
    void onCaseOpened();
    void onCaseLoadingFailed(const QString &errorMessage);
    void onCaseDownloadError(const QString &errorMessage);
    void onSceneDeserializeFailed();
    void onCaseCreationFailed(const QString &errorMessage);
    void onCaseDeletionFailed(const QString &errorMessage);
    void onActiveCaseDeletedElsewhere();
    // Imports from an address (LMGalleryControllerImport.cpp).
    void connectCaseImporter();

    QPointer<LMCaseDocumentController> m_documentController;
    QPointer<CaseGalleryModel> m_galleryModel;
    QPointer<LMCaseFile> m_activeCase;
    QList<QMetaObject::Connection> m_documentConnections;
    QList<QMetaObject::Connection> m_activeCaseConnections;

    OpenPhase m_openPhase = NotOpening;
    bool m_openingSample = false;
    int m_downloadCurrent = 0;
    int m_downloadMaximum = 0;

    QString m_deletionCaseId;
    QString m_deletionName;
    bool m_deletionInCloud = false;

    bool m_caseImportBusy = false;
    qreal m_caseImportProgress = 0;
    bool m_caseImportSizeKnown = false;
    QString m_caseImportError;
};
