#include "CloudGalleryTestSupport.h"
#include "LogRecorder.h"

#include "cloud/FirebaseCaseGallery.h"
#include "cloudclient/TestApi.h"
#include "platform/LMShutdownState.h"

#include <QColor>

namespace {

// Every thumbnail outcome a gallery reports, in order.
class ThumbnailRecorder
{
public:
    struct Outcome
    {
        bool fetched = false;
        QString caseId;
        QImage thumbnail;
        QString errorMessage;
    };

    explicit ThumbnailRecorder(FirebaseCaseGallery &gallery)
    {
        QObject::connect(&gallery, &FirebaseCaseGallery::caseThumbnailFetched,
            [this](const QString &caseId, const QImage &thumbnail) {
                outcomes.push_back({ true, caseId, thumbnail, QString() });
            });
        QObject::connect(&gallery, &FirebaseCaseGallery::caseThumbnailFetchFailed,
            [this](const QString &caseId, const QString &errorMessage) {
                outcomes.push_back({ false, caseId, QImage(), errorMessage });
            });
    }

    std::vector<Outcome> outcomes;
};

class CloudGalleryThumbnails : public gallerytest::TwoDevices
{
protected:
    std::string thumbnailPath(const QString &caseId) const
    {
        return "lmx_cases/" + uid + "/" + caseId.toStdString() + "/thumbnails/RequiredFrontal.jpg";
    }
    void seedThumbnail(const QString &caseId, const QByteArray &bytes)
    {
        ASSERT_EQ(lmcloud::TestApi::seedObject(deviceA(), thumbnailPath(caseId), bytes, "image/jpeg"), 0);
    }
    // Asks for the thumbnail until an outcome has been reported. While a download of the case is
    // pending the requests are ignored, so after one that ended silently the next outcome belongs to a
    // download started later.
    static bool requestUntilReported(FirebaseCaseGallery &gallery, const QString &caseId, ThumbnailRecorder &recorder)
    {
        const std::size_t before = recorder.outcomes.size();
        return gallerytest::waitUntil([&] {
            if (recorder.outcomes.size() > before)
                return true;
            gallery.requestCaseThumbnailAsync(caseId);
            return false;
        });
    }
    static QImage decodedJpeg(const QByteArray &bytes) { return QImage::fromData(bytes, "JPG"); }
};

QString newCaseId()
{
    return QUuid::createUuid().toString(QUuid::WithBraces);
}

} // namespace

TEST_F(CloudGalleryThumbnails, EachOutcomeEndsAsItsTableSays)
{
    const QByteArray jpeg = gallerytest::encoded(gallerytest::gradientPicture(Qt::red), "JPG");
    struct Case
    {
        const char *name;
        QByteArray bytes; // the stored thumbnail
        int code; // the download's first attempt fails with it; 0: no failure
        QString failure; // reported as caseThumbnailFetchFailed; empty: ends silently
        const char *logLine; // exact line in the default category, or null for none about thumbnails
    };
    const std::vector<Case> cases = {
        { "cancelled", jpeg, 11, QString(), nullptr },
        { "missing file", jpeg, 2, QString(), nullptr },
        { "refused", jpeg, 7, QString(), "Permission Denied fetching thumbnail" },
        { "unknown failure", jpeg, 1, "Injected failure (code 1).",
            "Error fetching thumbnail: 1 message: Injected failure (code 1)." },
        { "too large", jpeg, 5, "Injected failure (code 5).",
            "Error fetching thumbnail: 5 message: Injected failure (code 5)." },
        { "unreachable", jpeg, 8, "Injected failure (code 8).",
            "Error fetching thumbnail: 8 message: Injected failure (code 8)." },
        { "empty file", QByteArray(), 0, "Failed to decode image data", nullptr },
        { "PNG picture", gallerytest::encoded(gallerytest::gradientPicture(Qt::blue), "PNG"), 0,
            "Failed to decode image data", nullptr },
        { "text", QByteArray("not a picture"), 0, "Failed to decode image data", nullptr },
    };
    FirebaseCaseGallery gallery;
    ThumbnailRecorder recorder(gallery);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        recorder.outcomes.clear();
        const QString caseId = newCaseId();
        seedThumbnail(caseId, c.bytes);
        if (c.code != 0)
            lmcloud::TestApi::failNext(deviceA(), lmcloud::Op::ObjectGet, thumbnailPath(caseId), c.code);
        LogRecorder log;
        gallery.requestCaseThumbnailAsync(caseId);
        ASSERT_TRUE(requestUntilReported(gallery, caseId, recorder));
        ASSERT_EQ(recorder.outcomes.size(), 1u);
        const ThumbnailRecorder::Outcome &outcome = recorder.outcomes.front();
        EXPECT_EQ(outcome.caseId, caseId);
        if (!c.failure.isEmpty()) {
            EXPECT_FALSE(outcome.fetched);
            EXPECT_EQ(outcome.errorMessage, c.failure);
        } else {
            // The silent end dropped the entry, so a later request downloaded the picture.
            EXPECT_TRUE(outcome.fetched);
            EXPECT_EQ(outcome.thumbnail, decodedJpeg(jpeg));
        }
        EXPECT_EQ(log.countContaining("default", "thumbnail"), c.logLine ? 1 : 0);
        if (c.logLine) {
            EXPECT_EQ(log.count("default", c.logLine), 1);
        }
    }
}

TEST_F(CloudGalleryThumbnails, TwoRequestsInARowStartOneDownload)
{
    FirebaseCaseGallery gallery;
    ThumbnailRecorder recorder(gallery);
    const QString caseId = newCaseId();
    const QByteArray jpeg = gallerytest::encoded(gallerytest::gradientPicture(Qt::green), "JPG");
    seedThumbnail(caseId, jpeg);

    // Offline, every download fails at once with 8, which is reported; a second download would be too.
    lmcloud::TestApi::setOnline(deviceA(), false);
    gallery.requestCaseThumbnailAsync(caseId);
    gallery.requestCaseThumbnailAsync(caseId);
    ASSERT_TRUE(gallerytest::waitUntil([&] { return !recorder.outcomes.empty(); }));
    lmcloud::TestApi::setOnline(deviceA(), true);
    ASSERT_TRUE(requestUntilReported(gallery, caseId, recorder));

    ASSERT_EQ(recorder.outcomes.size(), 2u);
    EXPECT_FALSE(recorder.outcomes[0].fetched);
    EXPECT_TRUE(recorder.outcomes[1].fetched);
    EXPECT_EQ(recorder.outcomes[1].thumbnail, decodedJpeg(jpeg));
}

TEST_F(CloudGalleryThumbnails, RequestAfterACancelWaitsForTheCancelledDownload)
{
    FirebaseCaseGallery gallery;
    ThumbnailRecorder recorder(gallery);
    const QString caseId = newCaseId();
    // Larger than one transfer chunk, so that a held download cannot finish.
    const QByteArray before = gallerytest::encoded(gallerytest::noisePicture(300, 7), "JPG");
    const QByteArray after = gallerytest::encoded(gallerytest::noisePicture(300, 8), "JPG");
    ASSERT_GT(before.size(), 64 * 1024);
    ASSERT_LT(after.size(), 1024 * 1024);
    seedThumbnail(caseId, before);

    LogRecorder log;
    lmcloud::TestApi::holdTransfers(deviceA(), true);
    gallery.requestCaseThumbnailAsync(caseId);
    gallery.cancelThumbnailDownloads();
    gallery.requestCaseThumbnailAsync(caseId);
    // A download that went on, or one started by the second request, would now meet a changed file and
    // be reported as a failure.
    seedThumbnail(caseId, after);
    lmcloud::TestApi::holdTransfers(deviceA(), false);

    // The cancellation ends silently; the first request after it downloads the new picture.
    ASSERT_TRUE(requestUntilReported(gallery, caseId, recorder));
    ASSERT_EQ(recorder.outcomes.size(), 1u);
    EXPECT_TRUE(recorder.outcomes.front().fetched);
    EXPECT_EQ(recorder.outcomes.front().thumbnail, decodedJpeg(after));
    EXPECT_EQ(log.countContaining("default", "thumbnail"), 0);
}

TEST_F(CloudGalleryThumbnails, NothingIsFetchedWhileShuttingDownOrSignedOut)
{
    FirebaseCaseGallery gallery;
    ThumbnailRecorder recorder(gallery);
    const QString caseId = newCaseId();
    seedThumbnail(caseId, gallerytest::encoded(gallerytest::gradientPicture(Qt::yellow), "JPG"));

    // Offline, a download started by either request would fail at once and be reported.
    lmcloud::TestApi::setOnline(deviceA(), false);
    LMShutdownState::flag() = true;
    gallery.requestCaseThumbnailAsync(caseId);
    LMShutdownState::flag() = false;
    signOutDeviceA();
    gallery.requestCaseThumbnailAsync(caseId);

    // The first outcome is that of a download started after going online again.
    lmcloud::TestApi::setOnline(deviceA(), true);
    ASSERT_TRUE(signInDeviceA());
    ASSERT_TRUE(requestUntilReported(gallery, caseId, recorder));
    ASSERT_EQ(recorder.outcomes.size(), 1u);
    EXPECT_TRUE(recorder.outcomes.front().fetched);
}
