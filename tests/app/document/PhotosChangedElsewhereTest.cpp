// Photos of the open cloud case changed on another device: what of them reaches the open case while it
// stays open, and what of this device's own import (its landmark answer included) stays as it was.

#include "CloudFutureTestSupport.h"
#include "EventLoopWait.h"
#include "PhotoTestSupport.h"

#include "case/CasePhotoEntry.h"
#include "case/CasePhotosModel.h"
#include "case/FaceData.h"
#include "case/LMCaseFile.h"
#include "case/RequiredImageType.h"
#include "cloud/CaseAssetSynchronizer.h"
#include "cloud/FirebaseCaseDataProvider.h"
#include "cloudclient/firebase/firestore/DocumentReference.h"
#include "cloudclient/firebase/firestore/DocumentSnapshot.h"
#include "cloudclient/firebase/firestore/Firestore.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

namespace lifecycletest::photoselsewhere {
namespace {

using PhotosChangedElsewhereTest = PhotoTest;

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The number of the case's last change record, as the cloud holds it; -1 when it cannot be read.
qint64 changeSequence(firebase::App *app, const QString &caseId)
{
    const auto read = firebase::firestore::Firestore::GetInstance(app)
                          ->Document("lmx_cases/" + caseId.toStdString())
                          .Get(firebase::firestore::Source::kServer);
    if (!cloudtest::await(read) || !read.result() || !read.result()->exists())
        return -1;
    const firebase::firestore::FieldValue sequence = read.result()->Get("change_seq");
    return sequence.is_integer() ? qint64(sequence.integer_value()) : -1;
}

bool isSet(const LMCaseFile &caseFile, int tag)
{
    const std::shared_ptr<CasePhotoEntry> entry = caseFile.photosModel()->photoOfTag(tag);
    return entry && entry->isSet();
}

// Every row imports the frontal photo here first, its landmark answer held back; then the other device
// changes the case (or not) while it is open here, and the answer comes once this device has pulled it.
TEST_F(PhotosChangedElsewhereTest, TheOpenCaseShowsWhatChangedThereAndKeepsWhatWasItsOwn)
{
    enum class There { Nothing, FrontalPhoto, FrontalThumbnailAlone, RetractedPhoto };
    struct Case
    {
        const char *name;
        There change;
        QStringList photoSignals; // the controller's photo signals once the import here had ended
        int thumbnailTag; // the slot whose thumbnail the open case shows anew; -1 for none
        bool answerKept; // the landmark answer for the photo imported here is stored
    };
    const QList<Case> cases {
        { "nothing changed there: this device's own import is no change from elsewhere", There::Nothing, {}, -1, true },
        { "the frontal photo replaced there, its thumbnail after it", There::FrontalPhoto,
            { "activeCaseHasMainPhotoChanged" }, RequiredFrontal, false },
        { "only the frontal thumbnail sent there: the photo and its landmarks stand", There::FrontalThumbnailAlone, {},
            RequiredFrontal, true },
        { "the retracted photo set there", There::RetractedPhoto, { "activeCaseHasRetractedPhotoChanged" },
            RequiredRetracted, true },
    };
    const QString photo = writeJpeg(QStringLiteral("face.jpg"), halvesImage(QSize(400, 300)));
    const QImage theirs = halvesImage(QSize(300, 400)).mirrored(true, false);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<LMCaseFile> caseFile = openNewCase();
        ASSERT_TRUE(caseFile);
        const QString id = caseFile->id();
        answerLandmarksWith(Reply::Face);
        holdLandmarks();
        ASSERT_TRUE(importAndWait(RequiredFrontal, photo));
        ASSERT_TRUE(controller()->isFeatureDetecting());
        const QByteArray ownPhoto = fileBytes(slotPath(RequiredFrontal));
        ASSERT_FALSE(ownPhoto.isEmpty());

        PhotoEvents events(controller());
        QSignalSpy thumbnails(caseFile.get(), &LMCaseFile::thumbnailChanged);
        syncsim::SyncDevice &tablet = otherDevice();
        tablet.open(id);
        ASSERT_TRUE(tablet.provider());
        FirebaseCaseDataProvider &there = *tablet.provider();
        switch (c.change) {
        case There::Nothing:
            break;
        case There::FrontalPhoto:
            ASSERT_TRUE(cloudtest::waitFor(there.setCasePhoto(theirs, QByteArray(), RequiredFrontal)));
            ASSERT_TRUE(cloudtest::waitFor(there.setThumbnailForCasePhoto(theirs.scaled(150, 200), RequiredFrontal)));
            break;
        case There::FrontalThumbnailAlone:
            ASSERT_TRUE(cloudtest::waitFor(there.setThumbnailForCasePhoto(theirs.scaled(150, 200), RequiredFrontal)));
            break;
        case There::RetractedPhoto:
            ASSERT_TRUE(cloudtest::waitFor(there.setCasePhoto(theirs, QByteArray(), RequiredRetracted)));
            ASSERT_TRUE(cloudtest::waitFor(there.setThumbnailForCasePhoto(theirs.scaled(150, 200), RequiredRetracted)));
            break;
        }
        ASSERT_NE(tablet.settle(), syncsim::SyncDevice::Settled::Stuck) << tablet.stuckOn().toStdString();
        const QMap<QString, QByteArray> sent = tablet.localFiles(id);

        // Here the case has pulled every record of its change log, and holds the files as the other
        // device does.
        ASSERT_TRUE(lmtest::waitFor(
            [&] {
                const qint64 logged = changeSequence(app.get(), id);
                return logged > 0 && CaseAssetSynchronizer::readLastSyncedSequence(galleryRoot(), id) >= logged;
            },
            60000));
        settle();
        for (const QString &file :
            { QStringLiteral("requiredImages/RequiredFrontal.jpg"), QStringLiteral("thumbnails/RequiredFrontal.jpg"),
                QStringLiteral("requiredImages/RequiredRetracted.jpg"),
                QStringLiteral("thumbnails/RequiredRetracted.jpg") }) {
            EXPECT_EQ(fileBytes(caseFolder(id) + QLatin1Char('/') + file), sent.value(file)) << file.toStdString();
        }
        EXPECT_EQ(fileBytes(slotPath(RequiredFrontal)) == ownPhoto, c.change != There::FrontalPhoto);
        EXPECT_EQ(isSet(*caseFile, RequiredRetracted), c.change == There::RetractedPhoto);
        EXPECT_EVENTS(events.all(), c.photoSignals);
        QList<int> shownAnew;
        for (const QList<QVariant> &signal : thumbnails)
            shownAnew.append(signal.at(0).toInt());
        EXPECT_EQ(shownAnew.contains(c.thumbnailTag), c.thumbnailTag >= 0);
        EXPECT_EQ(shownAnew.size(), int(shownAnew.count(c.thumbnailTag)));

        releaseLandmarks();
        ASSERT_TRUE(waitUntilDetectionEnds());
        settle();
        EXPECT_EQ(caseFile->frontalFaceData().hasFeature(0), c.answerKept);
        tablet.close();
    }
}

} // namespace
} // namespace lifecycletest::photoselsewhere
