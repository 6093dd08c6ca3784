#include "CloudGalleryTestSupport.h"
#include "LogRecorder.h"

#include "cloud/FirebaseStorageImageProvider.h"
#include "cloudclient/TestApi.h"

#include <QQuickImageResponse>
#include <QQuickTextureFactory>

#include <atomic>

namespace {

struct Delivery
{
    bool finished = false;
    QImage image;
    QString error;
};

// Asks the provider for the id as the QML image loader would and waits for the response.
Delivery fetch(QQuickAsyncImageProvider &provider, const QString &id)
{
    std::unique_ptr<QQuickImageResponse> response(provider.requestImageResponse(id, QSize(10, 10)));
    auto done = std::make_shared<std::atomic<bool>>(false);
    QObject::connect(response.get(), &QQuickImageResponse::finished, [done] { *done = true; });
    Delivery delivery;
    delivery.finished = gallerytest::waitUntil([&] { return done->load(); });
    if (delivery.finished) {
        delivery.error = response->errorString();
        const std::unique_ptr<QQuickTextureFactory> texture(response->textureFactory());
        if (texture)
            delivery.image = texture->image().convertToFormat(QImage::Format_ARGB32);
    }
    return delivery;
}

QImage asDelivered(const QImage &picture)
{
    return picture.convertToFormat(QImage::Format_ARGB32);
}

class CloudStorageImages : public gallerytest::TwoDevices
{
protected:
    // Made while no app exists: it refuses whatever the process-wide cache does not hold, so it shows
    // what the cache holds without downloading anything.
    static void SetUpTestSuite() { s_cacheOnly = new FirebaseStorageImageProvider; }
    static void TearDownTestSuite()
    {
        delete s_cacheOnly;
        s_cacheOnly = nullptr;
    }

    // A sample-case folder of its own for each test: the cache outlives the tests.
    void SetUp() override
    {
        gallerytest::TwoDevices::SetUp();
        folder = QUuid::createUuid().toString(QUuid::WithoutBraces);
    }

    QString path(const QString &name) const { return folder + "/" + name; }
    void seed(const QString &name, const QByteArray &bytes)
    {
        ASSERT_EQ(lmcloud::TestApi::seedObject(deviceA(), "lmx_sample_cases/" + path(name).toStdString(), bytes), 0);
    }
    static bool cached(const QString &decodedPath) { return !fetch(*s_cacheOnly, decodedPath).image.isNull(); }

    static inline FirebaseStorageImageProvider *s_cacheOnly = nullptr;
    QString folder;
};

} // namespace

TEST_F(CloudStorageImages, PictureIsDownloadedOnceThenServedFromTheCache)
{
    const QImage picture = gallerytest::gradientPicture(Qt::red, 40);
    seed("preview.png", gallerytest::encoded(picture, "PNG"));
    FirebaseStorageImageProvider provider;
    const Delivery first = fetch(provider, path("preview.png"));
    ASSERT_TRUE(first.finished);
    EXPECT_EQ(first.error, QString());
    EXPECT_EQ(first.image, asDelivered(picture)); // at its own size, not the requested one

    // Another object under the name now; the second request does not see it.
    seed("preview.png", QByteArray("no longer a picture"));
    const Delivery second = fetch(provider, path("preview.png"));
    EXPECT_EQ(second.error, QString());
    EXPECT_EQ(second.image, asDelivered(picture));
}

TEST_F(CloudStorageImages, PercentEncodedIdNamesTheDecodedObjectAndCacheEntry)
{
    const QImage picture = gallerytest::gradientPicture(Qt::blue, 24);
    seed("front view.png", gallerytest::encoded(picture, "PNG"));
    FirebaseStorageImageProvider provider;
    EXPECT_EQ(fetch(provider, path("front%20view.png")).image, asDelivered(picture));
    EXPECT_TRUE(cached(path("front view.png")));
}

TEST_F(CloudStorageImages, IdsNamingNoSampleCaseObjectAreRefusedWithoutADownload)
{
    // Each of these would, once decoded, leave the sample-case folder or name no object at all. A
    // download would end with the file store's own message instead.
    const QStringList ids
        = { "", "../x", "%2E%2E/lmx_cases/x.png", "a//b.png", "a/./b.png", "a\\b.png", "a/%0A.png", "/" };
    FirebaseStorageImageProvider provider;
    for (const QString &id : ids) {
        SCOPED_TRACE(id.toStdString());
        const Delivery delivery = fetch(provider, id);
        ASSERT_TRUE(delivery.finished);
        EXPECT_TRUE(delivery.image.isNull());
        EXPECT_EQ(delivery.error, QStringLiteral("no storage object for \"%1\"").arg(id));
    }
    EXPECT_EQ(fetch(*s_cacheOnly, path("uncached.png")).error,
        QStringLiteral("no storage object for \"%1\"").arg(path("uncached.png")));
}

TEST_F(CloudStorageImages, UnusableObjectsFailWithTheirReason)
{
    struct Case
    {
        const char *name;
        QByteArray bytes; // none: no object
        QString error; // %1 the decoded path; empty: the file store's message
        const char *warning; // in the "lmx" category
    };
    const std::vector<Case> cases = {
        { "missing", QByteArray(), QString(), "Failed to download" },
        { "empty.png", QByteArray(""), "empty response for %1", nullptr },
        { "text.png", QByteArray("not a picture"), "could not decode %1", "Storage image unusable: could not decode" },
        { "huge.png", QByteArray(4194304 + 100, 'x'), "%1 is larger than the 4194304 byte download buffer",
            "Storage image unusable: " },
    };
    FirebaseStorageImageProvider provider;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.bytes.isNull())
            seed(c.name, c.bytes);
        LogRecorder log;
        const Delivery delivery = fetch(provider, path(c.name));
        ASSERT_TRUE(delivery.finished);
        EXPECT_TRUE(delivery.image.isNull());
        if (c.error.isEmpty())
            EXPECT_FALSE(delivery.error.isEmpty());
        else
            EXPECT_EQ(delivery.error, c.error.arg(path(c.name)));
        EXPECT_EQ(log.countContaining("lmx", c.warning ? c.warning : "Storage image"), c.warning ? 1 : 0);
        EXPECT_FALSE(cached(path(c.name)));
    }
}

TEST_F(CloudStorageImages, ThirtyThirdPictureDropsTheLeastRecentlyUsedOne)
{
    const int kPictures = 33;
    FirebaseStorageImageProvider provider;
    for (int i = 0; i < kPictures - 1; ++i) {
        seed(QString("%1.png").arg(i),
            gallerytest::encoded(gallerytest::gradientPicture(QColor(i * 7, 0, 0), 4), "PNG"));
        ASSERT_EQ(fetch(provider, path(QString("%1.png").arg(i))).error, QString()) << i;
    }
    // Picture 0 is used again, so picture 1 is now the least recently used.
    ASSERT_TRUE(cached(path("0.png")));
    seed("32.png", gallerytest::encoded(gallerytest::gradientPicture(Qt::green, 4), "PNG"));
    ASSERT_EQ(fetch(provider, path("32.png")).error, QString());

    EXPECT_FALSE(cached(path("1.png")));
    for (int i : { 0, 2, 31, 32 })
        EXPECT_TRUE(cached(path(QString("%1.png").arg(i)))) << i;
}

TEST_F(CloudStorageImages, ResponseDestroyedBeforeDeliveryStillFillsTheCache)
{
    const QImage picture = gallerytest::gradientPicture(Qt::magenta, 32);
    seed("gone.png", gallerytest::encoded(picture, "PNG"));
    FirebaseStorageImageProvider provider;
    delete provider.requestImageResponse(path("gone.png"), QSize());
    ASSERT_TRUE(gallerytest::waitUntil([&] { return cached(path("gone.png")); }));
    EXPECT_EQ(fetch(*s_cacheOnly, path("gone.png")).image, asDelivered(picture));
}
