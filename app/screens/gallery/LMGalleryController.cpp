/*
 * Connects the gallery page to the document controller and its open case. setDocumentController()
 * swaps the signal connections when the controller changes and then publishes its gallery model.
 * followActiveCase() runs at each swap and at each activeCaseChanged; it moves the name
 * connections to the case now open, whose name openCaseName() composes. Rows given to hasCaseAt()
 * and caseIdAt() count in the sorted proxy, not in the gallery model. A language change announces
 * the translated texts again.
 */
#include "screens/gallery/LMGalleryController.h"

#include "case/LMCaseFile.h"
#include "document/LMCaseDocumentController.h"
#include "models/CaseGalleryModel.h"
#include "models/CaseGalleryProxyModel.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QThread>

LMGalleryController::LMGalleryController(QObject *parent)
    : LMViewControllerBase(parent)
{
    // Installing a translator sends the application a language change: the texts made here follow it.
    if (QCoreApplication *application = QCoreApplication::instance())
        application->installEventFilter(this);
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
    LMCaseDocumentController *documents = controller.value<LMCaseDocumentController *>();
    // The same controller given again keeps its connections, but its gallery model is still read
    // anew below, so a model it got later is picked up.
    if (documents != m_documentController) {
        m_documentController = documents;
        connectDocumentController();
    }
    // A model deleted meanwhile reads null here and has no connections left to drop.
    if (m_galleryModel)
        disconnect(m_galleryModel, nullptr, this, nullptr);
    CaseGalleryModel *model = m_documentController ? m_documentController->galleryModel() : nullptr;
    if (!model)
        return;
    m_galleryModel = model;
    emit galleryModelChanged();
}

void LMGalleryController::connectDocumentController()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_documentConnections))
        disconnect(connection);
    m_documentConnections.clear();
    // Called before the null check, so that losing the controller also lets go of the open case
    // and empties its name.
    followActiveCase();
    LMCaseDocumentController *documents = m_documentController;
    if (!documents)
        return;
    using Documents = LMCaseDocumentController;
    // The handles are kept to drop these connections at the next change. The deletion failure goes
    // through a lambda because its handler takes only the message.
    m_documentConnections = {
        connect(documents, &Documents::activeCaseChanged, this, &LMGalleryController::followActiveCase),
        connect(documents, &Documents::caseDownloadStarted, this, &LMGalleryController::onCaseDownloadStarted),
        connect(documents, &Documents::caseDownloadProgress, this, &LMGalleryController::onCaseDownloadProgress),
        connect(documents, &Documents::caseDownloadSucceeded, this, &LMGalleryController::onCaseDownloadSucceeded),
        connect(documents, &Documents::caseLoadingStarted, this, &LMGalleryController::onCaseLoadingStarted),
        connect(documents, &Documents::caseOpenedSuccessfully, this, &LMGalleryController::onCaseOpened),
        connect(documents, &Documents::caseLoadingFailed, this, &LMGalleryController::onCaseLoadingFailed),
        connect(documents, &Documents::caseDownloadError, this, &LMGalleryController::onCaseDownloadError),
        connect(documents, &Documents::sceneDeserializeFailed, this, &LMGalleryController::onSceneDeserializeFailed),
        connect(documents, &Documents::caseCreationFailed, this, &LMGalleryController::onCaseCreationFailed),
        connect(documents, &Documents::caseDeletionFailed, this,
            [this](const QString &, const QString &errorMessage) { onCaseDeletionFailed(errorMessage); }),
        connect(documents, &Documents::activeCaseDeletedElsewhere, this,
            &LMGalleryController::onActiveCaseDeletedElsewhere),
    };
    connectCaseImporter();
}

CaseGalleryProxyModel *LMGalleryController::sortedGallery() const
{
    return m_documentController ? m_documentController->galleryProxy() : nullptr;
}

bool LMGalleryController::hasCaseAt(int row) const
{
    const CaseGalleryProxyModel *cases = sortedGallery();
    // With three rows, 0 to 2 pass and -1 and 3 do not; without a proxy no row does.
    return cases && row >= 0 && row < cases->rowCount();
}

QString LMGalleryController::caseIdAt(int row) const
{
    // A row outside the list gives an empty id, so callers can pass a selection of -1.
    if (!hasCaseAt(row))
        return {};
    const CaseGalleryProxyModel *cases = sortedGallery();
    return cases->index(row, 0).data(CaseGalleryModel::IdRole).toString();
}

QString LMGalleryController::caseDisplayName(const QString &fullName)
{
    const QString name = fullName.trimmed();
    return name.isEmpty() ? tr("Unnamed Case") : name;
}

QUrl LMGalleryController::cardPicture(const QUrl &previewSource) const
{
    // Only the last part of the path is compared, so the placeholder is recognised in whatever
    // folder it lies; it becomes an empty URL and other pictures pass unchanged.
    return previewSource.fileName() == QLatin1String("galleryThumbnailPlaceholder.png") ? QUrl() : previewSource;
}

void LMGalleryController::followActiveCase()
{
    // Without this, renaming a case that is no longer the open one would still announce a new name
    // here.
    for (const QMetaObject::Connection &connection : std::as_const(m_activeCaseConnections))
        disconnect(connection);
    m_activeCaseConnections.clear();
    LMCaseFile *open = m_documentController && m_documentController->hasActiveCase()
        ? m_documentController->activeCase().value<LMCaseFile *>()
        : nullptr;
    m_activeCase = open;
    // Either name is part of the composed text, so both signals lead to the same announcement.
    if (open)
        m_activeCaseConnections = {
            connect(open, &LMCaseFile::firstNameChanged, this, &LMGalleryController::openCaseNameChanged),
            connect(open, &LMCaseFile::lastNameChanged, this, &LMGalleryController::openCaseNameChanged),
        };
    // Sent even when no case is open, so that the page drops the previous name.
    emit openCaseNameChanged();
}

QString LMGalleryController::openCaseName() const
{
    // No open case gives an empty string, unlike an open case without names, which gets the
    // "Unnamed Case" text.
    if (!m_activeCase)
        return {};
    return caseDisplayName(m_activeCase->firstName() + QLatin1Char(' ') + m_activeCase->lastName());
}

bool LMGalleryController::eventFilter(QObject *watched, QEvent *event)
{
    // The filter sits on the application object, so the other events sent to it pass through here
    // as well and go on to the base class.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::LanguageChange) {
        emit openProgressChanged();
        emit openCaseNameChanged();
    }
    return LMViewControllerBase::eventFilter(watched, event);
}

// Of the four appearance methods only this one does anything, a debug line; the connections do not
// depend on whether the page is showing.
void LMGalleryController::viewDidAppear()
{
    qDebug() << "Gallery did appear";
}

void LMGalleryController::viewWillAppear() { }

void LMGalleryController::viewWillDisappear() { }

void LMGalleryController::viewDidDisappear() { }
