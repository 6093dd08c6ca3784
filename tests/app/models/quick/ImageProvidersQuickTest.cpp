#include "EventLoopWait.h"
#include "QuickHostFixture.h"

#include "case/LMAbstractCaseDataProvider.h"
#include "case/LMCaseFile.h"
#include "case/LMLocalFileCaseDataProvider.h"
#include "models/LMCaseThumbnailImageProvider.h"
#include "models/LMGalleryImageProvider.h"
#include "models/LMImageProviderSupport.h"
#include "models/LMSceneViewImageProvider.h"
#include "platform/LMShutdownState.h"
#include "quick/VelloxItem.h"

#include <QDir>
#include <QFileInfo>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Images are compared by content. The null check keeps a null image from passing even if the
// placeholder itself were null.
bool isPlaceholder(const QImage &image)
{
    return !image.isNull() && image == LMImageProviderSupport::placeholder();
}

// The preview provider answers on a thread of its own while this, the GUI thread, renders frames.
class SceneViewProviderTest : public QuickHostTest
{
protected:
    void SetUp() override
    {
        QuickHostTest::SetUp();
        provider = LMSceneViewImageProvider::instance();
        savedLimit = LMImageProviderSupport::waitLimit();
        // Longer than the 30 s that requestWhileRendering allows, so a snapshot that never comes
        // fails the test there first.
        LMImageProviderSupport::setWaitLimit(60s);
    }

    void TearDown() override
    {
        // The provider and the wait limit stay in use after this test, so both are reset here,
        // before the base fixture takes down its own state.
        provider->setRenderItem(nullptr);
        LMImageProviderSupport::setWaitLimit(savedLimit);
        QuickHostTest::TearDown();
    }

    // Starts the request on its own thread; `answered` holds the answer once the thread has ended.
    std::unique_ptr<QThread> startRequest(const QString &id)
    {
        // The id is copied into the thread, but both results are written straight into the
        // fixture. Read them only after wait(), and never let the thread outlive the test.
        std::unique_ptr<QThread> thread(
            QThread::create([this, id] { answered = provider->requestImage(id, &reportedSize, QSize()); }));
        thread->start();
        return thread;
    }

    QImage requestWhileRendering(const QString &id)
    {
        const std::unique_ptr<QThread> thread = startRequest(id);
        // EXPECT rather than ASSERT, because the function returns a value and has to go on to
        // wait(): a QThread must not be destroyed while it runs.
        EXPECT_TRUE(lmtest::waitFor([&] { return thread->isFinished(); }, 30000));
        thread->wait();
        return answered;
    }

    LMSceneViewImageProvider *provider = nullptr;
    std::chrono::milliseconds savedLimit {};
    QImage answered;
    QSize reportedSize;
};

// Seven segments make a valid id, so the first case gets the placeholder only for want of an item,
// while the ids of six and nine segments get it although an item is set.
TEST_F(SceneViewProviderTest, AnswersThePlaceholderWithoutAViewOrForOtherSegmentCounts)
{
    struct Case
    {
        const char *name;
        bool withItem;
        QString id;
    };
    const Case cases[] = {
        { "no render item", false, "120/120/0/0/1/1/7" },
        { "six segments", true, "120/120/0/0/1/1" },
        { "nine segments", true, "120/120/0/0/1/1/0/7/8" },
    };
    item = makeItem();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        provider->setRenderItem(c.withItem ? item : nullptr);
        QSize size;
        const QImage image = provider->requestImage(c.id, &size, QSize());
        EXPECT_TRUE(isPlaceholder(image));
        EXPECT_EQ(size, image.size());
    }
}

// The first two segments ask for 120 x 120; at a content scale of 2.0 the image and the reported
// size both become 240 x 240. The last segment, here x, need not be a number.
TEST_F(SceneViewProviderTest, ASnapshotIsSizedByTheContentScale)
{
    item = makeItem();
    provider->setRenderItem(item);
    ASSERT_EQ(item->contentScaleFactor(), 2.0f);
    const QImage image = requestWhileRendering(QStringLiteral("120/120/0/0/1/1/x"));
    EXPECT_EQ(image.size(), QSize(240, 240));
    EXPECT_EQ(reportedSize, QSize(240, 240));
}

// The id is one that is rendered when an item is set, so the placeholder shows that a plain
// QObject drops the earlier item instead of leaving it in use. The size pointer may be null.
TEST_F(SceneViewProviderTest, AnythingButAViewItemClearsTheRenderItem)
{
    item = makeItem();
    provider->setRenderItem(item);
    QObject other;
    provider->setRenderItem(&other);
    EXPECT_TRUE(isPlaceholder(provider->requestImage(QStringLiteral("120/120/0/0/1/1/7"), nullptr, QSize())));
}

TEST_F(SceneViewProviderTest, AViewThatNeverRendersAnswersThePlaceholderAfterTheLimit)
{
    item = makeItem();
    provider->setRenderItem(item);
    // Replaces the 60 s of SetUp, so that the wait() below, which blocks the GUI thread, ends
    // after about 100 ms.
    LMImageProviderSupport::setWaitLimit(100ms);
    // This thread takes no events meanwhile, so the snapshot is never even started.
    const std::unique_ptr<QThread> thread = startRequest(QStringLiteral("120/120/0/0/1/1/7"));
    thread->wait();
    EXPECT_TRUE(isPlaceholder(answered));
    EXPECT_EQ(reportedSize, answered.size());
}

TEST_F(SceneViewProviderTest, TheShutdownEndsAWait)
{
    item = makeItem();
    provider->setRenderItem(item);
    // Only the shutdown can end this wait before the test run's own time limit.
    LMImageProviderSupport::setWaitLimit(24h);
    const std::unique_ptr<QThread> thread = startRequest(QStringLiteral("120/120/0/0/1/1/7"));
    // The flag stays up until the thread has ended, so it does not matter whether the request was
    // already waiting when it was set. It has to go down again for the tests that follow.
    LMShutdownState::flag() = true;
    thread->wait();
    LMShutdownState::flag() = false;
    EXPECT_TRUE(isPlaceholder(answered));
}

// The three providers under their names in a view of their own, one Image each; the view's engine
// owns the providers and destroys them with itself.
class ImageProvidersViewTest : public QuickHostTest
{
protected:
    // A case kept in the folder whose frontal slot has a small red thumbnail; null when it cannot be written.
    static std::shared_ptr<LMCaseFile> caseWithRedThumbnail(const QTemporaryDir &folder)
    {
        auto store = std::make_shared<LMLocalFileCaseDataProvider>(folder.filePath("case") + QLatin1Char('/'));
        const QString frontal = store->localThumbnailPath(LMAbstractCaseDataProvider::photoFileName(RequiredFrontal));
        // QImage::save creates no folders, so the thumbnail's parent folder has to exist first.
        QDir().mkpath(QFileInfo(frontal).absolutePath());
        // The tests look for this size in the loaded Image; with unequal sides, swapped ones would
        // show.
        QImage photo(24, 12, QImage::Format_RGB32);
        photo.fill(Qt::red);
        if (!photo.save(frontal, "JPG"))
            return nullptr;
        auto caseFile = std::make_shared<LMCaseFile>(QUuid::createUuid());
        caseFile->setDataProvider(store);
        return caseFile;
    }
};

TEST_F(ImageProvidersViewTest, EachProviderAnswersAnImage)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const std::shared_ptr<LMCaseFile> caseFile = caseWithRedThumbnail(temp);
    ASSERT_TRUE(caseFile);

    item = makeItem();
    const QString galleryCase = QUuid::createUuid().toString();
    {
        // The block ends the life of the view, its engine and the providers before the checks that
        // follow it.
        QQuickView view;
        view.engine()->addImageProvider(QStringLiteral("thumbnails"), LMCaseThumbnailImageProvider::instance());
        view.engine()->addImageProvider(QStringLiteral("gallery"), LMGalleryImageProvider::instance());
        view.engine()->addImageProvider(QStringLiteral("preview"), LMSceneViewImageProvider::instance());
        // The providers get their content before the QML is loaded, since an Image asks for its
        // picture as soon as it has a source.
        LMCaseThumbnailImageProvider::instance()->addCase(caseFile);
        QImage cloud(10, 6, QImage::Format_RGB32);
        cloud.fill(Qt::blue);
        LMGalleryImageProvider::instance()->insertThumbnail(galleryCase, cloud);
        LMSceneViewImageProvider::instance()->setRenderItem(item);

        // The aliases make each Image a property of the root item, which is how the loop below
        // finds it by name. The preview URL leaves the id 30/20/0/0/1/1/1, again seven segments.
        const QString qml
            = QStringLiteral("import QtQuick\n"
                             "Item {\n"
                             "  width: 200; height: 200\n"
                             "  property alias thumbnail: thumbnail\n"
                             "  property alias gallery: gallery\n"
                             "  property alias preview: preview\n"
                             "  Image { id: thumbnail; source: \"image://thumbnails/%1/requiredPhoto/0/1\" }\n"
                             "  Image { id: gallery; source: \"image://gallery/%2/1\" }\n"
                             "  Image { id: preview; source: \"image://preview/30/20/0/0/1/1/1\" }\n"
                             "}\n")
                  .arg(caseFile->id(), galleryCase);
        const QString qmlPath = temp.filePath("providers.qml");
        QFile file(qmlPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(qml.toUtf8());
        file.close();
        view.setSource(QUrl::fromLocalFile(qmlPath));
        ASSERT_EQ(view.status(), QQuickView::Ready);
        view.show();

        struct Case
        {
            const char *image;
            QSize size;
        };
        // The first two sizes are those of the pictures stored above; the preview asks for 30 x 20
        // and gets 60 x 40 at the content scale of 2.
        const Case cases[]
            = { { "thumbnail", QSize(24, 12) }, { "gallery", QSize(10, 6) }, { "preview", QSize(60, 40) } };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.image);
            auto *image = view.rootObject()->property(c.image).value<QQuickItem *>();
            ASSERT_NE(image, nullptr);
            // Image.Ready
            EXPECT_TRUE(lmtest::waitFor([&] { return image->property("status").toInt() == 1; }, 30000));
            EXPECT_EQ(image->property("sourceSize").toSize(), c.size);
        }
        // Has to happen inside the block: once the view is gone, its engine has destroyed the
        // provider.
        LMSceneViewImageProvider::instance()->setRenderItem(nullptr);
    }
    EXPECT_EQ(LMCaseThumbnailImageProvider::instance(), nullptr);
    EXPECT_EQ(LMCaseThumbnailImageProvider::instance(), nullptr);
}

// A program window opened after an earlier one has closed (its engine took the provider with it) shows
// the case's thumbnails all the same.
TEST_F(ImageProvidersViewTest, EachNewEngineGetsAThumbnailProvider)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const std::shared_ptr<LMCaseFile> caseFile = caseWithRedThumbnail(temp);
    ASSERT_TRUE(caseFile);
    const QString qmlPath = temp.filePath("thumbnail.qml");
    QFile file(qmlPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("import QtQuick\n"
                              "Image { source: \"image://thumbnails/%1/requiredPhoto/0/1\" }\n")
                   .arg(caseFile->id())
                   .toUtf8());
    file.close();

    // The view is local to the loop body, so the first engine and its provider are gone when the
    // second round calls forEngine() again.
    for (int window = 1; window <= 2; ++window) {
        SCOPED_TRACE(window);
        QQuickView view;
        LMCaseThumbnailImageProvider *provider = LMCaseThumbnailImageProvider::forEngine();
        ASSERT_NE(provider, nullptr);
        EXPECT_EQ(LMCaseThumbnailImageProvider::forEngine(), provider) << "one provider while it lives";
        view.engine()->addImageProvider(QStringLiteral("thumbnails"), provider);
        // Done in each round for the provider just obtained, and before setSource(), because
        // loading the QML sets off the request for the thumbnail.
        provider->addCase(caseFile);
        view.setSource(QUrl::fromLocalFile(qmlPath));
        ASSERT_EQ(view.status(), QQuickView::Ready);
        view.show();
        // The Image is the root itself here, so no alias is needed to reach it.
        QQuickItem *image = view.rootObject();
        // Image.Ready
        EXPECT_TRUE(lmtest::waitFor([&] { return image->property("status").toInt() == 1; }, 30000));
        EXPECT_EQ(image->property("sourceSize").toSize(), QSize(24, 12));
    }
    EXPECT_EQ(LMCaseThumbnailImageProvider::instance(), nullptr);
}

} // namespace
