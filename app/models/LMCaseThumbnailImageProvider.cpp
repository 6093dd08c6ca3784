/*
 * Answers image requests for open cases by looking the case up in a registry of weak pointers,
 * asking it for a thumbnail future and waiting for the result. Registration and lookup come from
 * different threads, so a mutex covers the map access, but not the image work. An atomic pointer
 * holds the live provider, and a separate flag records that it was destroyed, which stops instance
 * from making another until forEngine clears the flag.
 */
#include "models/LMCaseThumbnailImageProvider.h"

#include "case/LMAbstractCaseDataProvider.h"
#include "case/LMCaseFile.h"
#include "models/LMImageProviderSupport.h"
#include "platform/LMLogging.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <optional>

namespace {

// Set on the GUI thread, read by requests on the image-loading thread.
std::atomic<LMCaseThumbnailImageProvider *> currentInstance { nullptr };
std::atomic<bool> instanceDestroyed { false };

// Only the names the case's photo slots give their files ask for a thumbnail: a request address names
// nothing else in the case's folder.
bool isSlotPhotoName(const QString &name)
{
    // Ten digits can exceed an int: 9999999999 matches here, but toInt below then reports failure.
    static const QRegularExpression userPhoto(QStringLiteral("^user_photo_([0-9]{1,10})\\.jpg$"));
    for (int slot = RequiredFrontal; slot <= OptionalRightBuccal; ++slot) {
        if (name == LMAbstractCaseDataProvider::photoFileName(RequiredImageType(slot)))
            return true;
    }
    const QRegularExpressionMatch match = userPhoto.match(name);
    if (!match.hasMatch())
        return false;
    bool isNumber = false;
    const int tag = match.captured(1).toInt(&isNumber);
    // Building the name back from the tag rejects other spellings of the same number, such as
    // extra leading zeros that toInt would drop.
    return isNumber && tag >= firstUserPhotoTag
        && LMAbstractCaseDataProvider::photoFileName(RequiredImageType(tag)) == name;
}

// The case is a GUI-thread object: when the document controller has let go of it meanwhile, the last
// reference is dropped there rather than on the image-loading thread.
void releaseOnOwnerThread(std::shared_ptr<LMCaseFile> caseFile)
{
    QCoreApplication *application = QCoreApplication::instance();
    // Moving the pointer into the queued functor lets the last reference go on the application's
    // thread, once its event loop has run it. With other owners left, this reference simply goes
    // out of scope.
    if (caseFile.use_count() == 1 && application && QThread::currentThread() != application->thread())
        QMetaObject::invokeMethod(
            application, [last = std::move(caseFile)] {}, Qt::QueuedConnection);
}

} // namespace

LMCaseThumbnailImageProvider *LMCaseThumbnailImageProvider::instance()
{
    if (instanceDestroyed)
        return nullptr;
    LMCaseThumbnailImageProvider *provider = currentInstance.load();
    if (!provider) {
        provider = new LMCaseThumbnailImageProvider();
        currentInstance.store(provider);
    }
    return provider;
}

LMCaseThumbnailImageProvider *LMCaseThumbnailImageProvider::forEngine()
{
    // While a provider is alive the flag is false already, so this changes nothing and instance
    // returns that provider.
    instanceDestroyed = false;
    return instance();
}

LMCaseThumbnailImageProvider::LMCaseThumbnailImageProvider()
    : QQuickImageProvider(QQmlImageProviderBase::Image, QQmlImageProviderBase::ForceAsynchronousImageLoading)
{
}

LMCaseThumbnailImageProvider::~LMCaseThumbnailImageProvider()
{
    qCDebug(lmxLoggingCategory) << "Deleting LMCaseThumbnailImageProvider";
    // instance tests this flag first, so setting it before the pointer is cleared keeps a later
    // call from finding null and making a new provider.
    instanceDestroyed = true;
    LMCaseThumbnailImageProvider *self = this;
    // The pointer is cleared only if it still names this object. The exchange needs a variable,
    // because on a mismatch it writes the current value there.
    currentInstance.compare_exchange_strong(self, nullptr);
    QMutexLocker lock(&m_registryMutex);
    m_cases.clear();
}

void LMCaseThumbnailImageProvider::addCase(const std::shared_ptr<LMCaseFile> &caseFile)
{
    if (!caseFile)
        return;
    QMutexLocker lock(&m_registryMutex);
    m_cases.insert(caseFile->id(), caseFile);
}

void LMCaseThumbnailImageProvider::removeCase(const QString &caseId)
{
    QMutexLocker lock(&m_registryMutex);
    m_cases.remove(caseId);
}

QImage LMCaseThumbnailImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    // The first three segments choose the picture: case id, kind, then file name or slot. A fourth
    // one, the stamp, is not read.
    const QStringList segments = QUrl::fromPercentEncoding(id.toLatin1()).split(QLatin1Char('/'));
    QImage image;
    if (segments.size() >= 3) {
        if (segments.at(2) == QLatin1String("-1"))
            return QImage();
        std::shared_ptr<LMCaseFile> caseFile;
        {
            QMutexLocker lock(&m_registryMutex);
            // The weak pointer becomes an owning one, so a closed case either gives null here or
            // stays alive until its thumbnail has been asked for.
            caseFile = m_cases.value(segments.at(0)).lock();
        }
        if (caseFile) {
            std::optional<QFuture<QImage>> thumbnail;
            if (segments.at(1) == QLatin1String("photos") && isSlotPhotoName(segments.at(2))) {
                // This branch asks with size -1 by -1 and leaves requestedSize unused, unlike the
                // requiredPhoto branch.
                thumbnail = caseFile->thumbnailForPhoto(segments.at(2), QSize(-1, -1));
            } else if (segments.at(1) == QLatin1String("requiredPhoto")) {
                bool isNumber = false;
                const int slot = segments.at(2).toInt(&isNumber);
                // Text that is not a number, or a negative slot such as -2, falls back to slot 0;
                // an exact "-1" has returned above.
                thumbnail = caseFile->thumbnailForRequiredImage(
                    RequiredImageType(isNumber && slot >= 0 ? slot : 0), requestedSize);
            }
            // The case is let go before the wait, so a slow thumbnail does not keep a closed case
            // alive through this pointer.
            releaseOnOwnerThread(std::move(caseFile));
            if (thumbnail)
                image = LMImageProviderSupport::waitForImage(*thumbnail, QImage(), "thumbnail request");
        }
    }
    // A short address, an unknown case, a refused name or a failed thumbnail ends here with a null
    // image.
    if (image.isNull())
        image = LMImageProviderSupport::placeholder();
    if (size)
        *size = image.size();
    return image;
}
