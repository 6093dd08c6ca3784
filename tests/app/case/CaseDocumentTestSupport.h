#pragma once

#include "CaseStoreTestSupport.h"

#include "case/LMCaseDataError.h"
#include "case/LMLocalFileCaseDataProvider.h"

#include <QBuffer>
#include <QFuture>
#include <QImage>
#include <QMetaMethod>
#include <QObject>
#include <QPromise>
#include <QStringList>
#include <QTest>

#include <memory>
#include <optional>

namespace CaseDocumentTest {

// Waits, running the event loop, until the future has finished; false when it did not in time.
template<typename T> bool waitFor(const QFuture<T> &future)
{
    return QTest::qWaitFor([&] { return future.isFinished(); }, 30000);
}

// Records every signal an object emits, by name, in the order emitted.
class SignalLog : public QObject
{
    Q_OBJECT
public:
    explicit SignalLog(QObject *source)
    {
        const QMetaObject *meta = source->metaObject();
        const QMetaMethod record = metaObject()->method(metaObject()->indexOfSlot("record()"));
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            if (meta->method(i).methodType() == QMetaMethod::Signal)
                connect(source, meta->method(i), this, record);
        }
    }

    QStringList names;

public slots:
    void record() { names << QString::fromLatin1(sender()->metaObject()->method(senderSignalIndex()).name()); }
};

// The local case store with a few operations that a test can make fail, hold or count.
class TestCaseProvider : public LMLocalFileCaseDataProvider
{
public:
    using LMLocalFileCaseDataProvider::LMLocalFileCaseDataProvider;

    // Case information: held until released, or failed, instead of read from the folder.
    std::optional<QPromise<QJsonObject>> heldCaseInfo;
    bool failCaseInfo = false;
    bool failThumbnailWrite = false;
    bool failTeethTexturePath = false;
    int thumbnailReads = 0;
    int variationStops = 0;
    int sceneStops = 0;

    QFuture<QJsonObject> readCaseMetaData() override
    {
        if (failCaseInfo)
            return QtFuture::makeExceptionalFuture<QJsonObject>(LMCaseDataError("Cannot open case metadata: test"));
        if (heldCaseInfo) {
            heldCaseInfo->start();
            return heldCaseInfo->future();
        }
        return LMLocalFileCaseDataProvider::readCaseMetaData();
    }

    QFuture<QImage> thumbnailForCasePhoto(const QString &fileName,
        const std::shared_ptr<LMCaseCalibrationInfo> &calibration, const QSize &maxSize) override
    {
        ++thumbnailReads;
        return LMLocalFileCaseDataProvider::thumbnailForCasePhoto(fileName, calibration, maxSize);
    }

    QFuture<void> setThumbnailForCasePhoto(const QImage &image, RequiredImageType type) override
    {
        if (failThumbnailWrite)
            return QtFuture::makeExceptionalFuture<void>(LMCaseDataError("Cannot write thumbnail: test"));
        return LMLocalFileCaseDataProvider::setThumbnailForCasePhoto(image, type);
    }

    QFuture<QString> teethTextureLocalPath(const QUuid &id) override
    {
        if (failTeethTexturePath)
            return QtFuture::makeExceptionalFuture<QString>(LMCaseDataError("Cannot make folder: test"));
        return LMLocalFileCaseDataProvider::teethTextureLocalPath(id);
    }
    using LMLocalFileCaseDataProvider::teethTextureLocalPath;

    void stopListeningToVariations() override { ++variationStops; }
    void stopListeningToScene() override { ++sceneStops; }
};

// A case folder in a temporary folder with the test provider on it.
class CaseDocumentTest : public CaseStoreTest::CaseFolderTest
{
protected:
    void SetUp() override
    {
        CaseFolderTest::SetUp();
        provider = std::make_shared<TestCaseProvider>(casePath);
    }

    // Writes a photo straight into the case folder, as an import leaves it.
    void writePhoto(RequiredImageType type, const QImage &image) const
    {
        writeFile(QStringLiteral("requiredImages/") + LMAbstractCaseDataProvider::photoFileName(type), jpeg(image));
    }

    static QByteArray jpeg(const QImage &image)
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPG", 90);
        return bytes;
    }

    std::shared_ptr<TestCaseProvider> provider;
};

} // namespace CaseDocumentTest
