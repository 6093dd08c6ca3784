/*
 * Serves gallery pictures, first from a small in-memory cache and otherwise from the case's folder
 * on disk, then shrinks the result to cover the requested size. insertThumbnail fills the cache
 * and forgetThumbnail drops an entry; a picture read from disk is not added. Cache keys are
 * percent-encoded case ids, to match the encoded segments that requests are split into. A mutex
 * guards the cache, and an atomic pointer names the current provider.
 */
#include "models/LMGalleryImageProvider.h"

#include "base/ImageDecoding.h"
#include "models/CaseGalleryModel.h"
#include "models/LMImageProviderSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QUrl>
#include <QUuid>
#include <QtMath>

#include <algorithm>
#include <atomic>

namespace {

std::atomic<LMGalleryImageProvider *> currentInstance { nullptr };

// Entries are inserted with cost 1, so this is a number of pictures; a 31st pushes out the least
// recently used.
constexpr int cachedThumbnails = 30;

// The case folder a request names, or an empty text when the segment is not a case id in the form the
// gallery names its folders: nothing else of the root folder is read.
QString caseFolderName(const QString &segment)
{
    const QString decoded = QUrl::fromPercentEncoding(segment.toUtf8());
    const QUuid caseId(decoded);
    // QUuid also parses spellings without braces or in upper case; comparing with its own braced,
    // lower-case text rejects those.
    if (caseId.isNull() || caseId.toString(QUuid::WithBraces) != decoded)
        return QString();
    return decoded;
}

QImage readThumbnail(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoDetectImageFormat(true);
    // Applies the orientation stored in the file, so width and height are those of the upright
    // picture.
    reader.setAutoTransform(true);
    return LibVellox::decodeImage(reader);
}

} // namespace

QSize LMGalleryImageProvider::coveringSize(const QSize &imageSize, const QSize &requestedSize)
{
    if (imageSize.isEmpty())
        return imageSize;
    const qreal wide = requestedSize.width() > 0 ? qreal(requestedSize.width()) / imageSize.width() : 0;
    const qreal tall = requestedSize.height() > 0 ? qreal(requestedSize.height()) / imageSize.height() : 0;
    // The larger factor makes the picture cover both sides: 800x600 asked for at 200x200 has
    // factors 0.25 and 0.333, giving 267x200. A side of zero or less has factor 0 and leaves the
    // choice to the other one.
    const qreal factor = std::max(wide, tall);
    // Factor 0 means that neither side was asked for, and 1 or more would enlarge; both keep the
    // original size.
    if (factor <= 0 || factor >= 1)
        return imageSize;
    // Rounding up keeps the box covered, while the small subtraction stops a product such as
    // 200.0000000001 from becoming 201.
    return QSize(std::max(1, qCeil(imageSize.width() * factor - 1e-6)),
                 std::max(1, qCeil(imageSize.height() * factor - 1e-6)));
}

LMGalleryImageProvider *LMGalleryImageProvider::instance()
{
    LMGalleryImageProvider *provider = currentInstance.load();
    if (!provider) {
        provider = new LMGalleryImageProvider();
        currentInstance.store(provider);
    }
    return provider;
}

LMGalleryImageProvider::LMGalleryImageProvider()
    : QQuickImageProvider(QQmlImageProviderBase::Image)
    , m_thumbnails(cachedThumbnails)
{
}

LMGalleryImageProvider::~LMGalleryImageProvider()
{
    LMGalleryImageProvider *self = this;
    currentInstance.compare_exchange_strong(self, nullptr);
    QMutexLocker lock(&m_cacheMutex);
    m_thumbnails.clear();
}

void LMGalleryImageProvider::insertThumbnail(const QString &caseId, const QImage &thumbnail)
{
    const QString key = QString::fromUtf8(caseId.toUtf8().toPercentEncoding());
    QMutexLocker lock(&m_cacheMutex);
    // The cache owns the new copy and deletes an older picture under the same key.
    m_thumbnails.insert(key, new QImage(thumbnail), 1);
}

void LMGalleryImageProvider::forgetThumbnail(const QString &caseId)
{
    // Reads the pointer directly, since instance() would create a provider just to forget
    // something.
    LMGalleryImageProvider *provider = currentInstance.load();
    if (!provider)
        return;
    const QString key = QString::fromUtf8(caseId.toUtf8().toPercentEncoding());
    QMutexLocker lock(&provider->m_cacheMutex);
    provider->m_thumbnails.remove(key);
}

QImage LMGalleryImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    const QStringList segments = LMImageProviderSupport::encodedSegments(id);
    if (segments.size() != 2)
        return QImage();

    QImage image;
    {
        QMutexLocker lock(&m_cacheMutex);
        // Copied while locked: an insert on another thread could evict the entry and delete the
        // object behind this pointer. The copy shares the pixels, so it is cheap.
        if (const QImage *cached = m_thumbnails.object(segments.at(0)))
            image = *cached;
    }
    if (image.isNull()) {
        const QString folderName = caseFolderName(segments.at(0));
        if (!folderName.isEmpty()) {
            const QDir root(CaseGalleryModel::rootPath());
            QString path = QDir(root.filePath(folderName)).filePath(QStringLiteral("thumbnails/RequiredFrontal.jpg"));
            if (!QFileInfo::exists(path))
                path = CaseGalleryModel::legacyThumbnailPath(folderName);
            image = readThumbnail(path);
        }
    }
    if (image.isNull())
        image = LMImageProviderSupport::placeholder();
    // Set before scaling, so the engine learns the picture's full size and not that of the
    // returned copy.
    if (size)
        *size = image.size();
    // A card asks for its shown size: a larger picture would only be a larger texture to upload and to
    // sample down on every frame.
    const QSize shown = coveringSize(image.size(), requestedSize);
    // coveringSize has kept the proportions apart from rounding, so its size is used exactly.
    if (shown != image.size())
        image = image.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}
