#pragma once

#include "screens/base/LMViewControllerBase.h"

#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class CaseGalleryModel;
class LMCaseDocumentController;

// The controller of the case gallery page. The page has no render item and no scene: the controller
// records the document controller and its gallery model and replaces the base's view lifecycle by
// operations that only log. The page takes its case list and actions from the document controller itself.
//
// Contract: GUI thread only. The gallery model is held weakly: the document controller makes a new one
// at every sign-in and deletes it at sign-out, so a model taken earlier may be gone.
class LMGalleryController : public LMViewControllerBase
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(
        QVariant documentController READ documentController WRITE setDocumentController NOTIFY galleryModelChanged)

public:
    explicit LMGalleryController(QObject *parent = nullptr);
    ~LMGalleryController() override;

    QVariant documentController() const;
    // Disconnects the model taken before from this controller, then takes the new document controller's
    // model and announces it; a document controller without a model is stored without a signal.
    void setDocumentController(const QVariant &controller);
    // The gallery model taken last; null once it has been deleted.
    CaseGalleryModel *galleryModel() const;

public slots:
    void viewDidAppear() override;
    void viewWillAppear() override;
    void viewWillDisappear() override;
    void viewDidDisappear() override;

signals:
    void galleryModelChanged();
    // For the gallery page's progress view while case information is imported.
    void metadataImportStarted(int numCases);
    void metadataImportProgress(int casesRemaining);
    void metadataImportFinished();

private:
    QPointer<LMCaseDocumentController> m_documentController;
    QPointer<CaseGalleryModel> m_galleryModel;
};
