#include "screens/gallery/LMCasePhotoImport.h"

#include "document/LMCaseDocumentController.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <qpa/qplatformdialoghelper.h>

namespace {

// The folder of the last photo imported, where the next import starts.
constexpr const char *lastPhotoFolderKey = "photoImport/lastFolder";

} // namespace

LMCasePhotoImport::LMCasePhotoImport(QObject *parent)
    : QObject(parent)
{
    // Installing a translator sends the application a language change: the progress text follows it.
    if (QCoreApplication *application = QCoreApplication::instance())
        application->installEventFilter(this);
}

LMCasePhotoImport::~LMCasePhotoImport() = default;

void LMCasePhotoImport::setDocumentController(LMCaseDocumentController *documents)
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (documents == m_documentController)
        return;
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_documentController = documents;
    m_awaiting = false;
    setProgress(false, 0, 0);
    if (documents) {
        using Documents = LMCaseDocumentController;
        m_connections = {
            connect(documents, &Documents::photoImportStarted, this, [this] { setProgress(true, 0, 0); }),
            connect(documents, &Documents::photoImportProgress, this,
                [this](int step, int total) { setProgress(m_importing, step, total); }),
            connect(documents, &Documents::photoImportDone, this, &LMCasePhotoImport::onImportDone),
            connect(documents, &Documents::photoReadFailed, this, &LMCasePhotoImport::onReadFailed),
        };
    }
    emit documentControllerChanged();
}

LMCaseDocumentController *LMCasePhotoImport::documentController() const
{
    return m_documentController;
}

QVariant LMCasePhotoImport::documentControllerVariant() const
{
    return QVariant::fromValue(m_documentController.data());
}

void LMCasePhotoImport::setDocumentControllerVariant(const QVariant &documents)
{
    setDocumentController(documents.value<LMCaseDocumentController *>());
}

QString LMCasePhotoImport::progressText() const
{
    return m_total > 0 ? tr("Importing the photo… step %1 of %2").arg(m_step).arg(m_total) : tr("Importing the photo…");
}

void LMCasePhotoImport::setProgress(bool importing, int step, int total)
{
    if (importing == m_importing && step == m_step && total == m_total)
        return;
    m_importing = importing;
    m_step = step;
    m_total = total;
    emit progressChanged();
}

void LMCasePhotoImport::importFile(int tag, const QUrl &file)
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (!m_documentController || m_importing)
        return;
    static const QRegularExpression jpegName(QStringLiteral("\\.jpe?g$"), QRegularExpression::CaseInsensitiveOption);
    const QString path = file.toString();
    if (!jpegName.match(path).hasMatch()) {
        emit failed(tr("Error Reading File"), tr("Invalid format selected.  Please choose a JPG file to import."));
        return;
    }
    if (file.isLocalFile())
        QSettings().setValue(QLatin1String(lastPhotoFolderKey), QFileInfo(file.toLocalFile()).absolutePath());
    m_awaiting = true;
    m_documentController->importPhotoForActiveCase(tag, path);
}

QUrl LMCasePhotoImport::photoFolder()
{
    const QString last = QSettings().value(QLatin1String(lastPhotoFolderKey)).toString();
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return QUrl::fromLocalFile(last);
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir())
        return QUrl::fromLocalFile(pictures);
    return QUrl::fromLocalFile(QDir::homePath());
}

// Turns and deletions are refused at once or done.
void LMCasePhotoImport::rotate(int tag, int direction)
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (!m_documentController || m_importing)
        return;
    m_awaiting = true;
    m_documentController->rotatePhotoForActiveCase(tag, direction);
    m_awaiting = false;
    m_documentController->syncGalleryMetadata();
}

void LMCasePhotoImport::remove(int tag)
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (!m_documentController || m_importing || !isDeletable(tag))
        return;
    m_awaiting = true;
    m_documentController->deletePhotoForActiveCase(tag);
    m_awaiting = false;
    m_documentController->syncGalleryMetadata();
}

void LMCasePhotoImport::onImportDone()
{
    setProgress(false, m_step, m_total);
    m_awaiting = false;
    if (m_documentController)
        m_documentController->syncGalleryMetadata();
}

void LMCasePhotoImport::onReadFailed(const QString &message)
{
    setProgress(false, m_step, m_total);
    const bool asked = m_awaiting;
    m_awaiting = false;
    if (asked)
        emit failed(tr("Error Reading File"), message);
}

bool LMCasePhotoImport::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == QCoreApplication::instance() && event->type() == QEvent::LanguageChange)
        emit progressChanged();
    return QObject::eventFilter(watched, event);
}

void LMCasePhotoImport::nameFiltersWithoutPatterns(QObject *fileDialog)
{
    if (fileDialog)
        fileDialog->setProperty("options",
            QVariant::fromValue(QFileDialogOptions::FileDialogOptions(QFileDialogOptions::HideNameFilterDetails)));
}
