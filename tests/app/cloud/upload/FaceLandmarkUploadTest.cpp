// A case on the embedded back-end whose frontal photo is a real portrait: the background uploader's
// landmark step reads the photo file (turning it upright by its EXIF orientation), the back-end's
// detector finds the face, and the face data is stored in the case and in its cloud document.

#include "FaceLandmarkTestSupport.h"
#include "UploadJobTestSupport.h"

#include "PortraitPhotos.h"

#include "case/FaceData.h"
#include "case/LMLocalFileCaseDataProvider.h"
#include "platform/LMExifOrientation.h"

#include <QTemporaryDir>
#include <QTransform>

#include <optional>
#include <vector>

using namespace uploadtest;
using namespace facetest;

namespace {

class FaceLandmarkUploadTest : public UploadJobFixture
{
protected:
    void SetUp() override
    {
        UploadJobFixture::SetUp();
        ASSERT_TRUE(debianDataInstalled());
    }

    // A new local case whose frontal photo is a copy of the file, as importing a photo file stores it.
    void makeCaseWithFrontalPhoto(const QString &photoFile)
    {
        uploader.reset();
        gallery.reset();
        caseId = QUuid::createUuid().toString(QUuid::WithBraces);
        makeLocalCase(false, 0);
        LMLocalFileCaseDataProvider store(caseFolder() + QLatin1Char('/'));
        ASSERT_TRUE(cloudtest::waitFor(store.setCasePhoto(photoFile, RequiredFrontal)));
        openGallery();
    }

    FaceData storedFaceData() const
    {
        FaceData face;
        face.fromJson(
            QByteArray::fromBase64(localCaseInfo().value(QStringLiteral("frontalFaceData")).toString().toLatin1()));
        return face;
    }
};

TEST_F(FaceLandmarkUploadTest, AFrontalPortraitGetsItsLandmarksStoredInTheCaseAndItsCloudDocument)
{
    QTemporaryDir photos;
    const QImage portrait(kPortrait);
    const QByteArray upright = jpegBytes(portrait);
    // Stored a quarter turn counter-clockwise; orientation 6 asks for a quarter turn clockwise to view it.
    const QByteArray turned = portraits::withExifOrientation(jpegBytes(portrait.transformed(QTransform().rotate(-90))), 6);
    struct Case
    {
        const char *name;
        QString file;
        QByteArray bytes;
        int orientation;
    };
    const std::vector<Case> cases = {
        { "upright photo", photos.filePath(QStringLiteral("upright.jpg")), upright, 0 },
        { "photo turned by EXIF orientation 6", photos.filePath(QStringLiteral("turned.jpg")), turned, 6 },
    };
    std::optional<FaceData> uprightFace;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(c.file);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(c.bytes), c.bytes.size());
        file.close();
        ASSERT_EQ(jpegExifOrientation(c.file), c.orientation);
        makeCaseWithFrontalPhoto(c.file);

        LogRecorder log;
        ASSERT_EQ(runJob(), std::optional<bool>(true));
        EXPECT_GT(log.countContaining(QStringLiteral("lmx"), QStringLiteral("hasFace= true")), 0);

        const FaceData face = storedFaceData();
        expectFrontalFace(face, portrait.size());
        const auto document = readDocument(caseDocumentPath());
        ASSERT_TRUE(document.exists());
        EXPECT_EQ(QString::fromStdString(document.GetData().at("frontalFaceData").string_value()),
            localCaseInfo().value(QStringLiteral("frontalFaceData")).toString());
        if (!uprightFace)
            uprightFace = face;
        else
            expectSameLandmarks(face, *uprightFace, 4.0);
    }
}

} // namespace
