/*
 * Exercises the list model that shows a case's photo slots to views. The model keeps a raw list of
 * slots and, when unset photos are skipped, shows only the set ones, so a slot can have a raw row
 * and a different visual row. The tests check that both numberings, the tags given to new user
 * photos and the emitted signals stay consistent while slots are added, changed, removed and read
 * from JSON or Firestore. Tag 0 is the main photo, and user photos take tags from 100 upwards.
 */
#include "case/CasePhotosModel.h"
#include "case/CasePhotoEntry.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStringList>
#include <QTranslator>

#include <gtest/gtest.h>

#include <climits>
#include <initializer_list>
#include <memory>

using firebase::firestore::FieldValue;

namespace {

// The model appends "/<tag>/<number>" to this address for the preview of a set photo.
const QString baseUrl = QStringLiteral("image://thumbnails/{case}/requiredPhoto");

std::shared_ptr<CasePhotoEntry> slot(int tag, bool isSet, const QString &description = QString())
{
    // Identifier and filename are derived from the tag, so a slot that got mixed up with another
    // is noticed.
    auto entry = std::make_shared<CasePhotoEntry>(QStringLiteral("slot_%1").arg(tag));
    entry->setFilename(QStringLiteral("photo_%1.jpg").arg(tag));
    entry->setImageTag(tag);
    entry->setIsSet(isSet);
    entry->setDescription(description);
    return entry;
}

struct SlotSpec
{
    int tag;
    bool isSet;
};

// A model checked by Qt's model tester for its whole life: a view would break on whatever it reports.
class CasePhotosModelTest : public ::testing::Test
{
protected:
    // In Fatal mode the tester aborts the run at the first inconsistent signal or row count, so a
    // broken insertion or removal shows up even where a test does not look for it.
    CasePhotosModelTest()
        : tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal)
    {
    }

    void fill(std::initializer_list<SlotSpec> specs)
    {
        for (const SlotSpec &spec : specs)
            model.appendPhotoEntry(slot(spec.tag, spec.isSet));
    }

    // Reads the raw list, so unset slots are included whatever the skip flag says.
    QStringList rawTags() const
    {
        QStringList tags;
        for (const auto &entry : model.photos())
            tags << QString::number(entry->imageTag());
        return tags;
    }

    // Takes a visual row: with the flag on, row 1 is the second set slot and not the second slot.
    QVariant value(int row, int role) const { return model.data(model.index(row), role); }

    // Must be declared before the tester, which is constructed with its address and has to be
    // destroyed first.
    CasePhotosModel model { baseUrl };
    QAbstractItemModelTester tester;
};

// Signals of the model by name, in order.
QStringList signalNames(const QList<QPair<QString, QList<int>>> &log)
{
    QStringList names;
    for (const auto &entry : log)
        names << entry.first;
    return names;
}

} // namespace

TEST_F(CasePhotosModelTest, NewModelIsEmptyAndItsFirstUserPhotoIs101)
{
    EXPECT_EQ(model.count(), 0);
    EXPECT_FALSE(model.isMainPhotoSet());
    EXPECT_TRUE(model.skipUnsetPhotos());
    // A missing row gives tag 0, which is also the main photo's tag, so callers must check the row
    // first. The lookups of rows answer -1 instead.
    EXPECT_EQ(model.tagAtRow(0), 0);
    EXPECT_EQ(model.rowOfTag(0), -1);
    EXPECT_EQ(model.rowOfVisualRow(0), -1);

    QSignalSpy countChanges(&model, &CasePhotosModel::rowCountChanged);
    // An empty model starts at 101, whereas one holding only standard slots gives 100, as the next
    // tests show.
    EXPECT_EQ(model.addPhoto(), 101);
    EXPECT_EQ(countChanges.count(), 1);
    EXPECT_EQ(model.count(), 1);
    // The number in the label is the tag less 99: 101 - 99 = 2.
    EXPECT_EQ(value(0, Qt::DisplayRole).toString(), "User Photo 2");
    EXPECT_EQ(value(0, CasePhotosModel::IdRole).toString(), "user_photo_101");
    EXPECT_EQ(model.photos().front()->filename(), "user_photo_101.jpg");
    EXPECT_TRUE(value(0, CasePhotosModel::IsPhotoSetRole).toBool());
    EXPECT_EQ(model.lastUserTag(), 101);
}

TEST_F(CasePhotosModelTest, NextUserTagNeverReusesATagOrAStandardSlot)
{
    struct Case
    {
        const char *name;
        std::initializer_list<SlotSpec> specs;
        int storedLastUserTag; // INT_MIN: the value the slots leave
        int added;
        int addedAfter;
    };
    // The next tag is one above the highest of 99, the stored value and the slots' tags; unset
    // slots count, so 200 leads to 201 despite the stored 120. The largest int has no successor,
    // so whether stored or on a slot it is passed over, and the slot tagged 100 leads to 101.
    const Case cases[] = {
        { "standard slots only", { { 0, true }, { 1, false }, { 2, false }, { 3, false } }, INT_MIN, 100, 101 },
        { "stored 104 above the slots", { { 0, true }, { 1, false } }, 104, 105, 106 },
        { "stored 0 below a user slot", { { 0, true }, { 120, true } }, 0, 121, 122 },
        { "stored below the standard slots", { { 0, true } }, -5, 100, 101 },
        { "stored between user slots", { { 100, true }, { 150, true }, { 200, false } }, 120, 201, 202 },
        { "stored at the largest int", { { 0, true }, { 100, true } }, INT_MAX, 101, 102 },
        { "slot at the largest int", { { 100, true }, { INT_MAX, false } }, INT_MIN, 101, 102 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // One model serves the whole table. The last entry expects 101 although the entry before
        // it has already given out 102, so tags of a cleared list must not carry over once new
        // slots are appended.
        model.setPhotos({});
        fill(c.specs);
        if (c.storedLastUserTag != INT_MIN)
            model.setLastUserTag(c.storedLastUserTag);
        EXPECT_EQ(model.addPhoto(), c.added);
        // The second photo must continue from the first, which shows that adding also moves the
        // last tag on.
        EXPECT_EQ(model.addPhoto(), c.addedAfter);
    }
}

TEST_F(CasePhotosModelTest, AppendingSetsTheLastUserTagFromTheSlots)
{
    fill({ { 0, true }, { 1, false }, { 2, false }, { 3, false } });
    // The highest slot tag is 3, but the value never falls below 99 here, which keeps the first
    // user photo at 100.
    EXPECT_EQ(model.lastUserTag(), 99);
    EXPECT_EQ(model.nextUserTag(), 100);
    EXPECT_EQ(model.addPhoto(), 100);
    EXPECT_EQ(model.photos().back()->description(), "User Photo 1");
    // An unset slot moves the last tag too, as its tag is already taken.
    model.appendPhotoEntry(slot(130, false));
    EXPECT_EQ(model.lastUserTag(), 130);
    EXPECT_EQ(model.nextUserTag(), 131);
    // A null entry is ignored: four standard slots, one added photo and the slot tagged 130 make
    // six.
    model.appendPhotoEntry(nullptr);
    EXPECT_EQ(model.photos().size(), 6u);
}

TEST_F(CasePhotosModelTest, RawAndVisualRowsFollowTheSkipFlag)
{
    fill({ { 0, true }, { 1, false }, { 2, true } });
    struct Case
    {
        bool skip;
        int count;
        int tagOfRow1;
    };
    // Raw rows 0, 1 and 2 hold tags 0, 1 and 2, with tag 1 unset. Skipping leaves tags 0 and 2, so
    // row 1 shows tag 2; otherwise it shows tag 1.
    const Case cases[] = { { true, 2, 2 }, { false, 3, 1 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.skip ? "unset photos skipped" : "every slot");
        model.setSkipUnsetPhotos(c.skip);
        EXPECT_EQ(model.count(), c.count);
        EXPECT_EQ(model.rowCount(), c.count);
        EXPECT_EQ(value(1, CasePhotosModel::TagRole).toInt(), c.tagOfRow1);
        EXPECT_EQ(model.get(1).value("tag").toInt(), c.tagOfRow1);
        EXPECT_EQ(model.photoAtRow(1, c.skip)->imageTag(), c.tagOfRow1);
        // These do not depend on the flag.
        EXPECT_EQ(model.tagAtRow(1, true), 2);
        // Without the second argument the row is a raw one, even while the model skips unset
        // photos.
        EXPECT_EQ(model.tagAtRow(1), 1);
        EXPECT_EQ(model.tagAtRow(2, true), 0);
        EXPECT_EQ(model.tagAtRow(3), 0);
        // Visual row 1 is the second set slot, which sits at raw row 2. There are only two set
        // slots, so visual row 2 gives -1.
        EXPECT_EQ(model.rowOfVisualRow(1), 2);
        EXPECT_EQ(model.rowOfVisualRow(2), -1);
        EXPECT_EQ(model.rowOfTag(2), 2);
        EXPECT_EQ(model.photoOfTag(1)->imageTag(), 1);
        EXPECT_EQ(model.photoOfTag(7), nullptr);
    }
}

TEST_F(CasePhotosModelTest, SettingTheSkipFlagAlwaysResets)
{
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&model, &CasePhotosModel::skipUnsetPhotosChanged);
    // The flag is already true in a new model, so the first and third calls change nothing and
    // still reset and signal.
    model.setSkipUnsetPhotos(true);
    model.setSkipUnsetPhotos(false);
    model.setSkipUnsetPhotos(false);
    EXPECT_EQ(resets.count(), 3);
    EXPECT_EQ(changes.count(), 3);
}

TEST_F(CasePhotosModelTest, PreviewOfASetSlotIsNewOnEveryReadAndAnUnsetSlotShowsItsPlaceholder)
{
    model.setSkipUnsetPhotos(false);
    fill({ { 0, false }, { 1, false }, { 2, true }, { 3, false }, { 4, false }, { 7, false }, { 100, false } });
    // The base address contains braces, which mean repetition in a regular expression, so it has
    // to be escaped. The trailing number may be negative.
    const QRegularExpression address("^" + QRegularExpression::escape(baseUrl) + "/2/-?[0-9]+$");
    const QString first = value(2, CasePhotosModel::PreviewSourceRole).toString();
    const QString second = value(2, CasePhotosModel::PreviewSourceRole).toString();
    EXPECT_TRUE(address.match(first).hasMatch()) << first.toStdString();
    EXPECT_TRUE(address.match(second).hasMatch()) << second.toStdString();
    // Qt Quick caches pictures by address, so a new address on every read makes a view load the
    // current picture.
    EXPECT_NE(first, second);

    struct Case
    {
        int row;
        QString placeholder;
        bool isResource;
    };
    // Rows are positions in the list above: row 4 is tag 4, row 5 is tag 7 and row 6 is the user
    // slot 100, which has no placeholder. Row 2 is set and therefore absent.
    const Case cases[] = {
        { 0, "qrc:/CaseInfo/Import_visage.png", true },
        { 1, "qrc:/CaseInfo/Import_jaw.png", true },
        { 3, "qrc:/CaseInfo/Import_12o.png", true },
        { 4, "qrc:/CaseInfo/Head/LeftProfile.png", false },
        { 5, "qrc:/CaseInfo/Head/RightBuccal.png", false },
        { 6, "", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.placeholder.toStdString());
        EXPECT_EQ(value(c.row, CasePhotosModel::PreviewSourceRole).toString(), c.placeholder);
        if (c.isResource) {
            // Dropping "qrc" leaves ":/CaseInfo/...", the form in which QFile opens resources.
            EXPECT_TRUE(QFile::exists(c.placeholder.mid(3))) << "the picture is among the resources";
        }
    }
    // No row above yields this picture, so its presence is checked separately.
    EXPECT_TRUE(QFile::exists(":/CaseInfo/Import_occlusal.png"));
}

TEST_F(CasePhotosModelTest, NameIsTheSlotsLabelAndTheImportedFileShowsBesideIt)
{
    model.setSkipUnsetPhotos(false);
    fill({ { 0, true }, { 4, true }, { 6, true }, { 105, true }, { 8, true } });
    EXPECT_EQ(value(0, Qt::DisplayRole).toString(), "Natural Smile");
    EXPECT_EQ(value(1, Qt::DisplayRole).toString(), "Left Profile");
    EXPECT_EQ(value(2, Qt::DisplayRole).toString(), "Left Buccal");
    EXPECT_EQ(value(3, Qt::DisplayRole).toString(), "User Photo 6");
    // Tag 8 has no standard name and is labelled like a user photo: 8 - 99 = -91.
    EXPECT_EQ(value(4, Qt::DisplayRole).toString(), "User Photo -91");

    struct Case
    {
        const char *name;
        int row;
        QVariant description;
        QString fileName; // shown beside the slot's name, which stays
    };
    // The description counts as a file name unless it is empty or equals the slot's own label. The
    // entries run on the same model, so each write replaces the description left by the previous
    // one.
    const Case cases[] = {
        { "file name", 0, QStringLiteral("IMG_0042.jpg"), "IMG_0042.jpg" },
        { "the slot's own name, as new cases store it", 0, QStringLiteral("Natural Smile"), "" },
        { "empty text", 0, QString(), "" },
        { "null value", 0, QVariant(), "" },
        { "a user photo's own name", 3, QStringLiteral("User Photo 6"), "" },
        { "a user photo's file", 3, QStringLiteral("astronaut.jpg"), "astronaut.jpg" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = value(c.row, Qt::DisplayRole).toString();
        // Created anew for each entry, so the count covers one write. The null value follows an
        // empty text and still has to be announced.
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        EXPECT_TRUE(model.setData(model.index(c.row), c.description, CasePhotosModel::DescriptionRole));
        EXPECT_EQ(value(c.row, CasePhotosModel::FileNameRole).toString(), c.fileName);
        EXPECT_EQ(value(c.row, Qt::DisplayRole).toString(), name);
        ASSERT_EQ(changes.count(), 1);
        // The file name is derived from the description, so both roles have to be announced
        // together.
        EXPECT_EQ(changes.at(0).at(2).value<QList<int>>(),
            (QList<int> { CasePhotosModel::DescriptionRole, CasePhotosModel::FileNameRole }));
    }
    EXPECT_FALSE(value(0, CasePhotosModel::DescriptionRole).isValid()) << "write-only";
    EXPECT_EQ(value(0, Qt::ToolTipRole).toString(), "");
    EXPECT_FALSE(value(0, Qt::DecorationRole).isValid());
}

// A translator that marks every text of the model's context, and that Qt announces as a language.
class MarkingTranslator : public QTranslator
{
public:
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        // Returning a null string for other contexts tells Qt that this translator has no text for
        // them.
        return qstrcmp(context, "CasePhotosModel") == 0 ? QStringLiteral("<%1>").arg(QString::fromUtf8(source))
                                                        : QString();
    }
    // No file is loaded, so the base class would report an empty translator; installTranslator
    // would then return false and send no language change.
    bool isEmpty() const override { return false; }
};

// The standard slots' names are translated as they are read, the English names that new cases store as
// descriptions too; a change of the application's language announces the names of the rows shown.
TEST_F(CasePhotosModelTest, SlotNamesFollowTheLanguageAndAChangeAnnouncesTheRowsShown)
{
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    MarkingTranslator translator;
    // The language change reaches a model without rows, which must not announce an invalid range.
    ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
    EXPECT_EQ(changes.count(), 0) << "no rows";

    model.appendPhotoEntry(slot(0, true, QStringLiteral("Natural Smile")));
    model.appendPhotoEntry(slot(1, false, QStringLiteral("Retracted")));
    model.appendPhotoEntry(slot(2, true, QStringLiteral("IMG_0042.jpg")));
    model.appendPhotoEntry(slot(105, true));
    // Four slots, of which the one tagged 1 is unset and skipped.
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(value(0, Qt::DisplayRole).toString(), "<Natural Smile>");
    EXPECT_EQ(value(1, Qt::DisplayRole).toString(), "<Occlusal Maxillary>");
    EXPECT_EQ(value(1, CasePhotosModel::FileNameRole).toString(), "IMG_0042.jpg");
    EXPECT_EQ(value(2, Qt::DisplayRole).toString(), "<User Photo 6>");

    changes.clear();
    ASSERT_TRUE(QCoreApplication::removeTranslator(&translator));
    // Removing the translator is a language change as well. One signal has to span rows 0 to 2
    // instead of one signal for each row.
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).toModelIndex(), model.index(0));
    EXPECT_EQ(changes.at(0).at(1).toModelIndex(), model.index(2));
    EXPECT_EQ(changes.at(0).at(2).value<QList<int>>(), (QList<int> { Qt::DisplayRole, CasePhotosModel::FileNameRole }));
    EXPECT_EQ(value(0, Qt::DisplayRole).toString(), "Natural Smile");
    EXPECT_EQ(value(2, Qt::DisplayRole).toString(), "User Photo 6");
    // Brings the unset slot into view as row 1; the translator is gone, so its plain label is
    // expected.
    model.setSkipUnsetPhotos(false);
    EXPECT_EQ(value(1, Qt::DisplayRole).toString(), "Retracted");
}

TEST_F(CasePhotosModelTest, WritingTheSetFlagAnnouncesItsRolesAndTheMainPhoto)
{
    model.setSkipUnsetPhotos(false);
    fill({ { 0, false }, { 1, false } });
    // Both signals go into one log because their order matters: the row's change comes before the
    // main photo's.
    QList<QPair<QString, QList<int>>> log;
    QObject::connect(&model, &QAbstractItemModel::dataChanged,
        [&](const QModelIndex &index, const QModelIndex &, const QList<int> &roles) {
            log.append({ QStringLiteral("dataChanged %1").arg(index.row()), roles });
        });
    QObject::connect(&model, &CasePhotosModel::mainPhotoSetChanged, [&] { log.append({ QStringLiteral("mainPhotoSetChanged"), QList<int>() }); });

    EXPECT_TRUE(model.setData(model.index(0), true, CasePhotosModel::IsPhotoSetRole));
    EXPECT_EQ(signalNames(log), (QStringList { "dataChanged 0", "mainPhotoSetChanged" }));
    EXPECT_EQ(log.at(0).second, (QList<int> { CasePhotosModel::IsPhotoSetRole, CasePhotosModel::PreviewSourceRole }));
    EXPECT_TRUE(model.isMainPhotoSet());

    log.clear();
    // The slot tagged 1 is not the main photo, so only its row is announced.
    EXPECT_TRUE(model.setData(model.index(1), false, CasePhotosModel::IsPhotoSetRole));
    EXPECT_EQ(signalNames(log), (QStringList { "dataChanged 1" })) << "stored and announced although unchanged";

    log.clear();
    // Refused writes return false, emit nothing and store nothing: the first two name roles that
    // cannot be written, the other two a row outside the list.
    EXPECT_FALSE(model.setData(model.index(1), true, CasePhotosModel::PreviewSourceRole));
    EXPECT_FALSE(model.setData(model.index(1), "x", Qt::DisplayRole));
    EXPECT_FALSE(model.setSlotData(2, true, CasePhotosModel::IsPhotoSetRole));
    EXPECT_FALSE(model.setSlotData(-1, true, CasePhotosModel::IsPhotoSetRole));
    EXPECT_TRUE(log.isEmpty());
    EXPECT_FALSE(model.photos().at(1)->isSet());

    model.refreshPhoto(9);
    EXPECT_TRUE(log.isEmpty());
    // Announces the main photo again although its flag has not changed. An empty role list in
    // dataChanged means that every role may have changed.
    model.refreshPhoto(0);
    EXPECT_EQ(signalNames(log), (QStringList { "dataChanged 0", "mainPhotoSetChanged" }));
    EXPECT_TRUE(log.at(0).second.isEmpty()) << "every role";
}

TEST_F(CasePhotosModelTest, SlotsComeIntoViewAndLeaveItWhenUnsetPhotosAreSkipped)
{
    // Raw tags are 0, 1, 2 and 100, and the rows shown are tags 0 and 2.
    fill({ { 0, true }, { 1, false }, { 2, true }, { 100, false } });
    ASSERT_EQ(model.count(), 2);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // setSlotData takes a raw row. Setting the flag brings tag 1 into view between tags 0 and 2,
    // so the insertion is reported at visual row 1.
    EXPECT_TRUE(model.setSlotData(1, true, CasePhotosModel::IsPhotoSetRole));
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model.tagAtRow(1, true), 1);

    // Clearing the flag hides the slot without deleting it, so views see a removal while the raw
    // list keeps its four slots.
    EXPECT_TRUE(model.setSlotData(0, false, CasePhotosModel::IsPhotoSetRole));
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(1).toInt(), 0);
    EXPECT_EQ(model.count(), 2);

    // A description of a slot out of view changes it without announcing a row.
    changed.clear();
    EXPECT_TRUE(model.setSlotData(3, "Bite", CasePhotosModel::DescriptionRole));
    EXPECT_EQ(model.photos().at(3)->description(), "Bite");
    EXPECT_EQ(changed.count(), 0);

    // The rows seen are those of the set slots among the removed raw rows.
    removed.clear();
    // removeRows counts raw rows: 2 and 3 are tags 2 (set) and 100 (unset). The view shows tags 1
    // and 2 at this point, so it loses only visual row 1.
    EXPECT_TRUE(model.removeRows(2, 2));
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(1).toInt(), 1);
    EXPECT_EQ(removed.at(0).at(2).toInt(), 1);
    EXPECT_EQ(rawTags(), (QStringList { "0", "1" }));
}

TEST_F(CasePhotosModelTest, RemovingRowsChecksTheWholeRange)
{
    struct Case
    {
        const char *name;
        int row;
        int count;
        bool removed;
        QStringList remaining;
    };
    // A range that does not fit is refused as a whole and not cut short: row 1 with count 5
    // removes nothing from three slots. A count of 0 at a valid row succeeds without removing
    // anything.
    const Case cases[] = {
        { "negative row", -1, 1, false, { "0", "1", "2" } },
        { "row past the end", 3, 1, false, { "0", "1", "2" } },
        { "range past the end", 1, 5, false, { "0", "1", "2" } },
        { "negative count", 1, -1, false, { "0", "1", "2" } },
        { "nothing", 1, 0, true, { "0", "1", "2" } },
        { "the last two", 1, 2, true, { "0" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        model.setPhotos({});
        model.setSkipUnsetPhotos(false);
        fill({ { 0, true }, { 1, false }, { 2, true } });
        EXPECT_EQ(model.removeRows(c.row, c.count), c.removed);
        EXPECT_EQ(rawTags(), c.remaining);
    }
}

TEST_F(CasePhotosModelTest, GetOfAMissingRowHasEveryNamedRoleInvalid)
{
    const QVariantMap row = model.get(-1);
    // QVariantMap sorts its keys, hence the alphabetical order. The keys are there even for a
    // missing row, and the write-only description is not among them.
    EXPECT_EQ(QStringList(row.keys()), (QStringList { "fileName", "id", "isPhotoSet", "name", "previewSource", "tag", "toolTip" }));
    for (const QVariant &v : row)
        EXPECT_FALSE(v.isValid());
}

TEST_F(CasePhotosModelTest, JsonAndCloudFormsKeepOrderTagsAndEmptyDescriptions)
{
    model.setSkipUnsetPhotos(false);
    // The tags 0, 104, 1 are out of numerical order, so a reader that sorted the slots would fail.
    model.appendPhotoEntry(slot(0, true, "Natural Smile"));
    model.appendPhotoEntry(slot(104, true, ""));
    model.appendPhotoEntry(slot(1, false, "Retracted"));

    QJsonArray json;
    model.writeJson(json);
    ASSERT_EQ(json.size(), 3);
    EXPECT_FALSE(json.at(1).toObject().contains("description"));

    const FieldValue cloud = model.toFirestoreValue();
    ASSERT_TRUE(cloud.is_array());
    // The cloud form keeps the empty description that JSON leaves out.
    EXPECT_EQ(cloud.array_value().at(1).map_value().at("description"), FieldValue::String(""));

    const auto expectSlots = [](const CasePhotosModel &read) {
        ASSERT_EQ(read.photos().size(), 3u);
        const int tags[] = { 0, 104, 1 };
        const char *descriptions[] = { "Natural Smile", "", "Retracted" };
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(read.photos().at(i)->imageTag(), tags[i]);
            EXPECT_EQ(read.photos().at(i)->description(), descriptions[i]);
            EXPECT_EQ(read.photos().at(i)->identifier(), QStringLiteral("slot_%1").arg(tags[i]));
        }
        // The last user tag is not part of either form; it is worked out again from the slots
        // read.
        EXPECT_EQ(read.lastUserTag(), 104);
    };

    CasePhotosModel fromJson(baseUrl);
    QSignalSpy jsonCounts(&fromJson, &CasePhotosModel::rowCountChanged);
    fromJson.readJson(json);
    expectSlots(fromJson);
    EXPECT_EQ(jsonCounts.count(), 1);

    CasePhotosModel fromCloud(baseUrl);
    // This slot must disappear, because reading the cloud value replaces the list, whereas
    // readJson appends to it.
    fromCloud.appendPhotoEntry(slot(3, true));
    QSignalSpy resets(&fromCloud, &QAbstractItemModel::modelReset);
    fromCloud.readFirestoreValue(cloud);
    expectSlots(fromCloud);
    // Replacing the list is reported as one reset, so views do not see the emptied list as a
    // separate step.
    EXPECT_EQ(resets.count(), 1);
}

TEST_F(CasePhotosModelTest, ReadingNothingAddsNothing)
{
    fill({ { 0, true } });
    model.setLastUserTag(120);
    QSignalSpy counts(&model, &CasePhotosModel::rowCountChanged);
    // An empty array adds no slot and keeps the existing one, yet the count signal is still
    // emitted once.
    model.readJson(QJsonArray());
    EXPECT_EQ(counts.count(), 1);
    EXPECT_EQ(model.photos().size(), 1u);

    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    // A value that is not an array is treated as an empty list: the slots are cleared and one
    // reset is sent.
    model.readFirestoreValue(FieldValue::Map({}));
    EXPECT_EQ(resets.count(), 1);
    EXPECT_TRUE(model.photos().empty());
    EXPECT_EQ(model.lastUserTag(), 120) << "kept when nothing is appended";
    EXPECT_FALSE(model.isMainPhotoSet());

    // Elements that are no Maps are skipped.
    model.readFirestoreValue(
        FieldValue::Array({ FieldValue::Integer(3), FieldValue::Map(slot(2, true)->toCloudMap()) }));
    EXPECT_EQ(rawTags(), (QStringList { "2" }));
    EXPECT_FALSE(model.isMainPhotoSet()) << "no slot is tagged 0";
}

TEST_F(CasePhotosModelTest, ManyEntriesArriveInOneInsertion)
{
    // A case information file may list very many slots; its views hear of them once, as one insertion
    // (a model that announced each slot on its own would also rescan its list for every one).
    constexpr int count = 50000;
    QJsonArray json;
    for (int i = 0; i < count; ++i) {
        QJsonObject object;
        // Tags run from 100 to 50099, and every second slot is set, starting with the first.
        slot(100 + i, i % 2 == 0)->toJson(object);
        json.append(object);
    }
    for (const bool skipUnset : { false, true }) {
        SCOPED_TRACE(skipUnset);
        // Without a model tester, which reads every row of the model at each change.
        CasePhotosModel many(baseUrl);
        many.appendPhotoEntry(slot(0, true));
        many.appendPhotoEntry(slot(1, false));
        many.setSkipUnsetPhotos(skipUnset);
        // Two rows without skipping, one with it, since the slot tagged 1 is unset.
        const int before = many.rowCount();
        QSignalSpy inserted(&many, &QAbstractItemModel::rowsInserted);
        QSignalSpy counts(&many, &CasePhotosModel::rowCountChanged);

        many.readJson(json);

        ASSERT_EQ(inserted.count(), 1);
        const int shown = skipUnset ? count / 2 : count;
        EXPECT_EQ(inserted.at(0).at(1).toInt(), before);
        // The last row is inclusive: 2 + 50000 - 1 = 50001 without skipping, 1 + 25000 - 1 = 25000
        // with it.
        EXPECT_EQ(inserted.at(0).at(2).toInt(), before + shown - 1);
        EXPECT_EQ(many.rowCount(), before + shown);
        EXPECT_EQ(counts.count(), 1);
        EXPECT_EQ(many.photos().size(), std::size_t(count + 2));
        // The last entry, tagged 50099, is unset and still sets the last user tag in both modes.
        EXPECT_EQ(many.lastUserTag(), 100 + count - 1);
        // A raw row, so the two earlier slots count in both modes: 50001.
        EXPECT_EQ(many.rowOfTag(100 + count - 1), count + 1);
    }
}
