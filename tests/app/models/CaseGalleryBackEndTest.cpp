#include "CloudGalleryTestSupport.h"
#include "GalleryTestSupport.h"

#include "case/LMCaseFile.h"
#include "case/LMCaseMetadata.h"
#include "cloud/FirebaseCaseGallery.h"
#include "cloudclient/TestApi.h"
#include "cloudclient/firebase/functions/Functions.h"
#include "cloudclient/firebase/functions/FunctionsError.h"
#include "cloudclient/firebase/storage/Storage.h"
#include "models/CaseGalleryModel.h"
#include "models/LMGalleryImageProvider.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QUrl>

#include <gtest/gtest.h>

using firebase::Variant;
using firebase::firestore::FieldValue;
using firebase::firestore::MapFieldValue;
using GalleryTest::galleryEntry;

namespace {

QString braced(const QUuid &caseId)
{
    return caseId.toString(QUuid::WithBraces);
}

// The gallery model with its cloud gallery on device A of a signed-in local back-end; device B is the
// same user's other computer.
class CaseGalleryBackEnd : public gallerytest::TwoDevices, public GalleryTest::GalleryFolders
{
protected:
    void SetUp() override
    {
        setUpFolders();
        TwoDevices::SetUp();
    }
    void TearDown() override
    {
        TwoDevices::TearDown();
        tearDownFolders();
    }

    static FirebaseCaseGallery *cloudOf(const CaseGalleryModel &model)
    {
        return model.findChild<FirebaseCaseGallery *>(QString(), Qt::FindDirectChildrenOnly);
    }

    // A gallery file row of a case the cloud has confirmed, with a readable bundle.
    QJsonObject confirmedCloudRow(const QUuid &caseId, bool isSampleCase = false) const
    {
        QJsonObject entry = galleryEntry(braced(caseId), QStringLiteral("Ada"), QString(), LMCaseMetadata::Cloud);
        entry.insert(QStringLiteral("confirmedInCloud"), true);
        entry.insert(QStringLiteral("isSampleCase"), isSampleCase);
        makeBundle(braced(caseId));
        return entry;
    }

    bool writeOnDeviceB(const QUuid &caseId)
    {
        return writeCase(deviceB.get(), caseId, caseFields(caseId, uid, "Ada"));
    }

    // Device B deletes the case through the back-end's function, as its own gallery would.
    bool deleteOnDeviceB(const QUuid &caseId)
    {
        const std::map<Variant, Variant> request { { Variant("caseId"), Variant(braced(caseId).toStdString()) } };
        const auto call = firebase::functions::Functions::GetInstance(deviceB.get())
                              ->GetHttpsCallable("lmx-deleteCase")
                              .Call(Variant(request));
        return cloudtest::await(call) && call.error() == 0;
    }

    bool existsOnDeviceB(const QUuid &caseId)
    {
        bool exists = false;
        readCase(deviceB.get(), braced(caseId), &exists);
        return exists;
    }

    static bool waitForRow(const CaseGalleryModel &model, const QUuid &caseId)
    {
        return gallerytest::waitUntil([&] { return model.indexOfCase(caseId).isValid(); });
    }

    std::string thumbnailPath(const QUuid &caseId) const
    {
        return "lmx_cases/" + uid + "/" + braced(caseId).toStdString() + "/thumbnails/RequiredFrontal.jpg";
    }

    // Prepares a failure for the next download of the case's cloud thumbnail.
    void failNextThumbnailDownload(const QUuid &caseId)
    {
        lmcloud::TestApi::failNext(deviceA(), lmcloud::Op::ObjectGet, thumbnailPath(caseId), 1);
    }
    // Whether the failure prepared before is still there, so no download of the model's met it: device
    // A's requests reach the back-end in the order they were made.
    bool nobodyDownloadedTheThumbnail(const QUuid &caseId)
    {
        QByteArray buffer(1024 * 1024, 0);
        const auto read = firebase::storage::Storage::GetInstance(deviceA())
                              ->GetReference(thumbnailPath(caseId))
                              .GetBytes(buffer.data(), size_t(buffer.size()));
        return cloudtest::await(read) && read.error() == 1;
    }
};

TEST_F(CaseGalleryBackEnd, ACaseDeletedOnTheOtherDeviceLeavesTheGalleryIntoBackup)
{
    const QUuid kept = QUuid::createUuid();
    const QUuid deleted = QUuid::createUuid();
    writeGallery({ confirmedCloudRow(kept), confirmedCloudRow(deleted) });
    ASSERT_TRUE(writeOnDeviceB(kept));
    ASSERT_TRUE(writeOnDeviceB(deleted));
    auto model = makeModel();
    ASSERT_TRUE(gallerytest::waitUntil([&] { return model->cloudCount() == 2; }));
    QStringList heard;
    QObject::connect(model.get(), &CaseGalleryModel::caseDeletedElsewhere,
        [&](const QString &caseId) { heard << "elsewhere " + caseId; });
    QObject::connect(
        model.get(), &CaseGalleryModel::caseDeleted, [&](const QString &caseId) { heard << "deleted " + caseId; });

    ASSERT_TRUE(deleteOnDeviceB(deleted));
    ASSERT_TRUE(gallerytest::waitUntil([&] { return !heard.isEmpty() && model->cloudCount() == 1; }));

    EXPECT_EQ(heard, QStringList({ "elsewhere " + braced(deleted), "deleted " + braced(deleted) }));
    EXPECT_EQ(rowIds(*model), QStringList({ braced(kept) }));
    EXPECT_TRUE(QFileInfo::exists(path("backup/" + braced(deleted))));
    EXPECT_FALSE(QFileInfo::exists(path(braced(deleted))));
    EXPECT_TRUE(QFileInfo::exists(path(braced(kept))));
    EXPECT_TRUE(waitForSavedIds({ braced(kept) }));
}

TEST_F(CaseGalleryBackEnd, AListingFromTheCacheMergesButRemovesNothing)
{
    const QUuid confirmed = QUuid::createUuid();
    const QUuid local = QUuid::createUuid();
    const QUuid sample = QUuid::createUuid();
    const QUuid cachedOnly = QUuid::createUuid();
    QJsonObject localRow = galleryEntry(braced(local));
    localRow.insert(QStringLiteral("lastOpened"), QStringLiteral("1000000"));
    makeBundle(braced(local));
    QJsonObject sampleRow = galleryEntry(braced(sample));
    sampleRow.insert(QStringLiteral("isSampleCase"), true);
    makeBundle(braced(sample));
    writeGallery({ confirmedCloudRow(confirmed), localRow, sampleRow });
    ASSERT_TRUE(writeOnDeviceB(confirmed));
    auto model = makeModel();
    ASSERT_TRUE(gallerytest::waitUntil([&] { return model->cloudCount() == 1; }));

    // The cache still holds the local and sample cases and a pending new one, but not the confirmed case.
    MapFieldValue localFields = caseFields(local, uid, "Ada");
    localFields["lastOpened"] = FieldValue::Timestamp(firebase::Timestamp(5000, 0));
    lmcloud::TestApi::InjectedSnapshot snapshot;
    snapshot.fromCache = true;
    snapshot.documents = {
        { braced(local).toStdString(), localFields, false },
        { braced(sample).toStdString(), caseFields(sample, uid, "Sam"), false },
        { braced(cachedOnly).toStdString(), caseFields(cachedOnly, uid, "Cy"), true },
    };
    QSignalSpy deleted(model.get(), &CaseGalleryModel::caseDeleted);
    lmcloud::TestApi::injectSnapshot(deviceA(), "lmx_cases", snapshot);
    ASSERT_TRUE(waitForRow(*model, cachedOnly));

    EXPECT_EQ(rowIds(*model), QStringList({ braced(confirmed), braced(local), braced(sample), braced(cachedOnly) }));
    EXPECT_TRUE(deleted.isEmpty());
    const QPointer<LMCaseMetadata> localRecord = model->caseMetadata(local);
    EXPECT_EQ(localRecord->storageType(), LMCaseMetadata::Cloud);
    EXPECT_EQ(localRecord->lastOpened().toMSecsSinceEpoch(), 5000000);
    EXPECT_EQ(model->caseMetadata(sample)->storageType(), LMCaseMetadata::Local);
    const QPointer<LMCaseMetadata> cachedRecord = model->caseMetadata(cachedOnly);
    EXPECT_EQ(cachedRecord->storageType(), LMCaseMetadata::Cloud);
    EXPECT_FALSE(cachedRecord->confirmedInCloud());
    EXPECT_FALSE(model->indexOfCase(cachedOnly).data(CaseGalleryModel::IsAvailableLocallyRole).toBool());
    EXPECT_TRUE(waitForSavedIds({ braced(confirmed), braced(local), braced(sample), braced(cachedOnly) }));
}

TEST_F(CaseGalleryBackEnd, AnExcludedCaseMissingFromAServerListingStays)
{
    const QUuid excluded = QUuid::createUuid();
    const QUuid deleted = QUuid::createUuid();
    const QUuid sample = QUuid::createUuid();
    writeGallery({ confirmedCloudRow(excluded), confirmedCloudRow(deleted), confirmedCloudRow(sample, true) });
    for (const QUuid &caseId : { excluded, deleted })
        ASSERT_TRUE(writeOnDeviceB(caseId));
    ASSERT_EQ(lmcloud::TestApi::seedDocument(deviceA(), "lmx_config/cloud_config",
                  { { "cases_excluded", FieldValue::Array({ FieldValue::String(braced(excluded).toStdString()) }) } }),
        0);
    auto model = makeModel();
    ASSERT_TRUE(gallerytest::waitUntil(
        [&] { return cloudOf(*model)->excludedCaseIds() == QStringList({ braced(excluded) }); }));
    QSignalSpy elsewhere(model.get(), &CaseGalleryModel::caseDeletedElsewhere);

    // The server's next listing lacks the excluded case, the deleted one and the sample case.
    ASSERT_TRUE(deleteOnDeviceB(deleted));
    ASSERT_TRUE(gallerytest::waitUntil([&] { return !model->indexOfCase(deleted).isValid(); }));

    EXPECT_EQ(rowIds(*model), QStringList({ braced(excluded), braced(sample) }));
    ASSERT_EQ(elsewhere.size(), 1);
    EXPECT_EQ(elsewhere.at(0).at(0).toString(), braced(deleted));
    EXPECT_TRUE(QFileInfo::exists(path(braced(excluded))));
}

TEST_F(CaseGalleryBackEnd, DeletionsOpeningsAndDocumentWritesReachTheCloud)
{
    const QUuid deletedHere = QUuid::createUuid();
    const QUuid deletedLocally = QUuid::createUuid();
    const QUuid opened = QUuid::createUuid();
    const QUuid sample = QUuid::createUuid();
    writeGallery({ confirmedCloudRow(deletedHere), confirmedCloudRow(deletedLocally), confirmedCloudRow(opened),
        confirmedCloudRow(sample, true) });
    for (const QUuid &caseId : { deletedHere, deletedLocally, opened, sample })
        ASSERT_TRUE(writeOnDeviceB(caseId));
    auto model = makeModel();
    ASSERT_TRUE(gallerytest::waitUntil([&] { return model->cloudCount() == 4; }));
    QSignalSpy elsewhere(model.get(), &CaseGalleryModel::caseDeletedElsewhere);
    // Connected after the model: a list it records has been merged.
    gallerytest::ListRecorder recorder(*cloudOf(*model));

    // Device A's calls leave in order: once the later ones have arrived, an earlier one would have too.
    model->deleteCase(model->indexOfCase(deletedLocally).row(), false);
    model->markCaseOpened(sample);
    model->markCaseOpened(opened);
    auto caseFile = std::make_shared<LMCaseFile>(opened);
    caseFile->setFirstName("Bea");
    model->syncCaseMetaToCloud(caseFile);
    model->deleteCase(model->indexOfCase(deletedHere).row(), true);
    ASSERT_TRUE(gallerytest::waitUntil([&] { return !existsOnDeviceB(deletedHere); }));
    ASSERT_TRUE(deviceAWritesSettled());

    EXPECT_TRUE(existsOnDeviceB(deletedLocally));
    bool exists = false;
    const MapFieldValue openedFields = readCase(deviceB.get(), braced(opened), &exists);
    ASSERT_TRUE(exists);
    EXPECT_TRUE(openedFields.count("lastOpened") && openedFields.at("lastOpened").is_timestamp());
    EXPECT_TRUE(openedFields.count("firstName") && openedFields.at("firstName").string_value() == "Bea");
    EXPECT_EQ(readCase(deviceB.get(), braced(sample), &exists).count("lastOpened"), 0u);

    // The server's listing without the case deleted here announces no deletion elsewhere.
    recorder.next([&](const auto &list) { return list.fromServer && !list.contains(deletedHere); });
    EXPECT_TRUE(elsewhere.isEmpty());
    EXPECT_EQ(rowIds(*model), QStringList({ braced(deletedLocally), braced(opened), braced(sample) }));
}

TEST_F(CaseGalleryBackEnd, ACaseDeletedHereStaysGoneWhileListingsStillNameIt)
{
    const QUuid deleted = QUuid::createUuid();
    writeGallery({ confirmedCloudRow(deleted) });
    ASSERT_TRUE(writeOnDeviceB(deleted));
    auto model = makeModel();
    ASSERT_TRUE(gallerytest::waitUntil([&] { return model->cloudCount() == 1; }));
    QSignalSpy elsewhere(model.get(), &CaseGalleryModel::caseDeletedElsewhere);
    gallerytest::ListRecorder recorder(*cloudOf(*model));

    // The back-end answers this deletion without doing it yet, so the next listings still name the case.
    lmcloud::TestApi::FunctionReply done;
    done.data = Variant(std::map<Variant, Variant>());
    lmcloud::TestApi::queueFunctionReply(deviceA(), "lmx-deleteCase", done);
    model->deleteCase(model->indexOfCase(deleted).row(), true);
    const QUuid other = QUuid::createUuid();
    ASSERT_TRUE(writeOnDeviceB(other));
    recorder.next([&](const auto &list) { return list.fromServer && list.contains(other) && list.contains(deleted); });
    EXPECT_EQ(rowIds(*model), QStringList({ braced(other) }));

    // Once it is gone from the server the deletion is not announced as one made elsewhere.
    ASSERT_TRUE(deleteOnDeviceB(deleted));
    recorder.next([&](const auto &list) { return list.fromServer && !list.contains(deleted); });
    EXPECT_TRUE(elsewhere.isEmpty());
    EXPECT_EQ(rowIds(*model), QStringList({ braced(other) }));
}

// A deletion the back-end refused is never dropped without a word: one refused for a passing reason
// (the server out of reach while it restarts, the sign-in being renewed) goes again and deletes the case;
// one refused for good is told, and the case, still in the cloud, is listed again.
TEST_F(CaseGalleryBackEnd, ARefusedDeletionIsSentAgainOrTold)
{
    struct Row
    {
        const char *name;
        int code;
        bool deleted;
    };
    const Row rows[] = {
        { "out of reach", firebase::functions::kErrorUnavailable, true },
        { "no valid sign-in", firebase::functions::kErrorUnauthenticated, true },
        { "not the owner's", firebase::functions::kErrorPermissionDenied, false },
    };
    std::vector<QUuid> cases;
    QJsonArray gallery;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        cases.push_back(QUuid::createUuid());
        gallery.append(confirmedCloudRow(cases.back()));
        ASSERT_TRUE(writeOnDeviceB(cases.back()));
    }
    writeGallery(gallery);
    auto model = makeModel();
    ASSERT_TRUE(gallerytest::waitUntil([&] { return model->cloudCount() == int(std::size(rows)); }));
    QSignalSpy told(model.get(), &CaseGalleryModel::caseDeleteFailed);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        const QUuid caseId = cases[i];
        lmcloud::TestApi::failNext(deviceA(), lmcloud::Op::Call, "lmx-deleteCase", rows[i].code, 1);
        told.clear();
        model->deleteCase(model->indexOfCase(caseId).row(), true);
        EXPECT_FALSE(model->indexOfCase(caseId).isValid());
        if (rows[i].deleted) {
            EXPECT_TRUE(gallerytest::waitUntil([&] { return !existsOnDeviceB(caseId); }));
            EXPECT_TRUE(told.isEmpty());
        } else {
            ASSERT_TRUE(gallerytest::waitUntil([&] { return !told.isEmpty(); }));
            EXPECT_EQ(told.first().at(0).toString(), braced(caseId));
            EXPECT_TRUE(existsOnDeviceB(caseId));
            EXPECT_TRUE(waitForRow(*model, caseId));
        }
    }
}

TEST_F(CaseGalleryBackEnd, AfterTheUpdatesStopNoListingArrivesButCallsStillGoOut)
{
    const QUuid listed = QUuid::createUuid();
    ASSERT_TRUE(writeOnDeviceB(listed));
    auto model = makeModel();
    ASSERT_TRUE(waitForRow(*model, listed));
    FirebaseCaseGallery *cloud = cloudOf(*model);
    QSignalSpy fetched(model.get(), &CaseGalleryModel::cloudCasesFetched);

    model->stopCloudUpdates();
    const QUuid later = QUuid::createUuid();
    ASSERT_TRUE(writeOnDeviceB(later));
    // A read of its own still reaches the cloud gallery, but no longer the model.
    gallerytest::ListRecorder recorder(*cloud);
    cloud->fetchCases();
    recorder.next([&](const auto &list) { return list.contains(later); });
    EXPECT_EQ(fetched.size(), 0);
    EXPECT_FALSE(model->indexOfCase(later).isValid());

    model->deleteCase(model->indexOfCase(listed).row(), true);
    EXPECT_TRUE(gallerytest::waitUntil([&] { return !existsOnDeviceB(listed); }));
}

TEST_F(CaseGalleryBackEnd, PreviewsAskTheCloudUntilTheGalleryIsTornDown)
{
    const QUuid fetchedCase = QUuid::createUuid();
    const QUuid unasked = QUuid::createUuid();
    const QByteArray jpeg = gallerytest::encoded(gallerytest::gradientPicture(Qt::red), "JPG");
    for (const QUuid &caseId : { fetchedCase, unasked }) {
        ASSERT_TRUE(writeOnDeviceB(caseId));
        ASSERT_EQ(lmcloud::TestApi::seedObject(deviceA(), thumbnailPath(caseId), jpeg, "image/jpeg"), 0);
    }
    auto model = makeModel();
    ASSERT_TRUE(waitForRow(*model, fetchedCase));
    ASSERT_TRUE(waitForRow(*model, unasked));

    // A cloud-only row shows the placeholder and asks; the fetched thumbnail replaces it.
    const QModelIndex row = model->indexOfCase(fetchedCase);
    EXPECT_EQ(row.data(CaseGalleryModel::PreviewSourceRole).toUrl().scheme(), "qrc");
    ASSERT_TRUE(gallerytest::waitUntil(
        [&] { return row.data(CaseGalleryModel::PreviewSourceRole).toUrl().scheme() == "image"; }));
    const QString address = QString::fromLatin1(QUrl::toPercentEncoding(braced(fetchedCase))) + "/1";
    EXPECT_EQ(
        LMGalleryImageProvider::instance()->requestImage(address, nullptr, QSize()), QImage::fromData(jpeg, "JPG"));

    // After the teardown a read asks nothing.
    failNextThumbnailDownload(unasked);
    model->teardownCloudGallery();
    EXPECT_EQ(model->indexOfCase(unasked).data(CaseGalleryModel::PreviewSourceRole).toUrl().scheme(), "qrc");
    EXPECT_TRUE(nobodyDownloadedTheThumbnail(unasked));
}

// Another computer gives a case only in the cloud its front photo after this gallery asked for one and
// found none: the case written since (its opening date as it was) is asked for again, and its card shows
// the photo.
TEST_F(CaseGalleryBackEnd, ACloudOnlyCaseChangedElsewhereAsksForItsPreviewAgain)
{
    const QUuid caseId = QUuid::createUuid();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const auto writtenAt = [&](qint64 seconds) {
        firebase::firestore::MapFieldValue fields = caseFields(caseId, uid, "Ada");
        fields.emplace("lastOpened", firebase::firestore::FieldValue::Integer((now - 3600) * 1000));
        fields.emplace("lastModifiedDate", firebase::firestore::FieldValue::Timestamp(firebase::Timestamp(seconds, 0)));
        return writeCase(deviceB.get(), caseId, fields);
    };
    ASSERT_TRUE(writtenAt(now - 60));
    auto model = makeModel();
    ASSERT_TRUE(waitForRow(*model, caseId));
    const auto preview = [&] { return model->indexOfCase(caseId).data(CaseGalleryModel::PreviewSourceRole).toUrl(); };
    EXPECT_EQ(preview().scheme(), "qrc");
    // Device A's requests are answered in order: once this read is, so was the gallery's ask.
    QByteArray buffer(1024, 0);
    const auto read = firebase::storage::Storage::GetInstance(deviceA())
                          ->GetReference(thumbnailPath(caseId))
                          .GetBytes(buffer.data(), size_t(buffer.size()));
    ASSERT_TRUE(cloudtest::await(read));
    ASSERT_NE(read.error(), 0);
    EXPECT_EQ(preview().scheme(), "qrc");

    // A card reads its preview again only when told that it changed.
    QSignalSpy changed(model.get(), &CaseGalleryModel::dataChanged);
    const auto toldPreviewChanged = [&] {
        for (const QList<QVariant> &signal : changed) {
            if (signal.at(0).toModelIndex() == model->indexOfCase(caseId)
                && signal.at(2).value<QList<int>>().contains(CaseGalleryModel::PreviewSourceRole))
                return true;
        }
        return false;
    };
    const QByteArray jpeg = gallerytest::encoded(gallerytest::gradientPicture(Qt::blue), "JPG");
    ASSERT_EQ(lmcloud::TestApi::seedObject(deviceA(), thumbnailPath(caseId), jpeg, "image/jpeg"), 0);
    ASSERT_TRUE(writtenAt(now));
    ASSERT_TRUE(gallerytest::waitUntil(toldPreviewChanged));
    EXPECT_TRUE(gallerytest::waitUntil([&] { return preview().scheme() == "image"; })) << preview().toString().toStdString();
}

TEST_F(CaseGalleryBackEnd, OnlyCloudCasesWithoutALocalThumbnailTakeTheirPreviewFromTheCloud)
{
    const QUuid cloudOnly = QUuid::createUuid();
    const QUuid cloudWithThumbnail = QUuid::createUuid();
    const QUuid local = QUuid::createUuid();
    const QByteArray jpeg = gallerytest::encoded(gallerytest::gradientPicture(Qt::green), "JPG");
    writeGallery({ confirmedCloudRow(cloudWithThumbnail), galleryEntry(braced(local)) });
    makeBundle(braced(local));
    for (const QUuid &caseId : { cloudWithThumbnail, local })
        writeFile(braced(caseId) + "/thumbnails/RequiredFrontal.jpg", jpeg);
    for (const QUuid &caseId : { cloudOnly, cloudWithThumbnail, local }) {
        ASSERT_TRUE(writeOnDeviceB(caseId));
        ASSERT_EQ(lmcloud::TestApi::seedObject(deviceA(), thumbnailPath(caseId), jpeg, "image/jpeg"), 0);
    }
    auto model = makeModel();
    ASSERT_TRUE(waitForRow(*model, cloudOnly));
    // The listing made the local case a Cloud case too; its bundle and thumbnail are here.
    ASSERT_EQ(model->caseMetadata(local)->storageType(), LMCaseMetadata::Cloud);
    const auto preview = [&](const QUuid &caseId) {
        return model->indexOfCase(caseId).data(CaseGalleryModel::PreviewSourceRole).toUrl();
    };

    // A locally available case shows what it has without asking the cloud.
    for (const QUuid &caseId : { cloudWithThumbnail, local })
        failNextThumbnailDownload(caseId);
    model->updateCaseThumbnailUrl(braced(cloudWithThumbnail));
    model->updateCaseThumbnailUrl(braced(local));
    for (const QUuid &caseId : { cloudWithThumbnail, local }) {
        EXPECT_EQ(preview(caseId).scheme(), "image");
        EXPECT_TRUE(nobodyDownloadedTheThumbnail(caseId));
    }

    // A case only in the cloud has no preview until its cloud thumbnail came.
    model->updateCaseThumbnailUrl(braced(cloudOnly));
    EXPECT_TRUE(preview(cloudOnly).isEmpty());
    EXPECT_TRUE(gallerytest::waitUntil([&] { return preview(cloudOnly).scheme() == "image"; }));

    // A new case shows the placeholder and asks the cloud for nothing.
    const QUuid created = model->newCase();
    failNextThumbnailDownload(created);
    EXPECT_EQ(preview(created).scheme(), "qrc");
    EXPECT_TRUE(nobodyDownloadedTheThumbnail(created));
}

} // namespace
