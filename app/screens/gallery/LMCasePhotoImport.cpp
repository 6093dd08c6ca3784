/*
 * Passes photo changes on to the document controller and turns the signals that come back into
 * progress and failure messages. importNewFile() first adds a slot and then goes through
 * importFile() like an import into an existing slot. The outcome arrives in onImportDone(), which
 * keeps the slot, or onReadFailed(), which removes it. Two values link request and outcome:
 * m_awaiting tells whether a change was asked for here, and m_newSlotTag which slot must go if the
 * import fails.
 */
#include "screens/gallery/LMCasePhotoImport.h"

#include "case/CasePhotosModel.h"
#include "case/LMCaseFile.h"
#include "document/LMCaseDocumentController.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>

#include <utility>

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
    // The old controller's connections go first, so that a late signal from it cannot change the
    // progress shown for the new one.
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_documentController = documents;
    m_awaiting = false;
    setProgress(false, 0, 0);
    if (documents) {
        using Documents = LMCaseDocumentController;
        // The handles are kept so that a later change of controller can drop exactly these. A
        // progress signal passes m_importing on unchanged: only the start signal sets it.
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
    // data() takes the plain pointer out of the weak one, which is the type
    // setDocumentControllerVariant() asks for.
    return QVariant::fromValue(m_documentController.data());
}

void LMCasePhotoImport::setDocumentControllerVariant(const QVariant &documents)
{
    setDocumentController(documents.value<LMCaseDocumentController *>());
}

QString LMCasePhotoImport::progressText() const
{
    // A total of 0 means the steps are not known yet, so the text goes without numbers; step 2
    // with a total of 5 reads "step 2 of 5".
    return m_total > 0 ? tr("Importing the photo… step %1 of %2").arg(m_step).arg(m_total) : tr("Importing the photo…");
}

// The three values change only here, and one signal announces them together; a call that changes
// none of them sends nothing.
void LMCasePhotoImport::setProgress(bool importing, int step, int total)
{
    if (importing == m_importing && step == m_step && total == m_total)
        return;
    m_importing = importing;
    m_step = step;
    m_total = total;
    emit progressChanged();
}

bool LMCasePhotoImport::acceptsFile(const QUrl &file)
{
    // Only the end of the URL counts, in either case: "Face.JPEG" and "face.jpg" match,
    // "face.jpg.png" does not. The expression is built once, on the first call.
    static const QRegularExpression jpegName(QStringLiteral("\\.jpe?g$"), QRegularExpression::CaseInsensitiveOption);
    if (jpegName.match(file.toString()).hasMatch())
        return true;
    emit failed(tr("Error Reading File"), tr("Invalid format selected.  Please choose a JPG file to import."));
    return false;
}

void LMCasePhotoImport::importFile(int tag, const QUrl &file)
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (!m_documentController || m_importing || !acceptsFile(file))
        return;
    // Only a local file has a folder to come back to: for /photos/a/face.jpg it is /photos/a. It
    // is stored before the outcome is known, so an unreadable file moves the starting folder too.
    if (file.isLocalFile())
        QSettings().setValue(QLatin1String(lastPhotoFolderKey), QFileInfo(file.toLocalFile()).absolutePath());
    // Set before the call, because the controller may report a failure while the call still runs,
    // and onReadFailed() shows it only if the flag is up.
    m_awaiting = true;
    m_documentController->importPhotoForActiveCase(tag, file.toString());
}

void LMCasePhotoImport::importNewFile(const QUrl &file)
{
    Q_ASSERT(thread() == QThread::currentThread());
    // The shared pointer keeps the case alive until the end of this method, whatever the
    // controller does meanwhile.
    const std::shared_ptr<LMCaseFile> caseFile = m_documentController ? m_documentController->activeCaseFile() : nullptr;
    // importFile() makes the same checks, but here they must come before addPhoto(): otherwise a
    // refused file would already have a slot.
    if (!caseFile || m_importing || !acceptsFile(file))
        return;
    // Read before addPhoto() hands out a new tag, so that dropNewSlot() can put the old value
    // back.
    m_lastUserTagBefore = caseFile->photosModel()->lastUserTag();
    const int tag = caseFile->photosModel()->addPhoto();
    // Must be set before importFile(): an outcome that arrives during that call already looks for
    // it.
    m_newSlotTag = tag;
    importFile(tag, file);
    // A refusal (a sample case's photos, a read-only case) is told at once: the slot goes with it.
    if (!m_awaiting)
        dropNewSlot();
}

// Can be called more than once for one import: the first call resets the tag to -1, and later ones
// find nothing to remove.
void LMCasePhotoImport::dropNewSlot()
{
    const int tag = std::exchange(m_newSlotTag, -1);
    const std::shared_ptr<LMCaseFile> caseFile = m_documentController ? m_documentController->activeCaseFile() : nullptr;
    if (tag < 0 || !caseFile)
        return;
    const std::shared_ptr<CasePhotosModel> photos = caseFile->photosModel();
    // The row is looked up by tag now, since rows may have moved since the slot was added; a slot
    // already gone gives no row to remove.
    const int row = photos->rowOfTag(tag);
    if (row >= 0)
        photos->removeRows(row, 1);
    // The next photo of the person's own takes the number this one would have had.
    photos->setLastUserTag(m_lastUserTagBefore);
}

QUrl LMCasePhotoImport::photoFolder()
{
    const QString last = QSettings().value(QLatin1String(lastPhotoFolderKey)).toString();
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return QUrl::fromLocalFile(last);
    // writableLocation() gives an empty string when the system names no such folder.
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
    // The flag is up only during the call, so a read failure reported within it reaches failed()
    // and one that comes later does not.
    m_awaiting = true;
    m_documentController->rotatePhotoForActiveCase(tag, direction);
    m_awaiting = false;
    m_documentController->syncGalleryMetadata();
}

void LMCasePhotoImport::remove(int tag)
{
    Q_ASSERT(thread() == QThread::currentThread());
    // Tag 0 is refused here too, even when the caller has not asked isDeletable().
    if (!m_documentController || m_importing || !isDeletable(tag))
        return;
    m_awaiting = true;
    m_documentController->deletePhotoForActiveCase(tag);
    m_awaiting = false;
    m_documentController->syncGalleryMetadata();
}

void LMCasePhotoImport::onImportDone()
{
    // The last step and total stay as they were and only the running flag falls; the next start
    // sets both back to 0.
    setProgress(false, m_step, m_total);
    m_awaiting = false;
    // A new slot is part of the case's information, which is written again with it.
    if (std::exchange(m_newSlotTag, -1) >= 0 && m_documentController && m_documentController->activeCaseFile())
        m_documentController->activeCaseFile()->setCaseMetaDirty();
    if (m_documentController)
        m_documentController->syncGalleryMetadata();
}

void LMCasePhotoImport::onReadFailed(const QString &message)
{
    setProgress(false, m_step, m_total);
    // Noted before the flag is cleared. The clean-up below happens either way, but the message
    // goes out only for a change asked for here.
    const bool asked = m_awaiting;
    m_awaiting = false;
    dropNewSlot();
    if (asked)
        emit failed(tr("Error Reading File"), message);
}

bool LMCasePhotoImport::eventFilter(QObject *watched, QEvent *event)
{
    // Sent directly, since setProgress() would stay silent: the values are the same and only their
    // wording changes.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::LanguageChange)
        emit progressChanged();
    return QObject::eventFilter(watched, event);
}

