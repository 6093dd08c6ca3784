// Two programs, each a process with its own X server and home folder, on one lumora-server on PostgreSQL:
// this process is the first program; it starts the second (this same test, told so by the environment)
// on an X server of its own and tells it, line by line on its input, what a person at the second
// computer does, reading what that person sees from its output.

#include "CloudTestSupport.h"
#include "DesignPageFixture.h"
#include "EventLoopWait.h"
#include "ServerTestSupport.h"

#include "case/CasePhotosModel.h"
#include "case/LMCaseFile.h"
#include "case/RequiredImageType.h"
#include "cloudclient/TestApi.h"
#include "cloudclient/transport/ServerTrust.h"
#include "cloudclient/firebase/firestore/Firestore.h"
#include "models/CaseGalleryModel.h"
#include "shell/LMBackendPlace.h"
#include "shell/LMServerConnection.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QStandardPaths>

#include <cstdlib>
#include <deque>
#include <iostream>
#include <string>
#include <mutex>
#include <thread>

namespace {

using namespace pagetest;
using firebase::firestore::FieldValue;

const char *const kSecondProgram = "LUMORA_SECOND_PROGRAM";
const QString kPatient = QStringLiteral("Ada Astronaut");

class TwoProgramsTest : public designtest::DesignPageFixture
{
protected:
    // The astronaut's portrait as the case's frontal photo.
    QImage casePhoto() const override { return portraitPhoto(QSize(1600, 1200)); }

    // The open case's photo file of a slot as SHA-256 hexadecimal; empty without one.
    QString photoDigest(int tag) const
    {
        QFile file(documents->activeCaseFile()->localCasePhotoPath(RequiredImageType(tag)));
        return file.open(QIODevice::ReadOnly)
            ? QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex())
            : QString();
    }

    // How far apart two pictures of the view are: the mean difference of their grey levels, both made
    // small (the design's outlines and the photo's fine detail count for little).
    static double shotDistance(const QImage &a, const QImage &b)
    {
        const QSize coarse(64, 48);
        const QImage x = a.scaled(coarse, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_Grayscale8);
        const QImage y = b.scaled(coarse, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_Grayscale8);
        double sum = 0;
        for (int row = 0; row < coarse.height(); ++row) {
            for (int column = 0; column < coarse.width(); ++column)
                sum += std::abs(int(x.constScanLine(row)[column]) - int(y.constScanLine(row)[column]));
        }
        return sum / (coarse.width() * coarse.height());
    }

    // Starts the program on the server, accepts its first certificate in the prompt, and signs in.
    bool startOnServer(const QString &address, const QString &fingerprint)
    {
        QString problem;
        if (!LMBackendPlace::keepServerAddress(address, &problem) || !startProgram())
            return false;
        LMServerConnection *connection = program->controller()->serverConnection();
        if (!waitShown(QStringLiteral("certificateAcceptButton"), 60000)
            || textOf(window, QStringLiteral("certificateFingerprint")) != fingerprint
            || !clickShown(QStringLiteral("certificateAcceptButton")))
            return false;
        documents = program->controller()->documentController();
        return lmtest::waitFor([&] { return connection->state() == LMServerConnection::State::Connected; }, 60000)
            && signIn(servertest::kEmail, servertest::kPassword);
    }

    // The names of the gallery's cards, sorted.
    QStringList galleryNames() const
    {
        QStringList names;
        CaseGalleryModel *gallery = documents ? documents->galleryModel() : nullptr;
        for (int row = 0; gallery && row < gallery->rowCount(); ++row)
            names << gallery->index(row, 0).data(CaseGalleryModel::FullNameRole).toString();
        names.sort();
        return names;
    }

    // Opens the case of the gallery with a double click, then its design.
    bool openFromGallery(const QString &name)
    {
        QQuickItem *shown = nullptr;
        if (!lmtest::waitFor([&] { return isShown(window, shown = card(name)); }, 60000))
            return false;
        doubleClick(window, shown);
        return lmtest::waitFor([&] { return textOf(window, QStringLiteral("openCaseName")) == name; }, 60000)
            && openDesign();
    }

    // Draws a tooth outline and waits until the design is saved.
    bool drawAndSave(qreal fx, qreal fy)
    {
        if (!drawToothOutline(fx, fy))
            return false;
        page()->setProperty("idleSaveInterval", 400);
        return lmtest::waitFor([&] { return undoStackClean() && !documents->activeCaseFile()->isSavingInProgress(); },
            60000);
    }

    // Back to the gallery, and the open case closed there.
    bool closeOpenCase()
    {
        return clickShown(QStringLiteral("backButton")) && lmtest::waitFor([&] { return shows("galleryPage"); }, 30000)
            && clickShown(QStringLiteral("closeCaseButton"))
            && lmtest::waitFor([&] { return !documents->hasActiveCase(); }, 30000);
    }

    QString sceneIds() const
    {
        QStringList ids = documents->activeCaseFile()->sceneIds();
        ids.sort();
        return ids.join(QLatin1Char(','));
    }

    // The refusal of a changed certificate over the open page: both fingerprints, what to do, no prompt.
    bool refusalShown(const QString &confirmed, const QString &presented)
    {
        LMServerConnection *connection = program->controller()->serverConnection();
        if (!lmtest::waitFor([&] { return connection->state() == LMServerConnection::State::CertificateChanged; }, 60000)
            || !waitShown(QStringLiteral("certificateRefusalAdvice"), 30000))
            return false;
        return textOf(window, QStringLiteral("certificateRefusalKept")) == confirmed
            && textOf(window, QStringLiteral("certificateRefusalPresented")) == presented
            && textOf(window, QStringLiteral("certificateRefusalAdvice")).contains(QLatin1String("server_trust"))
            && !isShown(window, findItem(window, QStringLiteral("certificateAcceptButton")))
            && textOf(window, QStringLiteral("designSyncStateConnection")).contains(QLatin1String("certificate changed"));
    }

    void runSecondProgram();
};

// A reply of the second program: "ok" or "fail", then what it saw.
struct SecondReply
{
    bool ok = false;
    QString text;
};

// The second program, seen from the first: a child process of this test on an X server of its own.
class SecondComputer
{
public:
    ~SecondComputer()
    {
        if (m_program.state() != QProcess::NotRunning) {
            m_program.write("quit\n");
            if (!m_program.waitForFinished(30000))
                m_program.kill();
            m_program.waitForFinished(5000);
        }
        if (m_display.state() != QProcess::NotRunning) {
            m_display.terminate();
            m_display.waitForFinished(10000);
        }
    }

    bool start()
    {
        if (!m_home.isValid())
            return false;
        // A free display number: the first whose server starts and makes its socket.
        for (int number = 140; number < 200 && m_displayName.isEmpty(); ++number) {
            if (QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
                continue;
            QStringList arguments { QStringLiteral(":%1").arg(number), QStringLiteral("-screen"), QStringLiteral("0"),
                QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                QStringLiteral("-noreset") };
            const QString authority = qEnvironmentVariable("XAUTHORITY");
            if (!authority.isEmpty())
                arguments << QStringLiteral("-auth") << authority;
            m_display.start(QStringLiteral("Xvfb"), arguments);
            const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
            if (m_display.waitForStarted(10000)
                && lmtest::waitFor([&] { return QFileInfo::exists(socket) || m_display.state() == QProcess::NotRunning; }, 20000)
                && m_display.state() == QProcess::Running)
                m_displayName = QStringLiteral(":%1").arg(number);
            else
                m_display.waitForFinished(5000);
        }
        if (m_displayName.isEmpty())
            return false;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kSecondProgram), QStringLiteral("1"));
        environment.insert(QStringLiteral("DISPLAY"), m_displayName);
        environment.insert(QStringLiteral("HOME"), m_home.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_program.setProcessEnvironment(environment);
        m_program.setProcessChannelMode(QProcess::SeparateChannels);
        m_program.setStandardErrorFile(QDir(m_home.path()).filePath(QStringLiteral("second.log")));
        const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
        m_program.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--gtest_filter=%1.%2").arg(QString::fromLatin1(test->test_suite_name()),
                QString::fromLatin1(test->name())) });
        return m_program.waitForStarted(30000);
    }

    // Tells the second program what to do; its reply, or a failure after the limit.
    SecondReply ask(const QString &command, int timeoutMs = 120000)
    {
        m_program.write(command.toUtf8() + '\n');
        QString line;
        const bool answered = lmtest::waitFor(
            [&] {
                while (m_program.canReadLine()) {
                    const QString read = QString::fromUtf8(m_program.readLine()).trimmed();
                    if (read.startsWith(QLatin1String("@@ "))) {
                        line = read.mid(3);
                        return true;
                    }
                }
                return m_program.state() == QProcess::NotRunning;
            },
            timeoutMs);
        if (!answered || line.isEmpty())
            return { false, QStringLiteral("no answer to \"%1\" (see %2)").arg(command, QDir(m_home.path()).filePath("second.log")) };
        const bool ok = line.startsWith(QLatin1String("ok"));
        return { ok, line.mid(ok ? 2 : 4).trimmed() };
    }

private:
    QTemporaryDir m_home;
    QProcess m_display;
    QString m_displayName;
    QProcess m_program;
};

// What the second computer's person does, told on the standard input, answered on the standard output.
void TwoProgramsTest::runSecondProgram()
{
    std::deque<std::string> commands;
    std::mutex mutex;
    std::thread reader([&] {
        std::string line;
        while (std::getline(std::cin, line)) {
            std::lock_guard lock(mutex);
            commands.push_back(line);
            if (line == "quit")
                return;
        }
        std::lock_guard lock(mutex);
        commands.push_back("quit");
    });
    QImage rememberedView;
    const auto answer = [](bool ok, const QString &text = QString()) {
        std::cout << "@@ " << (ok ? "ok " : "fail ") << text.toStdString() << std::endl;
    };
    for (;;) {
        std::string next;
        const bool told = lmtest::waitFor(
            [&] {
                std::lock_guard lock(mutex);
                if (commands.empty())
                    return false;
                next = commands.front();
                commands.pop_front();
                return true;
            },
            24 * 3600 * 1000);
        if (!told)
            break;
        const QStringList words = QString::fromStdString(next).split(QLatin1Char(' '));
        const QString verb = words.value(0);
        const QString rest = words.mid(1).join(QLatin1Char(' '));
        if (verb == QLatin1String("quit"))
            break;
        if (verb == QLatin1String("start"))
            answer(startOnServer(words.value(1), words.value(2)));
        else if (verb == QLatin1String("open"))
            answer(openFromGallery(rest) && documents->activeCaseHasMainPhoto(), QString::number(strokeCount()));
        else if (verb == QLatin1String("reopen"))
            answer(closeOpenCase() && openFromGallery(rest));
        else if (verb == QLatin1String("close"))
            answer(closeOpenCase());
        else if (verb == QLatin1String("card"))
            answer(lmtest::waitFor([&] { return isShown(window, card(rest)); }, 60000), galleryNames().join(QLatin1Char('|')));
        else if (verb == QLatin1String("photoRows")) {
            // The design's photo list shows a row for each of these slots, and for no other.
            const auto shownRows = [&] {
                QStringList tags;
                for (int tag = 0; tag < 8; ++tag) {
                    if (isShown(window, findItem(window, QStringLiteral("designPhoto%1").arg(tag))))
                        tags << QString::number(tag);
                }
                return tags.join(QLatin1Char(','));
            };
            answer(lmtest::waitFor([&] { return shownRows() == rest; }, 60000), shownRows());
        } else if (verb == QLatin1String("strokes"))
            answer(lmtest::waitFor([&] { return strokeCount() == rest.toInt(); }, 90000), QString::number(strokeCount()));
        else if (verb == QLatin1String("draw"))
            answer(drawAndSave(words.value(1).toDouble(), words.value(2).toDouble()), QString::number(strokeCount()));
        else if (verb == QLatin1String("variations"))
            answer(lmtest::waitFor([&] { return variationNames().size() == rest.toInt(); }, 90000),
                variationNames().join(QLatin1Char('|')));
        else if (verb == QLatin1String("photo"))
            answer(lmtest::waitFor(
                       [&] {
                           const int tag = words.value(1).toInt();
                           const CasePhotosModel &photos = *documents->activeCaseFile()->photosModel();
                           return photoDigest(tag) == words.value(2)
                               && photos.data(photos.index(photos.rowOfTag(tag)), CasePhotosModel::IsPhotoSetRole).toBool();
                       },
                       90000),
                photoDigest(words.value(1).toInt()));
        else if (verb == QLatin1String("remember")) {
            rememberedView = viewShot();
            answer(!rememberedView.isNull());
        } else if (verb == QLatin1String("mirrored")) {
            // The view shows the remembered photo turned the other way: clearly nearer its mirror image than
            // to it (not the mirror image itself: the photo keeps its tilt in the view, and the design stays).
            double toMirror = 0;
            double toRemembered = 0;
            const bool shown = lmtest::waitFor(
                [&] {
                    const QImage now = viewShot();
                    toMirror = shotDistance(now, rememberedView.mirrored(true, false));
                    toRemembered = shotDistance(now, rememberedView);
                    return toMirror * 1.5 < toRemembered;
                },
                90000);
            answer(shown,
                QStringLiteral("%1 from the mirror image, %2 from the photo before").arg(toMirror).arg(toRemembered));
        } else if (verb == QLatin1String("scenes"))
            answer(true, sceneIds());
        else if (verb == QLatin1String("gallery"))
            answer(true, galleryNames().join(QLatin1Char('|')));
        else if (verb == QLatin1String("outOfReach"))
            answer(lmtest::waitFor(
                [&] {
                    return program->controller()->serverConnection()->state() == LMServerConnection::State::OutOfReach;
                },
                60000));
        else if (verb == QLatin1String("refused"))
            answer(refusalShown(words.value(1), words.value(2)),
                textOf(window, QStringLiteral("certificateRefusalPresented")));
        else if (verb == QLatin1String("shot"))
            answer(screenshot(rest));
        else
            answer(false, QStringLiteral("unknown command ") + verb);
    }
    reader.join();
}

TEST_F(TwoProgramsTest, DesignOnOneShowsOnTheOtherAndNothingIsLostOffline)
{
    if (qEnvironmentVariableIsSet(kSecondProgram)) {
        runSecondProgram();
        return;
    }
    std::unique_ptr<servertest::BackendForm> form
        = servertest::BackendForm::make(servertest::BackendForm::Kind::ServerOnPostgres);
    if (!form->unavailableReason().isEmpty()) {
        if (qEnvironmentVariableIsSet("CI"))
            FAIL() << form->unavailableReason().toStdString();
        GTEST_SKIP() << form->unavailableReason().toStdString();
    }
    servertest::ServerProcess &server = *form->server();
    SecondComputer second;
    ASSERT_TRUE(second.start());

    // Both sign in to the server, each accepting its certificate once.
    ASSERT_TRUE(startOnServer(server.address(), server.fingerprint()));
    SecondReply reply = second.ask(QStringLiteral("start %1 %2").arg(server.address(), server.fingerprint()));
    ASSERT_TRUE(reply.ok) << reply.text.toStdString();

    // A case with the portrait, made here, opens on the second computer; renamed here, its card there
    // takes the new name without a restart.
    ASSERT_TRUE(photoFolder.isValid() && casePhoto().save(photoFolder.filePath("frontal.jpg"), "JPEG", 92));
    documents->newCase();
    ASSERT_TRUE(documents->hasActiveCase());
    documents->activeCaseFile()->setFirstName(QStringLiteral("Ada"));
    documents->activeCaseFile()->setLastName(QStringLiteral("Astro"));
    documents->syncGalleryMetadata();
    reply = second.ask(QStringLiteral("card Ada Astro"));
    ASSERT_TRUE(reply.ok) << "the new case's card did not reach the second computer: " << reply.text.toStdString();
    documents->activeCaseFile()->setLastName(QStringLiteral("Astronaut"));
    documents->syncGalleryMetadata();
    documents->syncActiveCase();
    reply = second.ask(QStringLiteral("card ") + kPatient);
    EXPECT_TRUE(reply.ok) << "the card there still shows " << reply.text.toStdString();
    ASSERT_TRUE(second.ask(QStringLiteral("shot TwoPrograms_SecondRenamed")).ok);
    documents->importPhotoForActiveCase(RequiredFrontal, photoFolder.filePath("frontal.jpg"));
    ASSERT_TRUE(lmtest::waitFor([&] { return documents->activeCaseHasMainPhoto(); }, 60000));
    ASSERT_TRUE(openDesign());
    ASSERT_TRUE(drawAndSave(0.72, 0.8));
    const int drawnHere = strokeCount();
    reply = second.ask(QStringLiteral("open ") + kPatient);
    ASSERT_TRUE(reply.ok) << reply.text.toStdString();
    reply = second.ask(QStringLiteral("strokes %1").arg(drawnHere));
    EXPECT_TRUE(reply.ok) << "the second computer shows " << reply.text.toStdString() << " outlines";
    ASSERT_TRUE(screenshot(QStringLiteral("TwoPrograms_FirstDrew")));
    ASSERT_TRUE(second.ask(QStringLiteral("shot TwoPrograms_SecondOpened")).ok);
    ASSERT_TRUE(second.ask(QStringLiteral("remember")).ok);

    // Each edits in turn; the other's open design page follows.
    reply = second.ask(QStringLiteral("draw 0.3 0.8"));
    ASSERT_TRUE(reply.ok) << reply.text.toStdString();
    EXPECT_TRUE(lmtest::waitFor([&] { return strokeCount() == drawnHere + 1; }, 90000)) << strokeCount();
    ASSERT_TRUE(drawAndSave(0.5, 0.85));
    reply = second.ask(QStringLiteral("strokes %1").arg(drawnHere + 2));
    EXPECT_TRUE(reply.ok) << reply.text.toStdString();

    // While a photo imported here is still on its way to the server, a design saved there shows here.
    firebase::App *app = firebase::App::GetInstance();
    ASSERT_TRUE(app);
    lmcloud::TestApi::holdTransfers(app, true);
    // A camera's photo, larger than one chunk of the server's transfers: the hold keeps it on its way.
    ASSERT_TRUE(portraitPhoto(QSize(6000, 4000)).save(photoFolder.filePath("profile.jpg"), "JPEG", 95));
    ASSERT_GT(QFileInfo(photoFolder.filePath("profile.jpg")).size(), 2 * 1024 * 1024);
    QSignalSpy profile(documents, &LMCaseDocumentController::photoImportDone);
    documents->importPhotoForActiveCase(Required12OClock, photoFolder.filePath("profile.jpg"));
    ASSERT_TRUE(lmtest::waitFor([&] { return documents->activeCaseFile()->waitingWrites() > 0; }, 60000));
    reply = second.ask(QStringLiteral("draw 0.35 0.75"));
    ASSERT_TRUE(reply.ok) << reply.text.toStdString();
    EXPECT_TRUE(lmtest::waitFor([&] { return strokeCount() == drawnHere + 3; }, 60000))
        << "the design saved there waits for the photo sent here: " << strokeCount() << " outlines";
    EXPECT_GT(documents->activeCaseFile()->waitingWrites(), 0);
    ASSERT_TRUE(screenshot(QStringLiteral("TwoPrograms_FirstFollowsWhileSending")));
    lmcloud::TestApi::holdTransfers(app, false);
    ASSERT_TRUE(lmtest::waitFor([&] { return profile.count() == 1; }, 60000));
    ASSERT_TRUE(lmtest::waitFor([&] { return documents->activeCaseFile()->waitingWrites() == 0; }, 60000));

    // A photo imported here, and the frontal photo replaced here, reach the case open on the second
    // computer without a reopen: the same bytes, its photo list shows the new slot, and its design page
    // shows the design on the new frontal photo (the portrait mirrored).
    ASSERT_TRUE(casePhoto().mirrored(true, false).save(photoFolder.filePath("retracted.jpg"), "JPEG", 92));
    QSignalSpy retracted(documents, &LMCaseDocumentController::photoImportDone);
    documents->importPhotoForActiveCase(RequiredRetracted, photoFolder.filePath("retracted.jpg"));
    ASSERT_TRUE(lmtest::waitFor([&] { return retracted.count() == 1; }, 60000));
    ASSERT_TRUE(documents->activeCaseHasRetractedPhoto());
    ASSERT_TRUE(lmtest::waitFor([&] { return documents->activeCaseFile()->waitingWrites() == 0; }, 60000));
    reply = second.ask(QStringLiteral("photo %1 %2").arg(RequiredRetracted).arg(photoDigest(RequiredRetracted)));
    EXPECT_TRUE(reply.ok) << "the retracted photo did not reach the open case: " << reply.text.toStdString();
    // Opened again there, the case lists every photo in its design's photo list.
    reply = second.ask(QStringLiteral("reopen ") + kPatient);
    ASSERT_TRUE(reply.ok) << reply.text.toStdString();
    reply = second.ask(QStringLiteral("photoRows %1,%2,%3").arg(RequiredFrontal).arg(RequiredRetracted).arg(Required12OClock));
    EXPECT_TRUE(reply.ok) << "the reopened design lists the photos " << reply.text.toStdString();
    ASSERT_TRUE(second.ask(QStringLiteral("shot TwoPrograms_SecondReopened")).ok);
    // A photo imported here while the case is closed there: the open there lists it too.
    ASSERT_TRUE(second.ask(QStringLiteral("close")).ok);
    ASSERT_TRUE(casePhoto().save(photoFolder.filePath("occlusal.jpg"), "JPEG", 92));
    QSignalSpy occlusal(documents, &LMCaseDocumentController::photoImportDone);
    documents->importPhotoForActiveCase(RequiredOcclusal, photoFolder.filePath("occlusal.jpg"));
    ASSERT_TRUE(lmtest::waitFor([&] { return occlusal.count() == 1; }, 60000));
    ASSERT_TRUE(lmtest::waitFor([&] { return documents->activeCaseFile()->waitingWrites() == 0; }, 60000));
    reply = second.ask(QStringLiteral("open ") + kPatient);
    ASSERT_TRUE(reply.ok) << reply.text.toStdString();
    reply = second.ask(QStringLiteral("photoRows %1,%2,%3,%4").arg(RequiredFrontal).arg(RequiredRetracted).arg(RequiredOcclusal).arg(Required12OClock));
    EXPECT_TRUE(reply.ok) << "the design opened there lists the photos " << reply.text.toStdString();
    ASSERT_TRUE(second.ask(QStringLiteral("shot TwoPrograms_SecondOpenedAgain")).ok);
    ASSERT_TRUE(casePhoto().mirrored(true, false).save(photoFolder.filePath("frontal2.jpg"), "JPEG", 92));
    QSignalSpy replaced(documents, &LMCaseDocumentController::photoImportDone);
    documents->importPhotoForActiveCase(RequiredFrontal, photoFolder.filePath("frontal2.jpg"));
    ASSERT_TRUE(lmtest::waitFor([&] { return replaced.count() == 1; }, 60000));
    ASSERT_TRUE(lmtest::waitFor([&] { return documents->activeCaseFile()->waitingWrites() == 0; }, 60000));
    reply = second.ask(QStringLiteral("photo %1 %2").arg(RequiredFrontal).arg(photoDigest(RequiredFrontal)));
    EXPECT_TRUE(reply.ok) << "the replaced frontal photo did not reach the open case: " << reply.text.toStdString();
    reply = second.ask(QStringLiteral("mirrored"));
    EXPECT_TRUE(reply.ok) << "the open design page still shows the old frontal photo: " << reply.text.toStdString();
    ASSERT_TRUE(second.ask(QStringLiteral("shot TwoPrograms_SecondPhotos")).ok);

    // The server goes away: both say so and both edit the same design; once it is back, both sends go
    // and the one that meets the other's is kept as a variation of its own, on both computers.
    server.kill();
    ASSERT_TRUE(lmtest::waitFor(
        [&] { return program->controller()->serverConnection()->state() == LMServerConnection::State::OutOfReach; },
        60000));
    ASSERT_TRUE(second.ask(QStringLiteral("outOfReach")).ok);
    const int variationsBefore = int(variationNames().size());
    ASSERT_TRUE(drawAndSave(0.6, 0.7));
    ASSERT_TRUE(second.ask(QStringLiteral("draw 0.4 0.7")).ok);
    ASSERT_TRUE(screenshot(QStringLiteral("TwoPrograms_FirstOffline")));
    ASSERT_TRUE(server.restart());
    EXPECT_TRUE(lmtest::waitFor([&] { return int(variationNames().size()) == variationsBefore + 1; }, 120000))
        << variationNames().join(", ").toStdString();
    reply = second.ask(QStringLiteral("variations %1").arg(variationsBefore + 1));
    EXPECT_TRUE(reply.ok) << reply.text.toStdString();
    EXPECT_TRUE(lmtest::waitFor([&] { return documents->activeCaseFile()->waitingWrites() == 0; }, 120000));

    // Both galleries and designs are the server's.
    const std::unique_ptr<firebase::App> referee
        = servertest::makeServerApp(server, form->trustFolder(), "referee", servertest::kEmail);
    ASSERT_TRUE(referee);
    const auto read = firebase::firestore::Firestore::GetInstance(referee.get())
                          ->Document("lmx_cases/" + documents->activeCaseFile()->id().toStdString())
                          .Get(firebase::firestore::Source::kServer);
    ASSERT_TRUE(cloudtest::await(read));
    ASSERT_TRUE(read.result() && read.result()->exists());
    QStringList serverScenes;
    for (const FieldValue &entry : read.result()->Get("scenes_meta").array_value())
        serverScenes << QString::fromStdString(entry.map_value().at("scene_id").string_value());
    serverScenes.sort();
    // Every photo imported on either side is listed as set in the server's case.
    QStringList serverPhotos;
    for (const FieldValue &entry : read.result()->Get("photos").array_value()) {
        if (entry.map_value().at("is_set").boolean_value())
            serverPhotos << QString::number(entry.map_value().at("imageTag").integer_value());
    }
    serverPhotos.sort();
    EXPECT_EQ(serverPhotos.join(QLatin1Char(',')).toStdString(),
        QStringLiteral("%1,%2,%3,%4").arg(RequiredFrontal).arg(RequiredRetracted).arg(RequiredOcclusal).arg(Required12OClock).toStdString());
    EXPECT_EQ(sceneIds(), serverScenes.join(QLatin1Char(',')));
    reply = second.ask(QStringLiteral("scenes"));
    EXPECT_EQ(reply.text, serverScenes.join(QLatin1Char(',')));
    reply = second.ask(QStringLiteral("gallery"));
    EXPECT_EQ(reply.text.toStdString(), galleryNames().join(QLatin1Char('|')).toStdString());
    EXPECT_TRUE(galleryNames().contains(kPatient));
    ASSERT_TRUE(screenshot(QStringLiteral("TwoPrograms_FirstBack")));
    ASSERT_TRUE(second.ask(QStringLiteral("shot TwoPrograms_SecondBack")).ok);

    // The server comes back with another certificate (replaced, or someone stands between): both refuse it
    // over their open design, naming both fingerprints and what to do, keep the one confirmed and offer no
    // prompt; a design saved meanwhile waits.
    const QString confirmed = server.fingerprint();
    ASSERT_TRUE(server.restartWithNewCertificate());
    const QString presented = server.fingerprint();
    EXPECT_TRUE(refusalShown(confirmed, presented))
        << textOf(window, QStringLiteral("certificateRefusalPresented")).toStdString() << " / "
        << textOf(window, QStringLiteral("designSyncStateConnection")).toStdString();
    reply = second.ask(QStringLiteral("refused %1 %2").arg(confirmed, presented));
    EXPECT_TRUE(reply.ok) << reply.text.toStdString();
    ASSERT_TRUE(screenshot(QStringLiteral("TwoPrograms_FirstCertificateChanged")));
    ASSERT_TRUE(second.ask(QStringLiteral("shot TwoPrograms_SecondCertificateChanged")).ok);
    const QString key = QStringLiteral("127.0.0.1:%1").arg(server.port());
    EXPECT_EQ(lmcloud::ServerTrust(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                                   + QStringLiteral("/server_trust"))
                  .keptFingerprint(key),
        confirmed);
    ASSERT_TRUE(clickShown(QStringLiteral("certificateRefusalCloseButton")));
    EXPECT_TRUE(lmtest::waitFor(
        [&] { return !isShown(window, findItem(window, QStringLiteral("certificateRefusalAdvice"))); }, 30000));
    ASSERT_TRUE(drawAndSave(0.45, 0.75));
    EXPECT_GT(documents->activeCaseFile()->waitingWrites(), 0);
    EXPECT_EQ(program->controller()->serverConnection()->state(), LMServerConnection::State::CertificateChanged);
    ASSERT_TRUE(screenshot(QStringLiteral("TwoPrograms_FirstRefusedAndWaiting")));
}

} // namespace
