/*
 * Checks how CaseGalleryModel merges cloud listings into its rows, its views and the gallery file,
 * without any network. A test usually writes a gallery file and case folders, builds the model
 * from them, and then calls processFetchedCases on the model's own FirebaseCaseGallery with the
 * listed documents, the ids the cloud has confirmed and whether the listing came from the server.
 * The effects are read back through roles, model signals and the files on disk. The order matters:
 * the files must be there before makeModel, and spies are attached after it so that they hear only
 * the listing's work.
 */
#include "EventLoopWait.h"
#include "GalleryTestSupport.h"

#include "case/LMCaseMetadata.h"
#include "cloud/FirebaseCaseGallery.h"
#include "models/CaseGalleryModel.h"
#include "models/CaseGalleryProxyModel.h"
#include "models/LMGalleryImageProvider.h"
#include "platform/BigAES.h"

#include <QDataStream>
#include <QDateTime>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

using GalleryTest::galleryEntry;
using GalleryTest::newCaseId;

namespace {

// Listings reach the model through its own cloud gallery, as the cloud client's results would.
class CaseGalleryCloudTest : public GalleryTest::GalleryFixture
{
protected:
    // The cloud gallery is looked up as a direct child of the model, so this gives null once the
    // model has torn it down; the last test relies on that.
    static FirebaseCaseGallery *cloudOf(CaseGalleryModel &model)
    {
        return model.findChild<FirebaseCaseGallery *>(QString(), Qt::FindDirectChildrenOnly);
    }

    // The smallest document a listing can carry here. A lastOpenedMs of 0 leaves the key out
    // instead of writing a date of 1970, and the names are left out too, so merging it keeps the
    // card's own names.
    static QByteArray document(const QString &caseId, qint64 lastOpenedMs = 0)
    {
        QJsonObject object { { QStringLiteral("id"), caseId } };
        if (lastOpenedMs > 0)
            object.insert(QStringLiteral("lastOpened"), QString::number(lastOpenedMs));
        return QJsonDocument(object).toJson(QJsonDocument::Compact);
    }

    static QVariant role(const CaseGalleryModel &model, const QString &caseId, int role)
    {
        return model.index(model.indexOfCase(QUuid(caseId)).row(), 0).data(role);
    }
};

// Many new cases reach the views a few at a time, newest opened first, whatever happens while they fill
// in: every case ends as one row, and the sorted view keeps the search typed meanwhile.
TEST_F(CaseGalleryCloudTest, ManyNewCasesReachTheViewsInBatchesNewestFirstAndEachOnce)
{
    // What happens between the first batch and the last, while some cases still wait for their
    // rows.
    enum class Meanwhile { Nothing, SameListingAgain, CaseMadeHere, CaseLookedUp };
    const struct
    {
        const char *name;
        // True loads the cases from the gallery file while the model is built; false starts with
        // an empty gallery and sends them as a listing.
        bool fromFile;
        Meanwhile meanwhile;
    } cases[] = {
        { "a listing, nothing meanwhile", false, Meanwhile::Nothing },
        { "a listing, the same listing again", false, Meanwhile::SameListingAgain },
        { "a listing, a case made here", false, Meanwhile::CaseMadeHere },
        { "a listing, a case still arriving looked up", false, Meanwhile::CaseLookedUp },
        { "the gallery file, nothing meanwhile", true, Meanwhile::Nothing },
    };
    // Well above the 40 rows allowed for the first batch, so the cases can't all arrive in one
    // insertion.
    constexpr int caseCount = 150;
    const qint64 start = QDateTime(QDate(2026, 1, 1), QTime(0, 0)).toMSecsSinceEpoch();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Opened a minute apart, in no order; every seventh patient is a Smith.
        QStringList ids;
        QList<QByteArray> listing;
        QJsonArray file;
        for (int i = 0; i < caseCount; ++i) {
            ids.append(newCaseId());
            // 37 and 150 share no factor, so the cases take each minute from 0 to 149 exactly
            // once: case 1 gets minute 37, case 5 gets 185 % 150 = 35. With no two dates alike
            // there is just one newest-first order, and case 0, at minute 0, is the oldest.
            const qint64 opened = start + qint64((i * 37) % caseCount) * 60000;
            const QString lastName = i % 7 == 0 ? QStringLiteral("Smith") : QStringLiteral("Jones");
            QJsonObject entry
                = galleryEntry(ids.last(), QStringLiteral("Pat %1").arg(i), lastName, LMCaseMetadata::Cloud);
            entry.insert(QStringLiteral("lastOpened"), QString::number(opened));
            file.append(entry);
            listing.append(QJsonDocument(entry).toJson(QJsonDocument::Compact));
        }
        writeGallery(c.fromFile ? file : QJsonArray());
        // The file lists only the cases that have a folder here.
        if (c.fromFile) {
            for (const QString &id : std::as_const(ids))
                ASSERT_TRUE(QDir().mkpath(path(id)));
        }
        auto model = makeModel();
        CaseGalleryProxyModel sorted(model.get());
        QList<int> batches;
        // Connected after makeModel, so rows inserted while the model was built are not counted.
        // For the gallery file the first batch is already in by then, and batches starts with a
        // later one.
        QObject::connect(model.get(), &QAbstractItemModel::rowsInserted,
            [&](const QModelIndex &, int first, int last) { batches.append(last - first + 1); });
        if (!c.fromFile)
            cloudOf(*model)->processFetchedCases(listing, {}, false);
        // The event loop has not run since the cases came in, so only the first batch has rows;
        // arrivingCount must account for all the others.
        ASSERT_LT(model->rowCount(), caseCount);
        ASSERT_GT(model->rowCount(), 0);
        EXPECT_EQ(model->rowCount() + model->arrivingCount(), caseCount);
        // Set while most cases are still waiting, so that the rows inserted later must pass the
        // filter as well.
        sorted.setNameFilter(QStringLiteral("smith"));

        QString madeHere;
        switch (c.meanwhile) {
        case Meanwhile::Nothing:
            break;
        case Meanwhile::SameListingAgain:
            // Names every case again, both those with a row and those still waiting; neither kind
            // may get a second row.
            cloudOf(*model)->processFetchedCases(listing, {}, false);
            break;
        case Meanwhile::CaseMadeHere:
            // Its row must not disturb the waiting cases. It is expected at the very end of the
            // model once all have arrived, and is taken off there before the ids are compared.
            madeHere = model->newCase().toString(QUuid::WithBraces);
            break;
        case Meanwhile::CaseLookedUp:
            // The oldest case comes last; a look-up of its row hands every row over at once.
            EXPECT_TRUE(model->caseMetadata(QUuid(ids.at(0))));
            EXPECT_TRUE(model->indexOfCase(QUuid(ids.at(0))).isValid());
            EXPECT_EQ(model->rowCount(), caseCount);
            break;
        }
        // 150, or 151 with the case made here.
        const int expected = caseCount + (madeHere.isEmpty() ? 0 : 1);
        ASSERT_TRUE(lmtest::waitFor([&] { return model->rowCount() == expected; }, 10000)) << model->rowCount();
        EXPECT_EQ(model->arrivingCount(), 0);

        QStringList rows = rowIds(*model);
        if (!madeHere.isEmpty()) {
            EXPECT_EQ(rows.takeLast(), madeHere);
        }
        // Both lists are compared as sorted copies, since the ids were made in another order than
        // the rows stand in. Equal lists rule out a missing case and a doubled one at once, which
        // the row count alone would not: one lost and one doubled still make 150.
        QStringList sortedRows = rows;
        std::sort(sortedRows.begin(), sortedRows.end());
        QStringList sortedIds = ids;
        std::sort(sortedIds.begin(), sortedIds.end());
        EXPECT_EQ(sortedRows, sortedIds) << "every case once";
        // The batches came newest first: the rows stand in that order.
        QList<QDateTime> opened;
        for (const QString &id : std::as_const(rows))
            opened.append(model->caseMetadata(QUuid(id))->lastOpened());
        // With std::greater the check accepts dates that fall or stay equal from row to row, which
        // is newest first.
        EXPECT_TRUE(std::is_sorted(opened.begin(), opened.end(), std::greater<>()));
        // The batch sizes hold only for undisturbed rounds: a look-up, for example, hands over all
        // the waiting rows at once.
        if (c.meanwhile == Meanwhile::Nothing) {
            EXPECT_GT(batches.size(), 2) << "a few at a time";
            EXPECT_LE(batches.value(0), 40) << "less than a screenful first";
        }

        // Cases 0, 7, 14 up to 147 are Smiths. Adding 6 rounds the division up: 156 / 7 gives 22,
        // where 150 / 7 would give 21 and miss case 0.
        const int smiths = (caseCount + 6) / 7;
        ASSERT_EQ(sorted.rowCount(), smiths);
        for (int row = 0; row < sorted.rowCount(); ++row) {
            EXPECT_EQ(sorted.index(row, 0).data(CaseGalleryModel::LastNameRole).toString(), QStringLiteral("Smith"));
            if (row > 0) {
                EXPECT_GE(sorted.index(row - 1, 0).data(CaseGalleryModel::LastOpenedRole).toDateTime(),
                    sorted.index(row, 0).data(CaseGalleryModel::LastOpenedRole).toDateTime());
            }
        }
        // The model goes first because its destructor finishes the saves it started; a save ending
        // after the removal would put the file back.
        model.reset();
        QFile::remove(path(QStringLiteral("caseGallery.json")));
    }
}

// Merges one listing over a local case, a sample case and a case unknown here. The listed sample
// document doesn't say that it is a sample: the flag in the gallery file is what keeps that row
// Local.
TEST_F(CaseGalleryCloudTest, ListedCasesBecomeCloudRowsAndLocalCasesTurnCloud)
{
    const QString local = newCaseId();
    const QString sample = newCaseId();
    QJsonObject sampleEntry = galleryEntry(sample, "Sam");
    sampleEntry.insert("isSampleCase", true);
    writeGallery({ galleryEntry(local, "Ada"), sampleEntry });
    makeBundle(local);
    makeBundle(sample);
    auto model = makeModel();
    QSignalSpy changes(model.get(), &QAbstractItemModel::dataChanged);
    QSignalSpy fetched(model.get(), &CaseGalleryModel::cloudCasesFetched);

    const QString cloudOnly = newCaseId();
    // Only the unknown case is named as confirmed, and the listing counts as one from the cache.
    // Merging and adding rows must work all the same, as only removals need the server.
    cloudOf(*model)->processFetchedCases(
        { document(local), document(sample), document(cloudOnly) }, { QUuid(cloudOnly) }, false);

    EXPECT_EQ(fetched.size(), 1);
    EXPECT_EQ(rowIds(*model), QStringList({ local, sample, cloudOnly }));
    // The count follows the listing, not the rows' storage type: the sample case stays Local and
    // is still one of the three.
    EXPECT_EQ(model->cloudCount(), 3);
    EXPECT_EQ(role(*model, local, CaseGalleryModel::StorageTypeRole).toInt(), int(LMCaseMetadata::Cloud));
    EXPECT_EQ(role(*model, sample, CaseGalleryModel::StorageTypeRole).toInt(), int(LMCaseMetadata::Local));
    EXPECT_EQ(role(*model, cloudOnly, CaseGalleryModel::StorageTypeRole).toInt(), int(LMCaseMetadata::Cloud));
    EXPECT_FALSE(role(*model, cloudOnly, CaseGalleryModel::IsAvailableLocallyRole).toBool());
    EXPECT_TRUE(model->caseMetadata(QUuid(cloudOnly))->confirmedInCloud());
    // The new record is a QObject child of the model, which therefore deletes it.
    EXPECT_EQ(model->caseMetadata(QUuid(cloudOnly))->parent(), model.get());
    // One announcement, for row 0 alone: the sample row did not change, and the new case is told
    // by an insertion instead of dataChanged.
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.at(0).at(0).toModelIndex().row(), 0);
    EXPECT_EQ(changes.at(0).at(2).value<QList<int>>(), QList<int>({ CaseGalleryModel::StorageTypeRole }));
    // The cloud-only case is written to the file as well, carried along by the save that the local
    // case's change called for.
    EXPECT_TRUE(waitForSavedIds({ local, sample, cloudOnly }));
}

// A listing of many cases is merged at once: neighbouring rows that changed alike are announced together,
// a row that did not change is not, and the listing's new cases arrive in one insertion.
TEST_F(CaseGalleryCloudTest, AListingAnnouncesItsChangesByRunsOfRowsAndInsertsItsNewCasesTogether)
{
    QStringList local;
    QJsonArray entries;
    for (int i = 0; i < 5; ++i) {
        local.append(newCaseId());
        entries.append(galleryEntry(local.last()));
        makeBundle(local.last());
    }
    writeGallery(entries);
    auto model = makeModel();
    QStringList heard;
    QObject::connect(model.get(), &QAbstractItemModel::dataChanged,
        [&](const QModelIndex &top, const QModelIndex &bottom, const QList<int> &roles) {
            // Only the first role of an announcement is noted, which is enough to tell the runs
            // apart.
            heard << QStringLiteral("changed %1-%2 %3").arg(top.row()).arg(bottom.row()).arg(roles.value(0));
        });
    QObject::connect(model.get(), &QAbstractItemModel::rowsInserted, [&](const QModelIndex &, int first, int last) {
        heard << QStringLiteral("inserted %1-%2").arg(first).arg(last);
    });
    QObject::connect(model.get(), &QAbstractItemModel::modelReset, [&] { heard << QStringLiteral("reset"); });

    // Rows 0, 1, 3 and 4 are listed, row 4 also opened later elsewhere; two cases are new, one of them twice.
    const QString fresh[] = { newCaseId(), newCaseId() };
    // The documents come in mixed order on purpose: the runs must be formed by row number, while
    // the new cases keep the order in which they were first listed.
    cloudOf(*model)->processFetchedCases({ document(local.at(3)), document(fresh[0]), document(local.at(0)),
                                             document(local.at(1)), document(fresh[1]), document(local.at(4), 5000000),
                                             document(fresh[0]) },
        {}, false);

    const QString storage = QString::number(CaseGalleryModel::StorageTypeRole);
    const QString opened = QString::number(CaseGalleryModel::LastOpenedRole);
    // Rows 0 and 1 changed alike and are told as one run. Row 2 is not listed and breaks the run,
    // and row 3 stands alone because row 4 changed in its opening date too. The two new cases
    // follow the five old rows, as rows 5 and 6, and the second mention of fresh[0] adds nothing.
    EXPECT_EQ(heard,
        QStringList({ "changed 0-1 " + storage, "changed 3-3 " + storage, "changed 4-4 " + opened, "inserted 5-6" }));
    EXPECT_EQ(rowIds(*model), local + QStringList({ fresh[0], fresh[1] }));
    EXPECT_EQ(role(*model, local.at(2), CaseGalleryModel::StorageTypeRole).toInt(), int(LMCaseMetadata::Local));
    EXPECT_EQ(role(*model, local.at(4), CaseGalleryModel::StorageTypeRole).toInt(), int(LMCaseMetadata::Cloud));
    // The count takes in all seven documents, the repeated one included, although only six rows
    // are Cloud.
    EXPECT_EQ(model->cloudCount(), 7);
}

// The listing gives both cases the date 5000000. It replaces the file's 1000000 but not the file's
// 9000000, so a listing that lags behind can't set a case's opening back.
TEST_F(CaseGalleryCloudTest, TheLaterLastOpenedWins)
{
    const QString earlier = newCaseId();
    const QString later = newCaseId();
    QJsonObject earlierEntry = galleryEntry(earlier);
    earlierEntry.insert("lastOpened", "1000000");
    QJsonObject laterEntry = galleryEntry(later);
    laterEntry.insert("lastOpened", "9000000");
    writeGallery({ earlierEntry, laterEntry });
    makeBundle(earlier);
    makeBundle(later);
    auto model = makeModel();

    cloudOf(*model)->processFetchedCases({ document(earlier, 5000000), document(later, 5000000) }, {}, false);

    EXPECT_EQ(model->caseMetadata(QUuid(earlier))->lastOpened().toMSecsSinceEpoch(), 5000000);
    EXPECT_EQ(model->caseMetadata(QUuid(later))->lastOpened().toMSecsSinceEpoch(), 9000000);
}

// A case renamed on another computer: its card takes the listed names and is announced in the name roles; a
// listing that carries no names, or a sample case, keeps the card's own.
TEST_F(CaseGalleryCloudTest, ANameChangedElsewhereReachesTheExistingCard)
{
    struct Case
    {
        const char *what;
        bool sample;
        // The name keys put into the listed document. An empty string is a value and clears the
        // name; a missing key says nothing and keeps it.
        QJsonObject listed;
        QString first;
        QString last;
        // Whether dataChanged must name the first-name and full-name roles; equal names must not
        // be announced.
        bool announced;
    };
    const std::vector<Case> cases {
        { "renamed", false, { { "firstName", "Grace" }, { "lastName", "Hopper" } }, "Grace", "Hopper", true },
        { "first name cleared", false, { { "firstName", "" }, { "lastName", "Lovelace" } }, "", "Lovelace", true },
        { "same names", false, { { "firstName", "Ada" }, { "lastName", "Lovelace" } }, "Ada", "Lovelace", false },
        { "no names listed", false, {}, "Ada", "Lovelace", false },
        { "sample case", true, { { "firstName", "Grace" }, { "lastName", "Hopper" } }, "Ada", "Lovelace", false },
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        const QString id = newCaseId();
        // The row is a Cloud one from the start, so the listing doesn't have to change its storage
        // type as well.
        QJsonObject entry = galleryEntry(id, "Ada", "Lovelace", LMCaseMetadata::Cloud);
        entry.insert("isSampleCase", test.sample);
        writeGallery({ entry });
        makeBundle(id);
        auto model = makeModel();
        QList<int> roles;
        // Gathers the roles of every announcement into one list, so it doesn't matter whether the
        // names are told together or one by one.
        QObject::connect(model.get(), &QAbstractItemModel::dataChanged,
            [&](const QModelIndex &, const QModelIndex &, const QList<int> &changed) { roles += changed; });

        QJsonObject listed = test.listed;
        listed.insert("id", id);
        cloudOf(*model)->processFetchedCases({ QJsonDocument(listed).toJson(QJsonDocument::Compact) }, { QUuid(id) }, true);

        EXPECT_EQ(role(*model, id, CaseGalleryModel::FirstNameRole).toString(), test.first);
        EXPECT_EQ(role(*model, id, CaseGalleryModel::LastNameRole).toString(), test.last);
        EXPECT_EQ(roles.contains(CaseGalleryModel::FullNameRole), test.announced);
        EXPECT_EQ(roles.contains(CaseGalleryModel::FirstNameRole), test.announced);
        // The gallery file keeps the names shown.
        EXPECT_TRUE(lmtest::waitFor(
            [&] {
                // Saving runs in the background, so the file is polled. The temporary file must be
                // gone too, or a save could still be under way when the next round writes its own
                // gallery file. Where the names stay the same, the file written at the start of
                // the round already satisfies the comparison.
                const QJsonArray saved = QJsonDocument::fromJson(readFile(QStringLiteral("caseGallery.json"))).array();
                const QJsonObject row = saved.at(0).toObject();
                return row.value("firstName").toString() == test.first && row.value("lastName").toString() == test.last
                    && !QFileInfo::exists(path(QStringLiteral("caseGallery.json~")));
            },
            20000));
        model.reset();
    }
}

// A case goes only if three things hold: the listing came from the server, the cloud had confirmed
// the case before, and it is no sample. Each row that stays breaks one of the last two, and the
// first listing breaks the first.
TEST_F(CaseGalleryCloudTest, OnlyServerListingsRemoveConfirmedCasesMissingFromThem)
{
    const QString confirmed = newCaseId();
    const QString unconfirmed = newCaseId();
    const QString sample = newCaseId();
    QJsonArray entries;
    for (const QString &id : { confirmed, unconfirmed, sample }) {
        QJsonObject entry = galleryEntry(id, QString(), QString(), LMCaseMetadata::Cloud);
        // The sample case is marked confirmed as well, so nothing but its sample flag can save it
        // from the server's listing.
        entry.insert("confirmedInCloud", id != unconfirmed);
        entry.insert("isSampleCase", id == sample);
        entries.append(entry);
        makeBundle(id);
    }
    writeGallery(entries);
    auto model = makeModel();
    QStringList heard;
    QObject::connect(
        model.get(), &CaseGalleryModel::caseDeletedElsewhere, [&](const QString &id) { heard << "elsewhere " + id; });
    QObject::connect(model.get(), &CaseGalleryModel::caseDeleted, [&](const QString &id) { heard << "deleted " + id; });

    // An empty listing from the cache proves nothing about the cloud, so all three rows stay and
    // nobody is told.
    cloudOf(*model)->processFetchedCases({}, {}, false);
    EXPECT_EQ(rowIds(*model).size(), 3);
    EXPECT_TRUE(heard.isEmpty());

    cloudOf(*model)->processFetchedCases({}, {}, true);
    EXPECT_EQ(rowIds(*model), QStringList({ unconfirmed, sample }));
    // Listeners hear first that the deletion came from elsewhere and then that the case is gone.
    // The folder is moved to the backup, not erased.
    EXPECT_EQ(heard, QStringList({ "elsewhere " + confirmed, "deleted " + confirmed }));
    EXPECT_TRUE(QFileInfo::exists(path("backup/" + confirmed)));
    EXPECT_FALSE(QFileInfo::exists(path(confirmed)));
}

// A bundle that can't be read is kept until the first listing tells whether the cloud has the
// case. If it does, the row stays as a Cloud case without local files; if not, the row goes. The
// folder moves to the backup either way. A listing from the cache is enough for this, unlike for
// the removal of confirmed cases.
TEST_F(CaseGalleryCloudTest, TheFirstListingSettlesUnreadableBundlesOnce)
{
    const QString listed = newCaseId();
    const QString unlisted = newCaseId();
    writeGallery({ galleryEntry(listed), galleryEntry(unlisted) });
    for (const QString &id : { listed, unlisted })
        writeFile(id + QStringLiteral("/caseInfo.dat"), QByteArray(64, 'x'));
    auto model = makeModel();
    // Before any listing both rows are still shown, although neither bundle can be read.
    ASSERT_EQ(rowIds(*model), QStringList({ listed, unlisted }));
    QSignalSpy deleted(model.get(), &CaseGalleryModel::caseDeleted);

    cloudOf(*model)->processFetchedCases({ document(listed) }, {}, false);

    EXPECT_EQ(rowIds(*model), QStringList({ listed }));
    EXPECT_EQ(role(*model, listed, CaseGalleryModel::StorageTypeRole).toInt(), int(LMCaseMetadata::Cloud));
    EXPECT_FALSE(role(*model, listed, CaseGalleryModel::IsAvailableLocallyRole).toBool());
    ASSERT_EQ(deleted.size(), 1);
    EXPECT_EQ(deleted.at(0).at(0).toString(), unlisted);
    for (const QString &id : { listed, unlisted }) {
        EXPECT_TRUE(QFileInfo::exists(path("backup/" + id)));
        EXPECT_FALSE(QFileInfo::exists(path(id)));
    }

    // A bundle that turns unreadable later is not settled by a second listing.
    writeFile(listed + QStringLiteral("/caseInfo.dat"), QByteArray(64, 'x'));
    // The same listing again: the settling belongs to the first one only, so the folder now stays
    // in its place and no further deletion is told.
    cloudOf(*model)->processFetchedCases({ document(listed) }, {}, false);
    EXPECT_TRUE(QFileInfo::exists(path(listed)));
    EXPECT_EQ(deleted.size(), 1);
}

TEST_F(CaseGalleryCloudTest, BundlesThisInstallationCannotReadAreNeverMovedToBackup)
{
    // Cases written with another key: a rebuild without the deployment's key, another installation.
    const auto otherKeyInformation = [] {
        // Valid encrypted content, but under a key made of 32 'q' characters, so the bundle is
        // well formed and still can't be read here. The 64 'x' bytes of the test before are no
        // bundle at all, and that difference decides what happens to the folder.
        const QByteArray envelope = BigAES::Encrypt(R"({"firstName":"Ada"})", QByteArray(32, 'q'));
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream.setByteOrder(QDataStream::BigEndian);
        // Three big-endian 32-bit numbers, 12 bytes in all, stand before the envelope; the last of
        // them is the envelope's length.
        stream << qint32(0xA0B0C0D0) << qint32(200) << qint32(envelope.size());
        return bytes + envelope;
    }();
    const QString listed = newCaseId();
    const QString unlisted = newCaseId();
    QJsonArray entries;
    for (const QString &id : { listed, unlisted }) {
        writeFile(id + QStringLiteral("/caseInfo.dat"), otherKeyInformation);
        QJsonObject entry = galleryEntry(id, QString(), QString(), LMCaseMetadata::Cloud);
        entry.insert("confirmedInCloud", true);
        entries.append(entry);
    }
    writeGallery(entries);
    auto model = makeModel();
    QSignalSpy deleted(model.get(), &CaseGalleryModel::caseDeleted);

    // This is the model's first listing, the one that moves unreadable bundles away, so it is the
    // moment at which these folders would be lost.
    cloudOf(*model)->processFetchedCases({ document(listed), document(unlisted) }, {}, false);

    EXPECT_TRUE(deleted.isEmpty());
    EXPECT_EQ(rowIds(*model), QStringList({ listed, unlisted }));
    for (const QString &id : { listed, unlisted }) {
        // The file must be unchanged byte for byte, so that an installation with the right key can
        // still open it.
        EXPECT_EQ(readFile(id + QStringLiteral("/caseInfo.dat")), otherKeyInformation);
        EXPECT_TRUE(role(*model, id, CaseGalleryModel::IsAvailableLocallyRole).toBool());
    }
    EXPECT_FALSE(QFileInfo::exists(path("backup")));
}

// Marking a sample case does nothing. Marking the local case turns it Cloud and announces it once;
// the second call finds it Cloud already and stays silent, which leaves one change in all.
TEST_F(CaseGalleryCloudTest, StoredInCloudTurnsOnlyLocalNonSampleCases)
{
    const QString local = newCaseId();
    const QString sample = newCaseId();
    QJsonObject sampleEntry = galleryEntry(sample);
    sampleEntry.insert("isSampleCase", true);
    writeGallery({ galleryEntry(local), sampleEntry });
    makeBundle(local);
    makeBundle(sample);
    auto model = makeModel();
    QSignalSpy changes(model.get(), &QAbstractItemModel::dataChanged);

    model->markCaseStoredInCloud(sample);
    EXPECT_TRUE(changes.isEmpty());
    model->markCaseStoredInCloud(local);
    EXPECT_EQ(role(*model, local, CaseGalleryModel::StorageTypeRole).toInt(), int(LMCaseMetadata::Cloud));
    model->markCaseStoredInCloud(local);
    EXPECT_EQ(changes.size(), 1);
}

TEST_F(CaseGalleryCloudTest, WritesTheGalleryFileOnlyForAChange)
{
    const QString cloudCase = newCaseId(); // not confirmed, without a lastOpened
    const QString localCase = newCaseId();
    struct Case
    {
        const char *name;
        // Receives the round's own model. The steps run inside the loop below, after the gallery
        // file has been removed.
        std::function<void(CaseGalleryModel &)> step;
        bool saves;
    };
    // A row that is new from the cloud is no reason to save by itself, whether the cache or the
    // server listed it. A save needs a change to a case the file already holds: its confirmation,
    // its opening date or its storage type.
    const std::vector<Case> cases = {
        { "a new cloud row from the cache",
            [](CaseGalleryModel &m) { cloudOf(m)->processFetchedCases({ document(newCaseId()) }, {}, false); }, false },
        { "a new cloud row from the server",
            [](CaseGalleryModel &m) { cloudOf(m)->processFetchedCases({ document(newCaseId()) }, {}, true); }, false },
        { "the Cloud case listed as it is",
            [&](CaseGalleryModel &m) { cloudOf(m)->processFetchedCases({ document(cloudCase) }, {}, true); }, false },
        { "the Cloud case confirmed",
            [&](CaseGalleryModel &m) {
                cloudOf(m)->processFetchedCases({ document(cloudCase) }, { QUuid(cloudCase) }, false);
            },
            true },
        { "the Cloud case opened elsewhere",
            [&](CaseGalleryModel &m) { cloudOf(m)->processFetchedCases({ document(cloudCase, 5000000) }, {}, false); },
            true },
        { "the Cloud case stored in the cloud", [&](CaseGalleryModel &m) { m.markCaseStoredInCloud(cloudCase); },
            false },
        { "the local case stored in the cloud", [&](CaseGalleryModel &m) { m.markCaseStoredInCloud(localCase); },
            true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeGallery({ galleryEntry(cloudCase, QString(), QString(), LMCaseMetadata::Cloud), galleryEntry(localCase) });
        makeBundle(cloudCase);
        makeBundle(localCase);
        auto model = makeModel();
        // Removed once the model has read it, so that a file found at the end can only come from a
        // save during the step.
        ASSERT_TRUE(QFile::remove(path("caseGallery.json")));
        c.step(*model);
        // The destructor finishes every save the model started.
        model.reset();
        EXPECT_EQ(QFileInfo::exists(path("caseGallery.json")), c.saves);
    }
}

TEST_F(CaseGalleryCloudTest, FetchedThumbnailsFillTheCacheAndPointTheRowAtIt)
{
    const QString listed = newCaseId();
    const QString unlisted = newCaseId();
    writeGallery({ galleryEntry(listed) });
    makeBundle(listed);
    auto model = makeModel();
    QSignalSpy changes(model.get(), &QAbstractItemModel::dataChanged);
    QImage thumbnail(6, 3, QImage::Format_RGB32);
    thumbnail.fill(Qt::blue);

    // The signal is emitted by hand in place of a download. A case without a row has nothing to
    // announce, yet its picture is kept for the image provider.
    emit cloudOf(*model)->caseThumbnailFetched(unlisted, thumbnail);
    EXPECT_TRUE(changes.isEmpty());
    // An address is the percent-encoded id, braces included, and a number after the slash; the
    // first picture of a case is found under 1.
    const QString unlistedAddress = QString::fromLatin1(QUrl::toPercentEncoding(unlisted)) + "/1";
    EXPECT_EQ(LMGalleryImageProvider::instance()->requestImage(unlistedAddress, nullptr, QSize()), thumbnail);

    emit cloudOf(*model)->caseThumbnailFetched(listed, thumbnail);
    ASSERT_EQ(changes.size(), 1);
    // The row now points at the image provider; the decoded path begins with the case's id, as in
    // the address above.
    const QUrl preview = role(*model, listed, CaseGalleryModel::PreviewSourceRole).toUrl();
    EXPECT_EQ(preview.host(), "gallery");
    EXPECT_TRUE(preview.path(QUrl::FullyDecoded).startsWith("/" + listed + "/"));
}

// Stopping and tearing down are two steps. After the stop the cloud gallery still takes a listing
// and counts its case, but the model gains no row; after the teardown the gallery is gone and the
// count falls to 0.
TEST_F(CaseGalleryCloudTest, NothingArrivesAfterTheUpdatesStop)
{
    auto model = makeModel();
    FirebaseCaseGallery *cloud = cloudOf(*model);
    model->stopCloudUpdates();
    cloud->processFetchedCases({ document(newCaseId()) }, {}, true);
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_EQ(model->cloudCount(), 1);

    model->teardownCloudGallery();
    // Looked up anew, because the pointer taken above must not be used once the gallery has been
    // torn down.
    EXPECT_EQ(cloudOf(*model), nullptr);
    EXPECT_EQ(model->cloudCount(), 0);
}

} // namespace
