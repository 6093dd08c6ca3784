// A case on the embedded back-end whose frontal photo is a real portrait: the background uploader's
// landmark step reads the photo file (turning it upright by its EXIF orientation), the back-end's
// detector finds the face, and the face data is stored in the case and in its cloud document.

#include "FaceLandmarkTestSupport.h"
#include "UploadJobTestSupport.h"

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

// The JPEG with an EXIF block holding only the orientation, placed after the JFIF header.
QByteArray withExifOrientation(const QByteArray &jpeg, quint16 orientation)
{
    const auto bigEndian16 = [](quint16 value) {
        QByteArray bytes;
        bytes.append(char(value >> 8)).append(char(value & 0xFF));
        return bytes;
    };
    QByteArray tiff("MM\x00\x2A\x00\x00\x00\x08", 8); // byte order, magic, offset of the first directory
    tiff += bigEndian16(1); // one entry
    tiff += bigEndian16(0x0112) + bigEndian16(3) + QByteArray("\x00\x00\x00\x01", 4); // Orientation, SHORT, 1
    tiff += bigEndian16(orientation) + QByteArray(2, '\0');
    tiff += QByteArray(4, '\0'); // no next directory
    const QByteArray payload = QByteArray("Exif\x00\x00", 6) + tiff;
    const QByteArray segment = QByteArray("\xFF\xE1", 2) + bigEndian16(quint16(payload.size() + 2)) + payload;
    qsizetype at = 2;
    if (jpeg.mid(2, 2) == QByteArray("\xFF\xE0", 2))
        at = 4 + ((uchar(jpeg[4]) << 8) | uchar(jpeg[5]));
    return jpeg.left(at) + segment + jpeg.mid(at);
}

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
    const QByteArray turned = withExifOrientation(jpegBytes(portrait.transformed(QTransform().rotate(-90))), 6);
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
