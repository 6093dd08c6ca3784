#include "screens/gallery/LMGalleryController.h"

#include "document/LMCaseDocumentController.h"
#include "models/CaseGalleryModel.h"

#include <QDebug>
#include <QThread>

LMGalleryController::LMGalleryController(QObject *parent)
    : LMViewControllerBase(parent)
{
}

LMGalleryController::~LMGalleryController() = default;

QVariant LMGalleryController::documentController() const
{
    return QVariant::fromValue(m_documentController.data());
}

CaseGalleryModel *LMGalleryController::galleryModel() const
{
    return m_galleryModel;
}

void LMGalleryController::setDocumentController(const QVariant &controller)
{
    Q_ASSERT(thread() == QThread::currentThread());
    m_documentController = controller.value<LMCaseDocumentController *>();
    // A model deleted meanwhile reads null here and has no connections left to drop.
    if (m_galleryModel)
        disconnect(m_galleryModel, nullptr, this, nullptr);
    CaseGalleryModel *model = m_documentController ? m_documentController->galleryModel() : nullptr;
    if (!model)
        return;
    m_galleryModel = model;
    emit galleryModelChanged();
}

void LMGalleryController::viewDidAppear()
{
    qDebug() << "Gallery did appear";
}

void LMGalleryController::viewWillAppear() { }

void LMGalleryController::viewWillDisappear() { }

void LMGalleryController::viewDidDisappear() { }
