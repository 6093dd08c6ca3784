// The application controller's hand-over of each session: the per-user gallery root (with the legacy
// folder carried over), the document controller, and the sessions the authentication service reports
// by itself (a kept sign-in, another account signing in mid-session).

#include "EventLoopWait.h"
#include "SessionTestSupport.h"

#include "document/LMCaseDocumentController.h"
#include "models/CaseGalleryModel.h"
#include "shell/LMSessionController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

namespace {

using shelltest::SessionTest;

// Starts the program with one seeded account and nobody signed in by the fixture. The gallery root
// is static and outlives the program, so the fixture empties it on both sides of each test.
class SessionHandOverTest : public SessionTest
{
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        // Cleared before the program starts, so a root that a test reads later was set by its own
        // program and not left by an earlier test.
        CaseGalleryModel::setRootPath(QString());
        startProgram();
        // The id that the account store gave the user; the tests expect the gallery folder to be
        // named after it.
        uid = QString::fromStdString(seedAccount(email, password));
        ASSERT_FALSE(uid.isEmpty());
    }
    void TearDown() override
    {
        SessionTest::TearDown();
        // Comes after the base class has torn down, so the root is emptied last and nothing
        // carries over to the next test.
        CaseGalleryModel::setRootPath(QString());
    }

    LMCaseDocumentController *documents() const { return controller()->documentController(); }

    // Returns void because the ASSERT macros need that. The file stays empty: its presence alone
    // shows later which folder the contents came from.
    static void writeMarker(const QString &folder, const QString &name)
    {
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile file(folder + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    QString uid;
};

// Runs sign-in, sign-out and a second sign-in, counting galleryModelChanged after each: 1, 2, then
// 3. A missing or doubled announcement would shift the count.
TEST_F(SessionHandOverTest, EachSessionStartAndEndReachesTheGalleryRootAndTheDocumentController)
{
    ASSERT_TRUE(documents());
    EXPECT_EQ(documents()->galleryModel(), nullptr);
    QSignalSpy galleryChanged(documents(), &LMCaseDocumentController::galleryModelChanged);

    signInThroughSession(email, password);
    EXPECT_EQ(CaseGalleryModel::rootPath(), galleryFolder(uid));
    EXPECT_TRUE(QFileInfo(galleryFolder(uid)).isDir());
    // A QPointer turns null when its object is deleted, which lets the test see the old model go
    // without touching freed memory.
    QPointer<CaseGalleryModel> first = documents()->galleryModel();
    ASSERT_TRUE(first);
    EXPECT_TRUE(documents()->galleryProxy());
    EXPECT_EQ(galleryChanged.size(), 1);

    session()->logout();
    EXPECT_EQ(documents()->galleryModel(), nullptr);
    EXPECT_EQ(documents()->galleryProxy(), nullptr);
    EXPECT_EQ(galleryChanged.size(), 2);
    // The root keeps its value until the next session; the old model goes on the next event-loop pass.
    EXPECT_EQ(CaseGalleryModel::rootPath(), galleryFolder(uid));
    ASSERT_TRUE(lmtest::waitFor([&] { return first.isNull(); }, 10000));

    // A second sign-in: the same session controller, a new gallery.
    LMSessionController *sameSession = session();
    signInThroughSession(email, password);
    EXPECT_EQ(session(), sameSession);
    EXPECT_TRUE(documents()->galleryModel());
    EXPECT_EQ(galleryChanged.size(), 3);
}

// Covers the three combinations in which a legacy folder can matter. It is renamed to the user id
// only when the user has no folder yet; when both exist, both stay as they were.
TEST_F(SessionHandOverTest, TheLegacyGalleryFolderTakesTheUserIdWhenTheUserHasNone)
{
    struct Case
    {
        const char *name;
        bool legacyFolder;
        bool userFolder;
        bool moved;
    };
    const Case cases[] = {
        { "only the legacy folder", true, false, true },
        { "both folders", true, true, false },
        { "no legacy folder", false, false, false },
    };
    qint64 legacyId = 100;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The counter goes up before use, so the rows get 101, 102 and 103. With its own account
        // and legacy id, no row meets folders made by an earlier one.
        const QString address = QStringLiteral("user%1@example.com").arg(++legacyId);
        const QString legacyUid = QString::fromStdString(seedAccount(address.toStdString(), password, legacyId));
        ASSERT_FALSE(legacyUid.isEmpty());
        const QString legacyFolder = galleryFolder(QString::number(legacyId));
        // The folders have to exist before the sign-in, because the carry-over happens while the
        // session starts.
        if (c.legacyFolder)
            writeMarker(legacyFolder, QStringLiteral("legacy.marker"));
        if (c.userFolder)
            writeMarker(galleryFolder(legacyUid), QStringLiteral("user.marker"));

        signInThroughSession(address, QString::fromLatin1(password));
        EXPECT_EQ(session()->legacyUserId(), QString::number(legacyId));
        EXPECT_EQ(CaseGalleryModel::rootPath(), galleryFolder(legacyUid));
        EXPECT_EQ(QFileInfo::exists(galleryFolder(legacyUid) + QStringLiteral("/legacy.marker")), c.moved);
        // The legacy folder is left only in the row with both folders (true and not false). In the
        // first row it has been moved, and in the third it never existed.
        EXPECT_EQ(QFileInfo::exists(legacyFolder), c.legacyFolder && !c.moved);
        if (c.userFolder) {
            EXPECT_TRUE(QFileInfo::exists(galleryFolder(legacyUid) + QStringLiteral("/user.marker")));
        }
        // Ends this row's session, so the next row signs in from a signed-out state.
        session()->logout();
    }
}

// Signs a second account in without a logout between, and checks that the first session is closed
// completely, with its own root and its own log entry, before the second one opens.
TEST_F(SessionHandOverTest, AnotherAccountSigningInMidSessionEndsTheFirstSessionBeforeItsOwnStarts)
{
    const QString otherUid = QString::fromStdString(seedAccount("grace@example.com", password));
    signInThroughSession(email, password);
    // The first login record has to arrive before the switch. That fixes it as request 0, and the
    // later wait for 3 then stands for the logout and the second login.
    ASSERT_TRUE(lmtest::waitFor([&] { return m_functions.requests().size() == 1; }, 30000));
    QPointer<CaseGalleryModel> firstGallery = documents()->galleryModel();
    ASSERT_TRUE(firstGallery);

    QStringList order;
    // The handlers read the root while the signal is being delivered, so the text shows whether it
    // had already been switched. section('/', -1) keeps the last path part, which is the user id.
    QObject::connect(session(), &LMSessionController::sessionDestroyed,
        [&] { order.append(QStringLiteral("destroyed, root ") + CaseGalleryModel::rootPath().section('/', -1)); });
    QObject::connect(session(), &LMSessionController::sessionCreated,
        [&] { order.append(QStringLiteral("created, root ") + CaseGalleryModel::rootPath().section('/', -1)); });
    // Straight through the service, as another part of the program or a kept sign-in would.
    signInThroughSession(QStringLiteral("grace@example.com"), QString::fromLatin1(password));

    EXPECT_EQ(order, QStringList({ "destroyed, root " + uid, "created, root " + otherUid }));
    EXPECT_EQ(session()->userId(), otherUid);
    EXPECT_EQ(CaseGalleryModel::rootPath(), galleryFolder(otherUid));
    ASSERT_TRUE(documents()->galleryModel());
    // The old model may still be alive here, as its deletion waits for the event loop; the new
    // session must have a model of its own.
    EXPECT_NE(documents()->galleryModel(), firstGallery.data());
    ASSERT_TRUE(lmtest::waitFor([&] { return firstGallery.isNull(); }, 10000));

    // The first session's end is logged under its own user, then the second user's sign-in.
    ASSERT_TRUE(lmtest::waitFor([&] { return m_functions.requests().size() == 3; }, 30000));
    const QList<CallableCaptureServer::Request> requests = m_functions.requests();
    EXPECT_EQ(m_functions.events(), QStringList({ "login", "logout", "login" }));
    // The logout record has to carry the first user's token, although the second user is signed in
    // by the time it is checked.
    EXPECT_EQ(requests.at(1).bearerUid(), uid);
    EXPECT_EQ(requests.at(1).data().value(QStringLiteral("details")).toObject(),
        QJsonObject({ { QStringLiteral("reason"), QStringLiteral("user_changed") } }));
    EXPECT_EQ(requests.at(2).bearerUid(), otherUid);
}

// Stops the program without a logout, so the sign-in stays stored, then starts it again and
// expects the same user's gallery with no credentials given.
TEST_F(SessionHandOverTest, AKeptSignInOpensTheUsersGalleryAtTheNextStart)
{
    signInThroughSession(email, password);
    stopProgram();
    // A new process would begin without a root; emptying the static value gives the restarted
    // program the same start.
    CaseGalleryModel::setRootPath(QString());

    startProgram();
    // The kept sign-in may be restored before startProgram() returns or some time after. The spy
    // sees only later signals, so waiting is right only while there is no gallery yet.
    if (!documents()->galleryModel()) {
        QSignalSpy created(session(), &LMSessionController::sessionCreated);
        ASSERT_TRUE(created.wait(30000));
    }
    EXPECT_EQ(session()->userId(), uid);
    EXPECT_EQ(CaseGalleryModel::rootPath(), galleryFolder(uid));
    EXPECT_TRUE(documents()->galleryModel());
}

// Swaps the seeded account's id for one with a path separator. The sign-in itself still succeeds
// under that id, but neither a root nor a gallery model may come of it.
TEST_F(SessionHandOverTest, AUserIdThatIsNoSingleFolderNameOpensNoGallery)
{
    // An account whose id would lead out of the gallery folder.
    const QString escaping = QStringLiteral("../escape");
    {
        // The block ends the life of the database and query objects before removeDatabase(), which
        // needs the connection to be out of use.
        QSqlDatabase store = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("store"));
        store.setDatabaseName(m_root.filePath(QStringLiteral("store.sqlite")));
        ASSERT_TRUE(store.open());
        QSqlQuery update(store);
        ASSERT_TRUE(update.prepare(QStringLiteral("UPDATE accounts SET uid = ? WHERE uid = ?")));
        update.addBindValue(escaping);
        update.addBindValue(uid);
        ASSERT_TRUE(update.exec());
        // Exactly one row has to change, or the sign-in would run with the ordinary id and prove
        // nothing.
        ASSERT_EQ(update.numRowsAffected(), 1);
        store.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("store"));

    signInThroughSession(email, password);
    EXPECT_EQ(session()->userId(), escaping);
    EXPECT_TRUE(CaseGalleryModel::rootPath().isEmpty());
    EXPECT_EQ(documents()->galleryModel(), nullptr);
    // Seen from a folder directly under the application data path, "../escape" is this path;
    // nothing may have been created there.
    EXPECT_FALSE(QFileInfo::exists(appDataPath() + QStringLiteral("/escape")));
}

} // namespace
