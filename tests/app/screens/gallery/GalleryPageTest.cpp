// The gallery page in the program's window: a signed-in person creates, finds, sorts, opens and deletes
// cases with the mouse and the keyboard; the cases live on the embedded local back-end of this process.

#include "EventLoopWait.h"
#include "LogRecorder.h"
#include "PortraitPhotos.h"
#include "LoopbackHttpPeer.h"
#include "PageTestSupport.h"
#include "SampleSigner.h"
#include "ZipTestSupport.h"

#include "case/CasePhotoEntry.h"
#include "case/CasePhotosModel.h"
#include "case/LMCaseFile.h"
#include "case/RequiredImageType.h"
#include "case/LMLocalFileCaseDataProvider.h"
#include "document/SampleCaseVerifier.h"

#include "case/LMCaseMetadata.h"
#include "cloudclient/TestApi.h"
#include "cloudclient/firebase/App.h"
#include "document/LMCaseDocumentController.h"
#include "models/CaseGalleryModel.h"
#include "shell/LMApplicationController.h"
#include "shell/LMProgram.h"
#include "shell/LMSessionController.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGTexture>
#include <QSGTextureProvider>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string_view>
#include <vector>

namespace {

using namespace pagetest;

class GalleryPageTest : public ProgramTest
{
protected:
    // Starts the program and signs a new account in; the gallery shows.
    bool startSignedIn()
    {
        return startProgram()
            && !lmcloud::TestApi::seedAccount(firebase::App::GetInstance(), "cy@example.com", "correct horse").empty()
            && signIn(QStringLiteral("cy@example.com"), QStringLiteral("correct horse"));
    }

    // A photo of one colour in the user's pictures folder, where the file dialog opens.
    static bool putPhotoInPictures(const QString &fileName, const QSize &size, QRgb colour)
    {
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        QImage photo(size, QImage::Format_RGB32);
        photo.fill(colour);
        return QDir().mkpath(pictures) && photo.save(QDir(pictures).filePath(fileName), "JPEG", 90);
    }

    QQuickItem *grid() const { return findItem(window, QStringLiteral("caseGrid")); }
    int gridCount() const { return grid() ? grid()->property("count").toInt() : -1; }

    // The names of the grid's cards in the grid's order.
    QStringList namesInOrder() const
    {
        QStringList names;
        for (int row = 0; row < gridCount(); ++row) {
            QQuickItem *item = nullptr;
            QMetaObject::invokeMethod(grid(), "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, row));
            names << (item ? item->property("displayName").toString() : QString());
        }
        return names;
    }

    // Creates a case through the dialog, from the button of that name; the new case is open after.
    bool createCase(const QString &buttonName, const QString &firstName, const QString &lastName)
    {
        const int before = gridCount();
        if (!clickShown(buttonName))
            return false;
        QQuickItem *first = waitShown(QStringLiteral("newCaseFirstNameField"), 10000);
        QQuickItem *last = waitShown(QStringLiteral("newCaseLastNameField"), 10000);
        if (!first || !last || !activate() || !lmtest::waitFor([&] { return first->hasActiveFocus(); }, 5000))
            return false;
        // The first field has the focus; Tab leads to the second, Return creates the case.
        for (const QChar character : firstName)
            QTest::keyClick(window, character.toLatin1());
        QTest::keyClick(window, Qt::Key_Tab);
        if (!activate() || !lmtest::waitFor([&] { return last->hasActiveFocus(); }, 5000))
            return false;
        for (const QChar character : lastName)
            QTest::keyClick(window, character.toLatin1());
        if (!activate())
            return false;
        QTest::keyClick(window, Qt::Key_Return);
        const QString name = (firstName + QLatin1Char(' ') + lastName).trimmed();
        return lmtest::waitFor([&] { return gridCount() == before + 1 && isShown(window, card(name)); }, 30000)
            && lmtest::waitFor([&] { return textOf(window, QStringLiteral("openCaseName")) == name; }, 30000);
    }
};

TEST_F(GalleryPageTest, APersonCreatesFindsSortsOpensAndDeletesCases)
{
    ASSERT_TRUE(startSignedIn());
    LMCaseDocumentController *documents = program->controller()->documentController();
    ASSERT_TRUE(documents);

    // First run: the empty state offers a new case.
    ASSERT_TRUE(waitShown(QStringLiteral("emptyState")));
    ASSERT_TRUE(screenshot(QStringLiteral("GalleryPage_FirstRun")));
    ASSERT_TRUE(createCase(QStringLiteral("emptyNewCaseButton"), QStringLiteral("Ada"), QStringLiteral("Lovelace")));
    EXPECT_TRUE(documents->hasActiveCase());
    EXPECT_TRUE(isShown(window, findItem(window, QStringLiteral("openCaseBar"))));
    EXPECT_FALSE(isShown(window, findItem(window, QStringLiteral("emptyState"))));
    ASSERT_TRUE(createCase(QStringLiteral("newCaseButton"), QStringLiteral("Bea"), QStringLiteral("Young")));
    ASSERT_TRUE(screenshot(QStringLiteral("GalleryPage_TwoCases")));

    // By last name through the sort box, then back to the latest opened first.
    QQuickItem *sortBox = waitShown(QStringLiteral("sortBox"));
    ASSERT_TRUE(sortBox);
    sortBox->forceActiveFocus();
    QTest::keyClick(window, Qt::Key_Down);
    ASSERT_TRUE(lmtest::waitFor(
        [&] {
            return namesInOrder() == QStringList({ QStringLiteral("Ada Lovelace"), QStringLiteral("Bea Young") });
        },
        10000))
        << namesInOrder().join(", ").toStdString();
    QTest::keyClick(window, Qt::Key_Up);
    CaseGalleryModel *gallery = documents->galleryModel();
    const auto latestFirst = [&] {
        QList<std::pair<QDateTime, QString>> rows;
        for (int row = 0; row < gallery->rowCount(); ++row) {
            const QModelIndex index = gallery->index(row, 0);
            rows.append({ index.data(CaseGalleryModel::LastOpenedRole).toDateTime(),
                index.data(CaseGalleryModel::FullNameRole).toString() });
        }
        std::stable_sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        QStringList names;
        for (const auto &row : rows)
            names << row.second;
        return names;
    };
    ASSERT_TRUE(lmtest::waitFor([&] { return namesInOrder() == latestFirst(); }, 10000))
        << namesInOrder().join(", ").toStdString();

    // The search field keeps the cases whose name holds the text, and says when none does.
    typeInto(window, waitShown(QStringLiteral("searchField")), QStringLiteral("LOVE"));
    ASSERT_TRUE(lmtest::waitFor([&] { return gridCount() == 1; }, 10000));
    EXPECT_TRUE(isShown(window, card(QStringLiteral("Ada Lovelace"))));
    typeInto(window, waitShown(QStringLiteral("searchField")), QStringLiteral("zed"), true);
    ASSERT_TRUE(waitShown(QStringLiteral("noMatchLabel"), 10000));
    ASSERT_TRUE(screenshot(QStringLiteral("GalleryPage_NoMatch")));
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(lmtest::waitFor([&] { return gridCount() == 2; }, 10000));

    // Closed, then opened again with a double click: the open case's bar names it.
    ASSERT_TRUE(clickShown(QStringLiteral("closeCaseButton")));
    ASSERT_TRUE(lmtest::waitFor([&] { return !documents->hasActiveCase(); }, 30000));
    EXPECT_FALSE(isShown(window, findItem(window, QStringLiteral("openCaseBar"))));
    // The grid lays its cards out again once the bar has gone.
    QQuickItem *ada = nullptr;
    ASSERT_TRUE(lmtest::waitFor(
        [&] {
            ada = card(QStringLiteral("Ada Lovelace"));
            return isShown(window, ada) && isPlaced(ada);
        },
        10000));
    doubleClick(window, ada);
    ASSERT_TRUE(lmtest::waitFor(
        [&] { return textOf(window, QStringLiteral("openCaseName")) == QStringLiteral("Ada Lovelace"); }, 60000));
    EXPECT_FALSE(isShown(window, findItem(window, QStringLiteral("openCaseProgress"))));
    ASSERT_TRUE(screenshot(QStringLiteral("GalleryPage_CaseOpen")));

    // The design editor and back.
    ASSERT_TRUE(clickShown(QStringLiteral("designButton")));
    ASSERT_TRUE(lmtest::waitFor([&] { return shows(QStringLiteral("designPage")); }, 10000));
    ASSERT_TRUE(clickShown(QStringLiteral("backButton")));
    ASSERT_TRUE(lmtest::waitFor([&] { return shows(QStringLiteral("galleryPage")); }, 10000));

    // Delete through the card's menu, after the confirmation.
    QQuickItem *bea = card(QStringLiteral("Bea Young"));
    ASSERT_TRUE(bea);
    QQuickItem *menuButton = findVisual(bea, [](QQuickItem *item) { return item->objectName() == "caseMenuButton"; });
    ASSERT_TRUE(isShown(window, menuButton));
    click(window, menuButton);
    ASSERT_TRUE(clickShown(QStringLiteral("deleteCaseMenuItem")));
    ASSERT_TRUE(waitShown(QStringLiteral("deleteCaseQuestion"), 10000));
    EXPECT_EQ(textOf(window, QStringLiteral("deleteCaseQuestion")),
        QStringLiteral("Delete the case of Bea Young? Its photos and designs will be removed."));
    ASSERT_TRUE(screenshot(QStringLiteral("GalleryPage_DeleteConfirmation")));
    ASSERT_TRUE(clickShown(QStringLiteral("confirmDeleteButton")));
    ASSERT_TRUE(lmtest::waitFor([&] { return gridCount() == 1; }, 30000));
    // The grid lets go of the deleted card's item a moment later.
    EXPECT_TRUE(lmtest::waitFor([&] { return !isShown(window, card(QStringLiteral("Bea Young"))); }, 10000));
    EXPECT_TRUE(isShown(window, card(QStringLiteral("Ada Lovelace"))));
    EXPECT_TRUE(documents->hasActiveCase());
    ASSERT_TRUE(screenshot(QStringLiteral("GalleryPage_Deleted")));

    // Signing out closes the open case and comes back to sign-in.
    ASSERT_TRUE(triggerMenu(QStringLiteral("accountMenu"), QStringLiteral("signOutAction")));
    ASSERT_TRUE(lmtest::waitFor([&] { return shows(QStringLiteral("signInPage")); }, 30000));
    EXPECT_FALSE(documents->hasActiveCase());
}

// A cloud of many cases fills the gallery after the page shows; a search typed at once, while the cases
// may still be filling in, holds for every case that arrives, and the matches stand newest opened first.
TEST_F(GalleryPageTest, ACloudOfManyCasesFillsTheGalleryUnderASearchTypedAtOnce)
{
    ASSERT_TRUE(startProgram());
    firebase::App *app = firebase::App::GetInstance();
    const std::string uid = lmcloud::TestApi::seedAccount(app, "many@example.com", "correct horse");
    ASSERT_FALSE(uid.empty());
    constexpr int caseCount = 120;
    const std::int64_t newest = QDateTime(QDate(2026, 6, 1), QTime(9, 0)).toMSecsSinceEpoch();
    for (int i = 0; i < caseCount; ++i) {
        const std::string id = QUuid::createUuid().toString(QUuid::WithBraces).toStdString();
        using firebase::firestore::FieldValue;
        // Opened a day apart, in no order; every tenth patient is a Smith.
        const std::int64_t opened = newest - std::int64_t((i * 47) % caseCount) * 86400000;
        const firebase::firestore::MapFieldValue data {
            { "id", FieldValue::String(id) },
            { "owner_uid", FieldValue::String(uid) },
            { "firstName", FieldValue::String("Pat" + std::string(1, char('A' + i % 26))) },
            { "lastName", FieldValue::String(i % 10 == 0 ? "Smith" : "Jones") },
            { "lastOpened", FieldValue::Integer(opened) },
            { "lastModifiedDate", FieldValue::Integer(opened) },
            { "change_seq", FieldValue::Integer(3) },
        };
        ASSERT_EQ(lmcloud::TestApi::seedOwner(app, id, uid), 0);
        ASSERT_EQ(lmcloud::TestApi::seedDocument(app, "lmx_cases/" + id, data), 0);
    }

    ASSERT_TRUE(signIn(QStringLiteral("many@example.com"), QStringLiteral("correct horse")));
    typeInto(window, waitShown(QStringLiteral("searchField")), QStringLiteral("smith"));
    LMCaseDocumentController *documents = program->controller()->documentController();
    ASSERT_TRUE(lmtest::waitFor(
        [&] { return documents->galleryModel() && documents->galleryModel()->count() == caseCount; }, 60000));
    ASSERT_TRUE(lmtest::waitFor([&] { return gridCount() == caseCount / 10; }, 10000)) << gridCount();
    // The grid lays its cards out for its rows in the next frame.
    QSignalSpy framed(window, &QQuickWindow::frameSwapped);
    window->update();
    ASSERT_TRUE(framed.wait(10000));
    const QStringList names = namesInOrder();
    ASSERT_EQ(names.size(), caseCount / 10);
    QList<QDateTime> opened;
    for (const QString &name : names) {
        EXPECT_TRUE(name.endsWith(QStringLiteral(" Smith"))) << qPrintable(name);
        for (int row = 0; row < documents->galleryModel()->count(); ++row) {
            const QModelIndex index = documents->galleryModel()->index(row, 0);
            if (index.data(CaseGalleryModel::FullNameRole).toString() == name)
                opened.append(index.data(CaseGalleryModel::LastOpenedRole).toDateTime());
        }
    }
    EXPECT_TRUE(std::is_sorted(opened.begin(), opened.end(), std::greater<>()));
    // The first card shows its name once its content is made.
    QQuickItem *first = card(names.first());
    ASSERT_TRUE(first);
    EXPECT_TRUE(lmtest::waitFor(
        [&] {
            QQuickItem *label = findVisual(first, [](QQuickItem *item) { return item->objectName() == "caseName"; });
            return isShown(window, label) && label->property("text").toString() == names.first();
        },
        10000));
    ASSERT_TRUE(screenshot(QStringLiteral("GalleryPage_ManyCasesSearched")));
}

TEST_F(GalleryPageTest, TheKeyboardCreatesSelectsAndCancelsWithoutTouchingACase)
{
    ASSERT_TRUE(startSignedIn());
    LMCaseDocumentController *documents = program->controller()->documentController();

    // The platform's New key opens the dialog; Escape closes it and nothing is made.
    ASSERT_TRUE(activate());
    QTest::keyClick(window, Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(waitShown(QStringLiteral("newCaseFirstNameField"), 10000));
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(lmtest::waitFor([&] { return !isShown(window, findItem(window, "newCaseFirstNameField")); }, 10000));
    EXPECT_FALSE(documents->hasActiveCase());
    EXPECT_TRUE(isShown(window, findItem(window, QStringLiteral("emptyState"))));

    // The New key again, names typed, Return: the case is made and open.
    ASSERT_TRUE(activate());
    QTest::keyClick(window, Qt::Key_N, Qt::ControlModifier);
    QQuickItem *first = waitShown(QStringLiteral("newCaseFirstNameField"), 10000);
    ASSERT_TRUE(first);
    ASSERT_TRUE(lmtest::waitFor([&] { return first->hasActiveFocus(); }, 5000));
    for (const char character : QByteArray("Cy"))
        QTest::keyClick(window, character);
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(lmtest::waitFor([&] { return gridCount() == 1 && isShown(window, card("Cy")); }, 30000));

    // Closed with the Close key; the arrow keys select it, Delete asks, Escape keeps it.
    ASSERT_TRUE(activate());
    QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(lmtest::waitFor([&] { return !documents->hasActiveCase(); }, 30000));
    grid()->forceActiveFocus();
    QTest::keyClick(window, Qt::Key_Right);
    ASSERT_EQ(grid()->property("currentIndex").toInt(), 0);
    QTest::keyClick(window, Qt::Key_Delete);
    ASSERT_TRUE(waitShown(QStringLiteral("deleteCaseQuestion"), 10000));
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(lmtest::waitFor([&] { return !isShown(window, findItem(window, "deleteCaseQuestion")); }, 10000));
    EXPECT_EQ(gridCount(), 1);

    // Return opens the selected case; Delete then Return deletes it everywhere.
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(lmtest::waitFor([&] { return textOf(window, QStringLiteral("openCaseName")) == "Cy"; }, 60000));
    grid()->forceActiveFocus();
    QTest::keyClick(window, Qt::Key_Delete);
    ASSERT_TRUE(waitShown(QStringLiteral("deleteCaseQuestion"), 10000));
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(lmtest::waitFor([&] { return documents->galleryModel()->count() == 0; }, 30000));
    EXPECT_FALSE(documents->hasActiveCase());
    ASSERT_TRUE(waitShown(QStringLiteral("emptyState"), 10000));
    ASSERT_TRUE(screenshot(QStringLiteral("GalleryPage_KeyboardDeleted")));
}

// A case folder of a new case with these names, zipped as an archive of sample or imported cases holds
// it (the folder under the case's braced id); empty when it could not be made.
QByteArray zippedCase(const QString &firstName, const QString &lastName)
{
    QTemporaryDir folder;
    const QUuid uuid = QUuid::createUuid();
    const QString id = uuid.toString(QUuid::WithBraces);
    auto caseFile = std::make_shared<LMCaseFile>(uuid);
    caseFile->setDataProvider(std::make_shared<LMLocalFileCaseDataProvider>(folder.filePath(id) + '/'));
    caseFile->setFirstName(firstName);
    caseFile->setLastName(lastName);
    const QFuture<bool> saved = caseFile->save(true);
    if (!lmtest::waitFor([&] { return saved.isFinished(); }, 30000) || !saved.result())
        return {};
    const QString zip = folder.filePath(QStringLiteral("case.zip"));
    QFile archive(zip);
    if (!ZipTest::writeFolder(zip, folder.filePath(id), id) || !archive.open(QIODevice::ReadOnly))
        return {};
    return archive.readAll();
}

// A sample case put in the cloud file store, with the manifest that lists it signed by the test's own
// publisher key.
bool seedSample(const SampleSigner &signer)
{
    const QByteArray archive = zippedCase(QStringLiteral("Sam"), QStringLiteral("Sample"));
    if (archive.isEmpty())
        return false;
    const QJsonArray entries { QJsonObject { { QStringLiteral("sampleId"), QStringLiteral("bright-smile") },
        { QStringLiteral("downloadURL"), QStringLiteral("bright-smile.zip") },
        { QStringLiteral("name"), QStringLiteral("A Bright Smile") } } };
    const QByteArray manifest = QJsonDocument(entries).toJson(QJsonDocument::Compact);
    firebase::App *app = firebase::App::GetInstance();
    return lmcloud::TestApi::seedObject(app, "lmx_sample_cases/bright-smile.zip", archive) == 0
        && lmcloud::TestApi::seedObject(app, "lmx_sample_cases/samplesManifest.json", manifest) == 0
        && lmcloud::TestApi::seedObject(app, "lmx_sample_cases/samplesManifest.json.sig", signer.sign(manifest)) == 0;
}

// The document controller's copy of the manifest brought up to date.
bool refreshSampleManifest(LMCaseDocumentController *documents)
{
    const QFuture<bool> refreshed = documents->sampleVerifier()->refreshManifest();
    return lmtest::waitFor([&] { return refreshed.isFinished(); }, 30000) && refreshed.result();
}

// A sample case published in the cloud file store, and the document controller's copy of its manifest.
bool publishSample(LMCaseDocumentController *documents, const SampleSigner &signer)
{
    return seedSample(signer) && refreshSampleManifest(documents);
}

TEST_F(GalleryPageTest, ASampleCaseFromThePublishedListJoinsTheGalleryAndOpens)
{
    // The sample is published before the person signs in and the gallery first shows.
    SampleSigner signer;
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(seedSample(signer));
    ASSERT_FALSE(lmcloud::TestApi::seedAccount(firebase::App::GetInstance(), "cy@example.com", "correct horse").empty());
    ASSERT_TRUE(signIn(QStringLiteral("cy@example.com"), QStringLiteral("correct horse")));
    LMCaseDocumentController *documents = program->controller()->documentController();
    ASSERT_TRUE(refreshSampleManifest(documents));

    // The first-run state offers the samples; the list shows the published one.
    ASSERT_TRUE(waitShown(QStringLiteral("emptySamplesButton"), 30000)) << "the published samples are offered";
    ASSERT_TRUE(clickShown(QStringLiteral("emptySamplesButton")));
    QQuickItem *row = waitShown(QStringLiteral("sampleRow0"), 30000);
    ASSERT_TRUE(row);
    QQuickItem *name = findVisual(row, [](QQuickItem *item) { return item->objectName() == "sampleName"; });
    ASSERT_TRUE(name);
    EXPECT_EQ(name->property("text").toString(), QStringLiteral("A Bright Smile"));
    ASSERT_TRUE(screenshot(QStringLiteral("GalleryPage_SampleCases")));

    // Added: downloaded, in the gallery as a sample, and open.
    ASSERT_TRUE(clickShown(QStringLiteral("getSampleButton0")));
    ASSERT_TRUE(lmtest::waitFor([&] { return gridCount() == 1 && isShown(window, card("Sam Sample")); }, 60000));
    ASSERT_TRUE(lmtest::waitFor(
        [&] { return textOf(window, QStringLiteral("openCaseName")) == QStringLiteral("Sam Sample"); }, 60000));
    EXPECT_TRUE(card("Sam Sample")->property("isSampleCase").toBool());
    EXPECT_EQ(textOf(window, QStringLiteral("openCaseSyncStateText")), QStringLiteral("Only on this computer"));
    EXPECT_FALSE(isShown(window, findItem(window, QStringLiteral("openCaseProgress"))));
    EXPECT_FALSE(isShown(window, findItem(window, QStringLiteral("messageText"))));
    ASSERT_TRUE(screenshot(QStringLiteral("GalleryPage_SampleAdded")));
}

TEST_F(GalleryPageTest, ACaseSavedByANewerVersionIsNotOpenedAndTheMessageSaysWhy)
{
    ASSERT_TRUE(startSignedIn());
    LMCaseDocumentController *documents = program->controller()->documentController();
    ASSERT_TRUE(createCase(QStringLiteral("emptyNewCaseButton"), QStringLiteral("Dee"), QStringLiteral("Later")));
    ASSERT_TRUE(clickShown(QStringLiteral("closeCaseButton")));
    ASSERT_TRUE(lmtest::waitFor([&] { return !documents->hasActiveCase(); }, 30000));
    // Saved meanwhile by a release of this program newer than the running one.
    const QPointer<LMCaseMetadata> record = documents->galleryModel()->caseAt(0);
    ASSERT_TRUE(record);
    record->setLastSavedVersion(QStringLiteral("9.1.0"));

    doubleClick(window, card(QStringLiteral("Dee Later")));
    QQuickItem *message = waitShown(QStringLiteral("messageText"), 10000);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->property("text").toString(),
        QStringLiteral("This case was saved by a newer version of Lumora. Update Lumora to open it."));
    EXPECT_FALSE(isShown(window, findItem(window, QStringLiteral("openCaseProgress"))));
    ASSERT_TRUE(screenshot(QStringLiteral("GalleryPage_NewerCase")));
    // Return closes the message; the case stays closed.
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(lmtest::waitFor([&] { return !isShown(window, findItem(window, "messageText")); }, 10000));
    EXPECT_FALSE(documents->hasActiveCase());
}

TEST_F(GalleryPageTest, ACaseImportedFromAnAddressJoinsTheGalleryAndOpens)
{
    ASSERT_TRUE(startSignedIn());
    const QByteArray archive = zippedCase(QStringLiteral("Ivy"), QStringLiteral("Imported"));
    ASSERT_FALSE(archive.isEmpty());
    // This machine serves the zipped case, and something that is no case at any other path.
    LoopbackHttpPeer peer([&](const PeerRequest &request) {
        return PeerAnswer::complete(request.target.endsWith("/ivy.zip") ? archive : QByteArray("not a zip"));
    });

    ASSERT_TRUE(triggerMenu(QStringLiteral("fileMenu"), QStringLiteral("importCaseAction")));
    QQuickItem *address = waitShown(QStringLiteral("importAddressField"), 10000);
    ASSERT_TRUE(address);
    ASSERT_TRUE(lmtest::waitFor([&] { return address->hasActiveFocus(); }, 5000));
    for (const QChar character : peer.url(QStringLiteral("/notes.txt")).toString())
        QTest::keyClick(window, character.toLatin1());
    QTest::keyClick(window, Qt::Key_Return);
    QQuickItem *error = waitShown(QStringLiteral("caseImportErrorLabel"), 30000);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->property("text").toString(), QStringLiteral("The downloaded file holds no case."));
    EXPECT_EQ(gridCount(), 0);
    ASSERT_TRUE(screenshot(QStringLiteral("GalleryPage_ImportRefused")));

    typeInto(window, address, peer.url(QStringLiteral("/shared/ivy.zip")).toString(), true);
    ASSERT_TRUE(clickShown(QStringLiteral("startImportButton")));
    ASSERT_TRUE(lmtest::waitFor([&] { return gridCount() == 1 && isShown(window, card("Ivy Imported")); }, 60000));
    ASSERT_TRUE(lmtest::waitFor(
        [&] { return textOf(window, QStringLiteral("openCaseName")) == QStringLiteral("Ivy Imported"); }, 60000));
    EXPECT_FALSE(isShown(window, address));
    EXPECT_EQ(peer.requests().size(), 2);
    ASSERT_TRUE(screenshot(QStringLiteral("GalleryPage_Imported")));
}

// Sample cases come from the server: out of its reach the list says so, and Try Again lists them once the
// server answers.
TEST_F(GalleryPageTest, SampleCasesOutOfReachSayWhyAndTryAgainListsThem)
{
    SampleSigner signer;
    ASSERT_TRUE(startSignedIn());
    LMCaseDocumentController *documents = program->controller()->documentController();
    firebase::App *app = firebase::App::GetInstance();
    lmcloud::TestApi::setOnline(app, false);

    // From the tool bar: the welcome learnt, while the server answered, that nothing was published.
    ASSERT_TRUE(clickShown(QStringLiteral("samplesButton")));
    QQuickItem *message = nullptr;
    ASSERT_TRUE(lmtest::waitFor(
        [&] {
            message = waitShown(QStringLiteral("samplesMessage"), 100);
            return message && message->property("text").toString().contains("cannot reach the server");
        },
        30000));
    const QString said = message->property("text").toString();
    EXPECT_TRUE(said.contains("Sample cases are downloaded from the internet")) << qPrintable(said);
    EXPECT_TRUE(waitShown(QStringLiteral("reloadSamplesButton"), 10000));
    ASSERT_TRUE(screenshot(QStringLiteral("GalleryPage_SamplesOutOfReach")));

    lmcloud::TestApi::setOnline(app, true);
    ASSERT_TRUE(publishSample(documents, signer));
    ASSERT_TRUE(clickShown(QStringLiteral("reloadSamplesButton")));
    ASSERT_TRUE(waitShown(QStringLiteral("sampleRow0"), 30000));
    EXPECT_FALSE(isShown(window, findItem(window, QStringLiteral("samplesMessage"))));
}

// The open case's bar says how far the case has reached the cloud: sent, waiting while the cloud is out of
// reach, sent again once it is back.
TEST_F(GalleryPageTest, TheOpenCaseSaysWhetherItIsInTheCloud)
{
    ASSERT_TRUE(putPhotoInPictures(QStringLiteral("smile.jpg"), QSize(640, 480), qRgb(180, 120, 90)));

    ASSERT_TRUE(startSignedIn());
    ASSERT_TRUE(createCase(QStringLiteral("emptyNewCaseButton"), QStringLiteral("Sy"), QStringLiteral("Sent")));
    const auto says = [&](const QString &state) {
        return lmtest::waitFor([&] { return textOf(window, QStringLiteral("openCaseSyncStateText")) == state; }, 60000);
    };
    EXPECT_TRUE(says(QStringLiteral("Saved in the cloud"))) << qPrintable(textOf(window, "openCaseSyncStateText"));

    firebase::App *app = firebase::App::GetInstance();
    lmcloud::TestApi::setOnline(app, false);
    ASSERT_TRUE(clickShown(QStringLiteral("photosButton")));
    ASSERT_TRUE(chooseFileThrough(QStringLiteral("importPhotoButton0"), QStringLiteral("smile.jpg")));
    EXPECT_TRUE(says(QStringLiteral("Waiting to send to the cloud")))
        << qPrintable(textOf(window, "openCaseSyncStateText"));
    ASSERT_TRUE(screenshot(QStringLiteral("GalleryPage_WaitingToSend")));

    lmcloud::TestApi::setOnline(app, true);
    EXPECT_TRUE(says(QStringLiteral("Saved in the cloud"))) << qPrintable(textOf(window, "openCaseSyncStateText"));
}

// At the window's first size and at the smallest a person is expected to give it, the cards' names and
// dates and the photo slots' names are never cut while their rows have the room they lack.
TEST_F(GalleryPageTest, NoTextOfTheCardsOrThePhotosIsCutWhereItHasRoom)
{
    ASSERT_TRUE(putPhotoInPictures(QStringLiteral("IMG_0042.jpg"), QSize(900, 675), qRgb(150, 110, 90)));

    ASSERT_TRUE(startSignedIn());
    LMCaseDocumentController *documents = program->controller()->documentController();
    ASSERT_TRUE(createCase(QStringLiteral("emptyNewCaseButton"), QStringLiteral("Elodie"), QStringLiteral("Marchand")));
    ASSERT_TRUE(
        createCase(QStringLiteral("newCaseButton"), QStringLiteral("Maximilian"), QStringLiteral("Oberhauser")));
    ASSERT_TRUE(
        createCase(QStringLiteral("newCaseButton"), QStringLiteral("Anna-Lena"), QStringLiteral("Fischer-Weber")));
    ASSERT_TRUE(clickShown(QStringLiteral("photosButton")));
    ASSERT_TRUE(clickShown(QStringLiteral("importPhotoButton0")));
    QQuickItem *file = waitForFileInDialog(QStringLiteral("IMG_0042.jpg"));
    ASSERT_TRUE(file);
    // The file dialog's filter shows whole beside the name.
    QQuickItem *filter = waitShown(QStringLiteral("photoFileFilterLabel"), 10000);
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->property("text").toString(), QStringLiteral("Photos"));
    EXPECT_LE(filter->property("contentWidth").toReal(), filter->width() + 0.5)
        << qPrintable(filter->property("text").toString());
    doubleClick(window, file);
    ASSERT_TRUE(lmtest::waitFor([&] { return documents->activeCaseHasMainPhoto(); }, 60000));
    ASSERT_TRUE(lmtest::waitFor([&] { return textOf(window, "photoSlotFile0") == QStringLiteral("IMG_0042.jpg"); }));

    for (const QSize size : { QSize(1280, 800), QSize(1024, 700) }) {
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()).toStdString());
        ASSERT_TRUE(resizeWindow(size));
        ASSERT_TRUE(waitShown(QStringLiteral("photoSlot3"), 10000));
        for (const char *name : { "caseName", "caseDate", "photoSlotName0", "photoSlotFile0", "photoSlotName3" })
            EXPECT_TRUE(isShown(window, findItem(window, QString::fromLatin1(name)))) << name;
        EXPECT_EQ(textsCutWithRoom(window), QStringList());
        ASSERT_TRUE(screenshot(QStringLiteral("GalleryPage_TextsAt%1x%2").arg(size.width()).arg(size.height())));
    }
}

// The open case's card shows its photo decoded no larger than the card shows it: the texture is at most the
// photo scaled to cover the card's picture (which crops it) at the window's pixel ratio, whatever the
// photo's shape, and nothing of the photo lies outside its place on the card.
TEST_F(GalleryPageTest, ACardsPhotoIsNoLargerThanTheCardShowsItAndStaysInItsPlace)
{
    struct Shape {
        const char *lastName;
        QSize camera;
    };
    const Shape shapes[] = { { "Landscape", QSize(1600, 1200) }, { "Square", QSize(1200, 1200) },
                             { "Panorama", QSize(2400, 600) } };
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    ASSERT_TRUE(QDir().mkpath(pictures));
    for (const Shape &shape : shapes) {
        const QImage photo = portraitPhoto(shape.camera);
        ASSERT_FALSE(photo.isNull());
        ASSERT_TRUE(photo.save(QDir(pictures).filePath(QString::fromLatin1(shape.lastName) + ".jpg"), "JPEG", 90));
    }

    ASSERT_TRUE(startSignedIn());
    LMCaseDocumentController *documents = program->controller()->documentController();
    const qreal ratio = window->effectiveDevicePixelRatio();
    bool first = true;
    for (const Shape &shape : shapes) {
        const QString lastName = QString::fromLatin1(shape.lastName);
        SCOPED_TRACE(shape.lastName);
        ASSERT_TRUE(createCase(first ? QStringLiteral("emptyNewCaseButton") : QStringLiteral("newCaseButton"),
                               QStringLiteral("Ada"), lastName));
        first = false;
        ASSERT_TRUE(clickShown(QStringLiteral("photosButton")));
        ASSERT_TRUE(chooseFileThrough(QStringLiteral("importPhotoButton0"), lastName + ".jpg"));
        ASSERT_TRUE(lmtest::waitFor([&] { return documents->activeCaseHasMainPhoto(); }, 60000));
        QTest::keyClick(window, Qt::Key_Escape);
        ASSERT_TRUE(lmtest::waitFor([&] { return !isShown(window, findItem(window, "photoSlot0")); }, 10000));

        // The card shows the photo, drawn, before the window is grabbed.
        QQuickItem *preview = nullptr;
        ASSERT_TRUE(lmtest::waitFor(
            [&] {
                preview = findVisual(card(QStringLiteral("Ada ") + lastName), [](QQuickItem *item) {
                    return item->objectName() == QLatin1String("casePreview");
                });
                return isShown(window, preview) && preview->textureProvider()
                    && preview->textureProvider()->texture();
            },
            60000));
        const QImage shot = window->grabWindow();
        const QSize texture = preview->textureProvider()->texture()->textureSize();
        const qreal cover
            = std::max(preview->width() / shape.camera.width(), preview->height() / shape.camera.height());
        EXPECT_GT(texture.width(), 0);
        EXPECT_LE(texture.width(), std::ceil(shape.camera.width() * cover * ratio) + 2);
        EXPECT_LE(texture.height(), std::ceil(shape.camera.height() * cover * ratio) + 2);
        // Beside the picture, left and right, the card's frame and the page show, not the photo.
        const QRect place = preview->mapRectToScene(QRectF(0, 0, preview->width(), preview->height())).toRect();
        for (const QPoint outside :
             { QPoint(place.left() - 3, place.center().y()), QPoint(place.right() + 3, place.center().y()) }) {
            const QColor seen = shot.pixelColor(outside * ratio);
            EXPECT_LE(std::max({ seen.red(), seen.green(), seen.blue() }), 0x40)
                << outside.x() << "," << outside.y() << " " << qPrintable(seen.name());
        }
        ASSERT_TRUE(screenshot(QStringLiteral("GalleryPage_Photo") + lastName));
    }
}

TEST_F(GalleryPageTest, APhotoImportedIntoTheFrontalSlotShowsItsThumbnail)
{
    // A generated photo in the user's pictures folder, where the file dialog opens.
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    ASSERT_TRUE(QDir().mkpath(pictures));
    QImage photo(800, 600, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y) {
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgb(x * 255 / photo.width(), 90, y * 255 / photo.height()));
    }
    ASSERT_TRUE(photo.save(QDir(pictures).filePath(QStringLiteral("frontal.jpg")), "JPEG", 90));
    QFile broken(QDir(pictures).filePath(QStringLiteral("broken.jpg")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("no photo at all");
    broken.close();

    // The pop-over, its dialogs and the design page's panels lay themselves out without a loop.
    const LogRecorder log;
    const auto loops = [&] {
        QStringList found;
        for (const LogRecorder::Message &message : log.messages()) {
            if (message.text.contains(QLatin1String("loop detected")) || message.text.contains(QLatin1String("polish() loop")))
                found.append(message.text);
        }
        return found.join(QLatin1Char('\n'));
    };
    ASSERT_TRUE(startSignedIn());
    LMCaseDocumentController *documents = program->controller()->documentController();
    ASSERT_TRUE(createCase(QStringLiteral("emptyNewCaseButton"), QStringLiteral("Flo"), QStringLiteral("Front")));
    ASSERT_TRUE(clickShown(QStringLiteral("photosButton")));
    ASSERT_TRUE(waitShown(QStringLiteral("photoSlot0"), 10000));
    ASSERT_TRUE(screenshot(QStringLiteral("GalleryPage_PhotosEmpty")));
    QQuickItem *popover = findItem(window, QStringLiteral("photoSlot0"));
    const auto popoverWidth = [&] {
        QQuickItem *slot = findItem(window, QStringLiteral("photoSlot0"));
        QQuickItem *last = findItem(window, QStringLiteral("photoSlot3"));
        return slot && last ? last->mapToScene(QPointF(last->width(), 0)).x() - slot->mapToScene(QPointF()).x() : -1;
    };
    ASSERT_TRUE(popover);
    const qreal widthBefore = popoverWidth();

    // The file dialog lists the photo; a double click imports it into the frontal slot.
    ASSERT_TRUE(clickShown(QStringLiteral("importPhotoButton0")));
    QQuickItem *file = waitForFileInDialog(QStringLiteral("frontal.jpg"));
    ASSERT_TRUE(file);
    ASSERT_TRUE(screenshot(QStringLiteral("GalleryPage_PhotoFileDialog")));
    doubleClick(window, file);
    ASSERT_TRUE(lmtest::waitFor([&] { return documents->activeCaseHasMainPhoto(); }, 60000));
    QQuickItem *thumbnail = nullptr;
    ASSERT_TRUE(lmtest::waitFor(
        [&] {
            thumbnail = findItem(window, QStringLiteral("photoThumbnail0"));
            return isShown(window, thumbnail) && !isShown(window, findItem(window, "photoImportProgress"));
        },
        60000));
    EXPECT_FALSE(isShown(window, findItem(window, QStringLiteral("messageText"))));
    // The slot keeps its name, the file it came from beside it, and the slots keep their width.
    EXPECT_EQ(textOf(window, QStringLiteral("photoSlotName0")), QStringLiteral("Natural Smile"));
    EXPECT_EQ(textOf(window, QStringLiteral("photoSlotFile0")), QStringLiteral("frontal.jpg"));
    EXPECT_EQ(popoverWidth(), widthBefore);
    // The thumbnail shows the photo: its corners differ as the photo's do.
    const QImage shot = window->grabWindow();
    const QRectF area = thumbnail->mapRectToScene(QRectF(0, 0, thumbnail->width(), thumbnail->height()));
    const QRect inner = area.toRect().adjusted(4, 4, -4, -4);
    EXPECT_NE(shot.pixel(inner.topLeft()), shot.pixel(inner.bottomRight()));
    ASSERT_TRUE(screenshot(QStringLiteral("GalleryPage_PhotoImported")));

    // Turned and back; the case keeps its photo.
    ASSERT_TRUE(clickShown(QStringLiteral("turnRightButton0")));
    ASSERT_TRUE(clickShown(QStringLiteral("turnLeftButton0")));
    EXPECT_TRUE(documents->activeCaseHasMainPhoto());

    // A file that is no photo is refused with the reason, and its slot stays empty.
    ASSERT_TRUE(chooseFileThrough(QStringLiteral("importPhotoButton1"), QStringLiteral("broken.jpg")));
    QQuickItem *message = waitShown(QStringLiteral("messageText"), 30000);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->property("text").toString(),
        QStringLiteral("Error reading image file.  The file may be corrupt or has an unsupported format."));
    ASSERT_TRUE(screenshot(QStringLiteral("GalleryPage_PhotoRefused")));
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(lmtest::waitFor([&] { return !isShown(window, findItem(window, "messageText")); }, 10000));
    EXPECT_FALSE(documents->activeCaseHasRetractedPhoto());

    // A photo is deleted only once the person confirms: cancelled, it stays; confirmed, it goes.
    ASSERT_TRUE(chooseFileThrough(QStringLiteral("importPhotoButton2"), QStringLiteral("frontal.jpg")));
    ASSERT_TRUE(lmtest::waitFor([&] { return documents->isStandardPhotoSet(2); }, 60000));
    for (const QString &answer :
        { QStringLiteral("cancelDeletePhotoButton"), QStringLiteral("confirmDeletePhotoButton") }) {
        SCOPED_TRACE(answer.toStdString());
        ASSERT_TRUE(clickShown(QStringLiteral("deletePhotoButton2")));
        ASSERT_TRUE(waitShown(QStringLiteral("deletePhotoQuestion"), 10000));
        EXPECT_TRUE(documents->isStandardPhotoSet(2));
        if (answer == QStringLiteral("cancelDeletePhotoButton")) {
            ASSERT_TRUE(screenshot(QStringLiteral("GalleryPage_DeletePhotoAsked")));
        }
        ASSERT_TRUE(clickShown(answer));
        ASSERT_TRUE(lmtest::waitFor([&] { return !isShown(window, findItem(window, "deletePhotoQuestion")); }, 10000));
    }
    ASSERT_TRUE(lmtest::waitFor([&] { return !documents->isStandardPhotoSet(2); }, 30000));
    EXPECT_TRUE(documents->activeCaseHasMainPhoto());

    // Escape closes the pop-over.
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(lmtest::waitFor([&] { return !isShown(window, findItem(window, "photoSlot0")); }, 10000));

    // Design with the pop-over open: the next page comes, and the pop-over does not stay over it.
    ASSERT_TRUE(clickShown(QStringLiteral("photosButton")));
    ASSERT_TRUE(waitShown(QStringLiteral("photoSlot0"), 10000));
    ASSERT_TRUE(clickShown(QStringLiteral("designButton")));
    ASSERT_TRUE(waitShown(QStringLiteral("setupTitle"), 30000));
    ASSERT_TRUE(lmtest::waitFor(
        [&] {
            return !isShown(window, findItem(window, "photoSlot0"))
                && !isShown(window, findItem(window, "photosButton"));
        },
        10000));
    ASSERT_TRUE(screenshot(QStringLiteral("GalleryPage_DesignFromThePhotos")));
    EXPECT_TRUE(loops().isEmpty()) << qPrintable(loops());
}

} // namespace

namespace {

// Leaving the gallery while the open case's Photos pop-over is open: the pop-over closes with the page,
// the next page shows and answers, and back in the gallery the pop-over opens again in its place.
TEST_F(GalleryPageTest, ThePhotoDialogOpensInTheHomeFolderFirstAndThenWhereTheLastPhotoCameFrom)
{
    // A new account has no pictures folder: the dialog opens in the home folder, not where the program
    // was started from.
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    ASSERT_FALSE(QFileInfo::exists(pictures));
    ASSERT_NE(QDir::currentPath(), QDir::homePath());
    const QString visit = QDir(QDir::homePath()).filePath(QStringLiteral("visit"));
    ASSERT_TRUE(QDir().mkpath(visit));
    QImage photo(640, 480, QImage::Format_RGB32);
    photo.fill(qRgb(200, 140, 100));
    ASSERT_TRUE(photo.save(QDir(visit).filePath(QStringLiteral("smile.jpg")), "JPEG", 90));

    ASSERT_TRUE(startSignedIn());
    ASSERT_TRUE(createCase(QStringLiteral("emptyNewCaseButton"), QStringLiteral("Fay"), QStringLiteral("Folder")));
    ASSERT_TRUE(clickShown(QStringLiteral("photosButton")));
    ASSERT_TRUE(waitShown(QStringLiteral("photoSlot0"), 10000));
    QObject *dialog = window->findChild<QObject *>(QStringLiteral("photoFileDialog"));
    ASSERT_TRUE(dialog);
    const auto shownFolder = [&] { return QUrl(dialog->property("folder").toString()).toLocalFile(); };

    // The photo's folder, found from the home folder, and the photo in it.
    ASSERT_TRUE(clickShown(QStringLiteral("importPhotoButton0")));
    QQuickItem *folder = waitForFileInDialog(QStringLiteral("visit"));
    ASSERT_TRUE(folder) << qPrintable(shownFolder());
    EXPECT_EQ(QDir(shownFolder()).canonicalPath(), QDir(QDir::homePath()).canonicalPath());
    ASSERT_TRUE(screenshot(QStringLiteral("GalleryPage_PhotoDialogAtHome")));
    doubleClick(window, folder);
    QQuickItem *file = waitForFileInDialog(QStringLiteral("smile.jpg"));
    ASSERT_TRUE(file);
    doubleClick(window, file);
    LMCaseDocumentController *documents = program->controller()->documentController();
    ASSERT_TRUE(lmtest::waitFor([&] { return documents->activeCaseHasMainPhoto(); }, 60000));
    ASSERT_TRUE(lmtest::waitFor([&] { return !isShown(window, findItem(window, "photoImportProgress")); }, 60000));

    // The next photo is looked for where the last one came from.
    ASSERT_TRUE(clickShown(QStringLiteral("importPhotoButton1")));
    ASSERT_TRUE(waitForFileInDialog(QStringLiteral("smile.jpg")));
    EXPECT_EQ(QDir(shownFolder()).canonicalPath(), QDir(visit).canonicalPath());
    ASSERT_TRUE(screenshot(QStringLiteral("GalleryPage_PhotoDialogWhereTheLastCameFrom")));
}

// The photo dialog is worked by mouse, by keys or by typed paths alike: each way reaches a photo in a
// folder below the home folder and imports it into its own slot.
TEST_F(GalleryPageTest, ThePhotoDialogReachesAPhotoByMouseByKeysAndByATypedPath)
{
    const auto keyUntilCurrent = [&](const QString &entryText) {
        QQuickItem *list = waitShown(QStringLiteral("photoFolderList"), 10000);
        if (!list)
            return false;
        for (int step = 0; step < 50; ++step) {
            QTest::keyClick(window, Qt::Key_Down);
            QQuickItem *current = list->property("currentItem").value<QQuickItem *>();
            if (current && current->property("text").toString() == entryText)
                return true;
        }
        return false;
    };
    struct Case
    {
        const char *name;
        const char *folder;
        std::function<void()> reachAndTake; // from the dialog as it opens
    };
    const std::vector<Case> cases {
        { "double clicks", "mouse",
            [&] {
                QQuickItem *folder = waitForFileInDialog(QStringLiteral("mouse"));
                ASSERT_TRUE(folder);
                doubleClick(window, folder);
                QQuickItem *file = waitForFileInDialog(QStringLiteral("smile.jpg"));
                ASSERT_TRUE(file);
                doubleClick(window, file);
            } },
        // The dialog opens where the last photo came from: Backspace goes up from there.
        { "keys", "keys",
            [&] {
                ASSERT_TRUE(waitForFileInDialog(QStringLiteral("smile.jpg")));
                ASSERT_TRUE(activate());
                QTest::keyClick(window, Qt::Key_Down);
                QTest::keyClick(window, Qt::Key_Backspace);
                ASSERT_TRUE(waitForFileInDialog(QStringLiteral("keys")));
                ASSERT_TRUE(keyUntilCurrent(QStringLiteral("keys/")));
                QTest::keyClick(window, Qt::Key_Return);
                ASSERT_TRUE(waitForFileInDialog(QStringLiteral("smile.jpg")));
                ASSERT_TRUE(keyUntilCurrent(QStringLiteral("smile.jpg")));
                ASSERT_TRUE(screenshot(QStringLiteral("GalleryPage_PhotoDialogByKeys")));
                QTest::keyClick(window, Qt::Key_Return);
            } },
        // A path that leads nowhere is said; the folder's path typed above the list opens it, the name typed
        // below takes the photo.
        { "typed paths", "typed",
            [&] {
                QQuickItem *path = waitShown(QStringLiteral("photoFolderPathField"), 10000);
                ASSERT_TRUE(path);
                typeInto(window, path, QStringLiteral("~/nowhere"), true);
                QTest::keyClick(window, Qt::Key_Return);
                ASSERT_TRUE(waitShown(QStringLiteral("photoFolderProblemText"), 10000));
                typeInto(window, path, QStringLiteral("~/typed"), true);
                QTest::keyClick(window, Qt::Key_Return);
                ASSERT_TRUE(waitForFileInDialog(QStringLiteral("smile.jpg")));
                EXPECT_FALSE(isShown(window, findItem(window, QStringLiteral("photoFolderProblemText"))));
                QQuickItem *name = waitShown(QStringLiteral("photoFileNameField"), 10000);
                ASSERT_TRUE(name);
                typeInto(window, name, QStringLiteral("smile.jpg"), true);
                QTest::keyClick(window, Qt::Key_Return);
            } },
    };
    QImage photo(640, 480, QImage::Format_RGB32);
    photo.fill(qRgb(190, 130, 95));
    for (const Case &c : cases) {
        const QString folder = QDir(QDir::homePath()).filePath(QString::fromLatin1(c.folder));
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(photo.save(QDir(folder).filePath(QStringLiteral("smile.jpg")), "JPEG", 90));
    }

    ASSERT_TRUE(startSignedIn());
    ASSERT_TRUE(createCase(QStringLiteral("emptyNewCaseButton"), QStringLiteral("Kit"), QStringLiteral("Keys")));
    ASSERT_TRUE(clickShown(QStringLiteral("photosButton")));
    ASSERT_TRUE(waitShown(QStringLiteral("photoSlot0"), 10000));
    LMCaseDocumentController *documents = program->controller()->documentController();
    QObject *dialog = window->findChild<QObject *>(QStringLiteral("photoFileDialog"));
    ASSERT_TRUE(dialog);
    for (std::size_t slot = 0; slot < cases.size(); ++slot) {
        const Case &c = cases[slot];
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(clickShown(QStringLiteral("importPhotoButton%1").arg(slot)));
        ASSERT_NO_FATAL_FAILURE(c.reachAndTake());
        ASSERT_TRUE(lmtest::waitFor([&] { return !dialog->property("visible").toBool(); }, 10000));
        ASSERT_TRUE(lmtest::waitFor([&] { return documents->isStandardPhotoSet(int(slot)); }, 60000));
        ASSERT_TRUE(lmtest::waitFor([&] { return !isShown(window, findItem(window, "photoImportProgress")); }, 60000));
        EXPECT_EQ(textOf(window, QStringLiteral("photoSlotFile%1").arg(slot)), QStringLiteral("smile.jpg"));
        // The next photo is looked for where this one came from.
        EXPECT_EQ(QDir(QUrl(dialog->property("folder").toString()).toLocalFile()).canonicalPath(),
            QDir(QDir(QDir::homePath()).filePath(QString::fromLatin1(c.folder))).canonicalPath());
    }
    ASSERT_TRUE(screenshot(QStringLiteral("GalleryPage_PhotosByEveryWay")));
}

TEST_F(GalleryPageTest, TheSampleCasesDialogsButtonSpeaksTheChosenLanguage)
{
    ASSERT_TRUE(startSignedIn());
    ASSERT_TRUE(triggerMenu(QStringLiteral("languageMenu"), QStringLiteral("language_ar")));
    ASSERT_TRUE(lmtest::waitFor([&] { return program->controller()->languageCode() == QLatin1String("ar"); }, 10000));
    ASSERT_TRUE(clickShown(QStringLiteral("samplesButton")));
    QQuickItem *close = waitShown(QStringLiteral("closeSamplesButton"), 10000);
    ASSERT_TRUE(close);
    EXPECT_EQ(close->property("text").toString(), QStringLiteral("إغلاق"));
    ASSERT_TRUE(screenshot(QStringLiteral("GalleryPage_SamplesArabic")));
}

// The standard buttons of the gallery's dialogs (Qt names them in English only) read in every language
// the program offers, as the program's translation has them.
TEST_F(GalleryPageTest, TheDialogsStandardButtonsSpeakEveryLanguage)
{
    struct Button
    {
        const char *name;
        const char *context;
        const char *source;
    };
    struct Dialog
    {
        const char *name;
        std::function<bool()> open;
        std::vector<Button> buttons;
    };
    ASSERT_TRUE(startSignedIn());
    ASSERT_TRUE(createCase(QStringLiteral("emptyNewCaseButton"), QStringLiteral("Ida"), QStringLiteral("Lang")));
    const std::vector<Dialog> dialogs = {
        { "new case", [&] { return clickShown(QStringLiteral("newCaseButton")); },
            { { "createCaseButton", "NewCaseDialog", "Create" }, { "cancelNewCaseButton", "NewCaseDialog", "Cancel" } } },
        { "delete case",
            [&] {
                QQuickItem *ida = card(QStringLiteral("Ida Lang"));
                QQuickItem *menu = ida ? findVisual(ida, [](QQuickItem *item) { return item->objectName() == "caseMenuButton"; })
                                       : nullptr;
                if (!isShown(window, menu))
                    return false;
                click(window, menu);
                return clickShown(QStringLiteral("deleteCaseMenuItem"));
            },
            { { "confirmDeleteButton", "DeleteCaseDialog", "Delete" }, { "cancelDeleteButton", "DeleteCaseDialog", "Cancel" } } },
    };
    for (const char *language : { "es", "fr", "pt", "ru", "ar" }) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(triggerMenu(QStringLiteral("languageMenu"), QStringLiteral("language_") + QLatin1String(language)));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return program->controller()->languageCode() == QLatin1String(language); }, 10000));
        for (const Dialog &dialog : dialogs) {
            SCOPED_TRACE(dialog.name);
            ASSERT_TRUE(dialog.open());
            for (const Button &button : dialog.buttons) {
                QQuickItem *item = waitShown(QString::fromLatin1(button.name), 10000);
                ASSERT_TRUE(item) << button.name;
                const QString translated = QCoreApplication::translate(button.context, button.source);
                EXPECT_NE(translated, QString::fromLatin1(button.source)) << button.name << " has no translation";
                EXPECT_EQ(item->property("text").toString(), translated) << button.name;
            }
            if (std::string_view(language) == "ar") {
                ASSERT_TRUE(screenshot(QStringLiteral("GalleryPage_ButtonsArabic_")
                    + QString::fromLatin1(dialog.name).replace(QLatin1Char(' '), QLatin1Char('_'))));
            }
            const QString cancel = QString::fromLatin1(dialog.buttons.back().name);
            ASSERT_TRUE(clickShown(cancel));
            ASSERT_TRUE(QTest::qWaitFor([&] { return !isShown(window, findItem(window, cancel)); }, 10000));
        }
    }
}

TEST_F(GalleryPageTest, LeavingTheGalleryWithThePhotosOpenClosesThem)
{
    ASSERT_TRUE(putPhotoInPictures(QStringLiteral("smile.jpg"), QSize(640, 480), qRgb(180, 120, 90)));
    ASSERT_TRUE(startSignedIn());
    LMCaseDocumentController *documents = program->controller()->documentController();
    ASSERT_TRUE(createCase(QStringLiteral("emptyNewCaseButton"), QStringLiteral("Po"), QStringLiteral("Pover")));
    ASSERT_TRUE(clickShown(QStringLiteral("photosButton")));
    ASSERT_TRUE(chooseFileThrough(QStringLiteral("importPhotoButton0"), QStringLiteral("smile.jpg")));
    ASSERT_TRUE(lmtest::waitFor([&] { return documents->activeCaseHasMainPhoto(); }, 60000));
    ASSERT_TRUE(waitShown(QStringLiteral("photoSlot0"), 10000));
    ASSERT_TRUE(lmtest::waitFor([&] { return !isShown(window, findItem(window, "photoImportProgress")); }, 60000));

    // The pop-over stands above the bar by its own height: the import's progress line, hidden, leaves it
    // only at the next layout pass, and the slots then come down by that line's height.
    QQuickItem *slot = findItem(window, QStringLiteral("photoSlot0"));
    ASSERT_TRUE(lmtest::waitFor([&] { return isPlaced(slot); }, 10000));
    const QRectF placed = windowRect(slot);

    ASSERT_TRUE(clickShown(QStringLiteral("designButton")));
    ASSERT_TRUE(lmtest::waitFor([&] { return shows("faceSetupPage"); }, 30000));
    EXPECT_FALSE(isShown(window, findItem(window, QStringLiteral("photoSlot0"))));
    QQuickItem *setup = findItem(window, QStringLiteral("faceSetupPage"));
    ASSERT_TRUE(lmtest::waitFor([&] { return setup->property("sceneShown").toBool(); }, 60000));
    QSignalSpy frames(window, &QQuickWindow::frameSwapped);
    EXPECT_TRUE(lmtest::waitFor(
        [&] {
            window->update();
            return frames.size() >= 5;
        },
        30000));
    ASSERT_TRUE(screenshot(QStringLiteral("GalleryPage_LeftWithPhotosOpen")));

    ASSERT_TRUE(clickShown(QStringLiteral("setupBackButton")));
    ASSERT_TRUE(lmtest::waitFor([&] { return shows("galleryPage"); }, 30000));
    ASSERT_TRUE(clickShown(QStringLiteral("photosButton")));
    slot = waitShown(QStringLiteral("photoSlot0"), 10000);
    ASSERT_TRUE(slot);
    ASSERT_TRUE(lmtest::waitFor([&] { return isPlaced(slot); }, 10000));
    EXPECT_EQ(windowRect(slot), placed);
    EXPECT_EQ(textOf(window, QStringLiteral("photoSlotFile0")), QStringLiteral("smile.jpg"));
}

} // namespace

namespace {

// Beyond the four standard slots the case takes photos of the person's own: "Add Image" behind the slots
// (once the case has its main photo) imports a file into a slot of its own, which the case keeps; a file
// that is refused leaves no empty slot behind.
TEST_F(GalleryPageTest, PhotosOfThePersonsOwnGoIntoSlotsOfTheirOwn)
{
    ASSERT_TRUE(putPhotoInPictures(QStringLiteral("smile.jpg"), QSize(800, 600), qRgb(180, 120, 100)));
    ASSERT_TRUE(putPhotoInPictures(QStringLiteral("profile.jpg"), QSize(600, 800), qRgb(60, 140, 200)));
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    QFile broken(QDir(pictures).filePath(QStringLiteral("broken.jpg")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("no photo at all");
    broken.close();

    ASSERT_TRUE(startSignedIn());
    LMCaseDocumentController *documents = program->controller()->documentController();
    ASSERT_TRUE(createCase(QStringLiteral("emptyNewCaseButton"), QStringLiteral("Ines"), QStringLiteral("Own")));
    ASSERT_TRUE(clickShown(QStringLiteral("photosButton")));
    QQuickItem *add = waitShown(QStringLiteral("addPhotoButton"), 10000);
    ASSERT_TRUE(add);
    EXPECT_FALSE(add->isEnabled()) << "the main photo comes first";
    ASSERT_TRUE(chooseFileThrough(QStringLiteral("importPhotoButton0"), QStringLiteral("smile.jpg")));
    ASSERT_TRUE(lmtest::waitFor([&] { return documents->activeCaseHasMainPhoto() && add->isEnabled(); }, 60000));

    const std::shared_ptr<CasePhotosModel> photos = documents->activeCaseFile()->photosModel();
    const std::size_t slotsBefore = photos->photos().size();
    // A file that is no photo: refused with the reason, and no slot is left for it.
    ASSERT_TRUE(chooseFileThrough(QStringLiteral("addPhotoButton"), QStringLiteral("broken.jpg")));
    ASSERT_TRUE(waitShown(QStringLiteral("messageText"), 30000));
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(lmtest::waitFor([&] { return !isShown(window, findItem(window, "messageText")); }, 10000));
    EXPECT_EQ(photos->photos().size(), slotsBefore);

    // A photo: a slot of its own behind the standard ones, with its thumbnail, its name and its file.
    ASSERT_TRUE(chooseFileThrough(QStringLiteral("addPhotoButton"), QStringLiteral("profile.jpg")));
    ASSERT_TRUE(lmtest::waitFor([&] { return photos->photos().size() == slotsBefore + 1; }, 30000));
    const int tag = photos->photos().back()->imageTag();
    EXPECT_GE(tag, 100);
    const QString slotName = QStringLiteral("photoSlot%1").arg(tag);
    ASSERT_TRUE(lmtest::waitFor(
        [&] {
            return isShown(window, findItem(window, QStringLiteral("photoThumbnail%1").arg(tag)))
                && !isShown(window, findItem(window, "photoImportProgress"));
        },
        60000))
        << "the new slot shows its photo";
    EXPECT_TRUE(isShown(window, findItem(window, slotName)));
    EXPECT_TRUE(photos->photoOfTag(tag)->isSet());
    EXPECT_TRUE(QFile::exists(documents->activeCaseFile()->localCasePhotoPath(RequiredImageType(tag))));
    // Numbered as the first of the person's own: the refused file took no number.
    EXPECT_EQ(textOf(window, QStringLiteral("photoSlotName%1").arg(tag)), QStringLiteral("User Photo 1"));
    EXPECT_EQ(textOf(window, QStringLiteral("photoSlotFile%1").arg(tag)), QStringLiteral("profile.jpg"));
    ASSERT_TRUE(screenshot(QStringLiteral("GalleryPage_OwnPhotoAdded")));

    // The case keeps the slot: saved, its information lists it.
    QFuture<bool> saved = documents->activeCaseFile()->save(true);
    ASSERT_TRUE(lmtest::waitFor([&] { return saved.isFinished(); }, 30000));
    QJsonObject stored;
    documents->activeCaseFile()->writeCaseJson(stored);
    bool listed = false;
    for (const QJsonValue &entry : stored.value(QStringLiteral("photos")).toArray())
        listed = listed || entry.toObject().value(QStringLiteral("imageTag")).toInt() == tag;
    EXPECT_TRUE(listed) << "the case's information lists the new slot";
}

} // namespace

namespace {

// The first-run page offers sample cases only where the server publishes some: the embedded back-end
// publishes none, and the welcome then names only the first case.
TEST_F(GalleryPageTest, TheWelcomeOffersNoSamplesWhereNoneArePublished)
{
    ASSERT_TRUE(startSignedIn());
    ASSERT_TRUE(waitShown(QStringLiteral("emptyNewCaseButton"), 30000));
    QQuickItem *welcome = findItem(window, QStringLiteral("emptyState"));
    ASSERT_TRUE(welcome);
    QObject *samples = welcome->property("samples").value<QObject *>();
    ASSERT_TRUE(samples) << "the welcome asks for the published samples";
    ASSERT_TRUE(lmtest::waitFor([&] { return !samples->property("loading").toBool(); }, 30000));
    EXPECT_FALSE(isShown(window, findItem(window, QStringLiteral("emptySamplesButton"))));
    const QQuickItem *text = findVisual(welcome, [](QQuickItem *item) {
        return item->property("text").toString().startsWith(QStringLiteral("Create a case for your first patient"));
    });
    ASSERT_TRUE(text);
    EXPECT_FALSE(text->property("text").toString().contains(QStringLiteral("sample")));
    ASSERT_TRUE(screenshot(QStringLiteral("GalleryPage_WelcomeWithoutSamples")));
}

} // namespace

namespace {

// The public-domain astronaut portrait at a share of its brightness, as a camera of that size stores it.
struct LitPortrait
{
    const char *name;
    QSize size;
    double light;
};

void PrintTo(const LitPortrait &portrait, std::ostream *out)
{
    *out << portrait.name;
}

// Mean Rec. 601 luminance of a region of an image.
double meanLuminance(const QImage &image, const QRect &region)
{
    double sum = 0.0;
    int count = 0;
    const QRect inside = region.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            sum += 0.299 * qRed(p) + 0.587 * qGreen(p) + 0.114 * qBlue(p);
            ++count;
        }
    }
    return count == 0 ? -1.0 : sum / count;
}

class GalleryThumbnailLightTest : public GalleryPageTest, public ::testing::WithParamInterface<LitPortrait>
{
};

// The case's card shows its frontal photo as bright as the photo is: a dim photo stays dim in the gallery.
TEST_P(GalleryThumbnailLightTest, TheCardShowsThePhotoAtItsOwnBrightness)
{
    const LitPortrait &portrait = GetParam();
    QImage photo(portraits::kAstronaut);
    ASSERT_FALSE(photo.isNull()) << "install python3-skimage (scripts/install-deps.sh)";
    photo = photo.convertToFormat(QImage::Format_RGB32).scaled(portrait.size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    for (int y = 0; y < photo.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(photo.scanLine(y));
        for (int x = 0; x < photo.width(); ++x)
            line[x] = qRgb(int(qRed(line[x]) * portrait.light), int(qGreen(line[x]) * portrait.light),
                int(qBlue(line[x]) * portrait.light));
    }
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("portrait.jpg"));
    ASSERT_TRUE(photo.save(file, "JPEG", 92));

    ASSERT_TRUE(startSignedIn());
    LMCaseDocumentController *documents = program->controller()->documentController();
    ASSERT_TRUE(createCase(QStringLiteral("emptyNewCaseButton"), QStringLiteral("Dim"), QStringLiteral("Light")));
    documents->importPhotoForActiveCase(0, file);
    ASSERT_TRUE(lmtest::waitFor([&] { return documents->activeCaseHasMainPhoto(); }, 60000));

    QQuickItem *preview = nullptr;
    ASSERT_TRUE(lmtest::waitFor(
        [&] {
            QQuickItem *shown = card(QStringLiteral("Dim Light"));
            preview = shown ? findVisual(shown,
                                  [](QQuickItem *item) { return item->objectName() == QLatin1String("casePreview"); })
                            : nullptr;
            return preview && isShown(window, preview);
        },
        60000));
    ASSERT_TRUE(screenshot(QStringLiteral("GalleryThumbnailLight_%1").arg(QLatin1String(portrait.name))));

    // The card crops the photo to its own shape about the middle; its lower half, below the badge, is
    // compared with the same part of the photo.
    const QRectF area = preview->mapRectToScene(QRectF(0, 0, preview->width(), preview->height()));
    const double scale = std::max(area.width() / photo.width(), area.height() / photo.height());
    const QSizeF cropped(area.width() / scale, area.height() / scale);
    const QRectF crop(QPointF((photo.width() - cropped.width()) / 2, (photo.height() - cropped.height()) / 2), cropped);
    const QRectF photoHalf(crop.left(), crop.center().y(), crop.width(), crop.height() / 2);
    const QImage shot = window->grabWindow();
    const qreal ratio = shot.devicePixelRatio();
    const QRectF shownHalf(area.left() * ratio, area.center().y() * ratio, area.width() * ratio, area.height() / 2 * ratio);
    const double expected = meanLuminance(photo, photoHalf.toRect());
    ASSERT_GT(expected, 0.0);
    EXPECT_NEAR(meanLuminance(shot, shownHalf.toRect().adjusted(2, 0, -2, -2)), expected, 4.0);
}

INSTANTIATE_TEST_SUITE_P(Portraits, GalleryThumbnailLightTest,
    ::testing::Values(LitPortrait { "AsTaken", QSize(512, 512), 1.0 },
        LitPortrait { "ThirtyPercent3000x2000", QSize(3000, 2000), 0.3 }),
    [](const ::testing::TestParamInfo<LitPortrait> &info) { return std::string(info.param.name); });

} // namespace

// The cards stand at the page's reading edge, the same way from the first frame on: choosing another
// language mirrors them, and coming back puts them where they were; a case that comes next to them moves
// none.
TEST_F(GalleryPageTest, TheCardsKeepTheirPlaceThroughALanguageAndBack)
{
    ASSERT_TRUE(startSignedIn());
    ASSERT_TRUE(createCase(QStringLiteral("emptyNewCaseButton"), QStringLiteral("Ada"), QStringLiteral("Lovelace")));
    QQuickItem *card = waitShown(QStringLiteral("caseCard0"), 10000);
    ASSERT_TRUE(card);
    const QRectF first = windowRect(card);
    const auto chooseLanguage = [&](const char *code) {
        return triggerMenu(QStringLiteral("languageMenu"), QStringLiteral("language_") + QLatin1String(code))
            && lmtest::waitFor([&] { return program->controller()->languageCode() == QLatin1String(code); }, 10000);
    };
    ASSERT_TRUE(chooseLanguage("ar"));
    ASSERT_TRUE(lmtest::waitFor(
        [&] {
            QQuickItem *shown = findItem(window, QStringLiteral("caseCard0"));
            return shown && std::abs((window->width() - windowRect(shown).right()) - first.left()) < 1.0;
        },
        10000))
        << "the card's gap to the right edge in Arabic is "
        << window->width() - windowRect(findItem(window, QStringLiteral("caseCard0"))).right() << ", against "
        << first.left() << " to the left in English";
    ASSERT_TRUE(screenshot(QStringLiteral("GalleryPage_CardsArabic")));
    ASSERT_TRUE(chooseLanguage("en"));
    ASSERT_TRUE(lmtest::waitFor(
        [&] {
            QQuickItem *shown = findItem(window, QStringLiteral("caseCard0"));
            return shown && windowRect(shown) == first;
        },
        10000))
        << "back in English the card stands at " << windowRect(findItem(window, QStringLiteral("caseCard0"))).left()
        << ", it was at " << first.left();
    ASSERT_TRUE(createCase(QStringLiteral("newCaseButton"), QStringLiteral("Grace"), QStringLiteral("Hopper")));
    ASSERT_TRUE(lmtest::waitFor([&] { return findItem(window, QStringLiteral("caseCard1")) != nullptr; }, 10000));
    EXPECT_EQ(windowRect(findItem(window, QStringLiteral("caseCard0"))).left(), first.left());
    ASSERT_TRUE(screenshot(QStringLiteral("GalleryPage_CardsBackInEnglish")));
}
