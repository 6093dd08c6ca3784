/*
 * Records the controller's photo signals as text, and gives photo tests a case to work on, image
 * files and a scripted landmark function. SetUp installs a handler that shares one state object
 * with the test. Each landmark call copies the reply and gate from it, waits if a gate is set,
 * then answers. A test that holds the calls picks the reply first, imports, and then releases
 * them. TearDown releases whatever is still held.
 */
#include "PhotoTestSupport.h"

#include "CloudFutureTestSupport.h"
#include "EventLoopWait.h"

#include "case/LMCaseFile.h"
#include "case/LMLocalFileCaseDataProvider.h"
#include "case/RequiredImageType.h"
#include "cloudclient/TestApi.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QProcess>
#include <QTest>
#include <QUrl>

#include <atomic>

namespace lifecycletest {

namespace {

// SetUp installs the handler under this name and TearDown clears it under the same one.
const char *const photoTestLandmarkFunction = "lmx-detectFaceLandmarks";

using firebase::Variant;

Variant photoTestPoint(int x, int y)
{
    return Variant(std::vector<Variant> { Variant(x), Variant(y) });
}

// Without a face the map has no landmarks key at all. With one, landmarks holds a jawline of the
// points [10, 20] and [30, 40].
Variant photoTestReply(bool hasFace)
{
    std::map<Variant, Variant> reply { { Variant("success"), Variant(true) },
        { Variant("hasFace"), Variant(hasFace) } };
    if (hasFace) {
        reply[Variant("landmarks")] = Variant(std::map<Variant, Variant> {
            { Variant("jawline"), Variant(std::vector<Variant> { photoTestPoint(10, 20), photoTestPoint(30, 40) }) } });
    }
    return Variant(reply);
}

} // namespace

// Each connection has m_receiver as its context, so it ends with this object and no lambda runs on
// a destroyed recorder.
PhotoEvents::PhotoEvents(LMCaseDocumentController *controller)
{
    using C = LMCaseDocumentController;
    QObject::connect(controller, &C::photoImportStarted, &m_receiver,
        [this](const QUrl &url) { m_events.append(QStringLiteral("photoImportStarted:") + url.toString()); });
    QObject::connect(controller, &C::photoImportProgress, &m_receiver, [this](int step, int total) {
        m_events.append(QStringLiteral("photoImportProgress:%1/%2").arg(step).arg(total));
    });
    QObject::connect(controller, &C::photoImportComplete, &m_receiver,
        [this] { m_events.append(QStringLiteral("photoImportComplete")); });
    QObject::connect(controller, &C::photoImportDone, &m_receiver,
        [this](int tag) { m_events.append(QStringLiteral("photoImportDone:%1").arg(tag)); });
    QObject::connect(controller, &C::photoReadFailed, &m_receiver,
        [this](const QString &message) { m_events.append(QStringLiteral("photoReadFailed:") + message); });
    QObject::connect(controller, &C::activeCaseHasMainPhotoChanged, &m_receiver,
        [this] { m_events.append(QStringLiteral("activeCaseHasMainPhotoChanged")); });
    QObject::connect(controller, &C::activeCaseHasRetractedPhotoChanged, &m_receiver,
        [this] { m_events.append(QStringLiteral("activeCaseHasRetractedPhotoChanged")); });
    // The state is read from the controller when the signal arrives, and becomes the event's
    // argument.
    QObject::connect(controller, &C::featureDetectingChanged, &m_receiver, [this, controller] {
        m_events.append(QStringLiteral("featureDetecting:") + (controller->isFeatureDetecting() ? "true" : "false"));
    });
}

// Compares only the start of an event, so "photoReadFailed" is found whatever message follows it;
// count() needs the whole text.
bool PhotoEvents::contains(const QString &prefix) const
{
    for (const QString &event : m_events) {
        if (event.startsWith(prefix))
            return true;
    }
    return false;
}

QString PhotoEvents::failure() const
{
    const QString prefix = QStringLiteral("photoReadFailed:");
    for (const QString &event : m_events) {
        if (event.startsWith(prefix))
            return event.mid(prefix.size());
    }
    return QString();
}

struct PhotoTest::LandmarkState
{
    QMutex mutex; // guards reply and gate: the back-end calls from its own thread
    Reply reply = Reply::NoFace;
    // Null means calls are answered at once.
    std::shared_ptr<QSemaphore> gate;
    QImage lastPhoto; // the photo of the latest call, as it was sent
    // Atomic because landmarkCalls reads it without taking the mutex.
    std::atomic<int> calls { 0 };
};

void PhotoTest::SetUp()
{
    LifecycleTest::SetUp();
    ASSERT_TRUE(files.isValid());
    m_landmarks = std::make_shared<LandmarkState>();
    // The handler captures the shared state and not the fixture, so the state lives as long as the
    // handler does.
    lmcloud::TestApi::setFunctionHandler(
        app.get(), photoTestLandmarkFunction, [state = m_landmarks](const Variant &request, const std::string &) {
            QImage photo;
            if (request.is_map()) {
                const auto data = request.map().find(Variant("imageData"));
                if (data != request.map().end() && data->second.is_string())
                    photo = QImage::fromData(
                        QByteArray::fromBase64(QByteArray::fromStdString(data->second.string_value())));
            }
            std::shared_ptr<QSemaphore> gate;
            Reply reply;
            {
                // The lock ends before the wait below. A call waiting with the mutex held would
                // block releaseLandmarks, which needs that mutex to open the gate.
                QMutexLocker lock(&state->mutex);
                gate = state->gate;
                reply = state->reply;
                state->lastPhoto = photo;
            }
            // Counted before the gate, so a test can see a call that is still held.
            ++state->calls;
            if (gate)
                gate->acquire();
            if (reply == Reply::Failure)
                return lmcloud::TestApi::FunctionReply { Variant(), 13, "The detector stopped." };
            return lmcloud::TestApi::FunctionReply { photoTestReply(reply == Reply::Face), 0, {} };
        });
}

void PhotoTest::TearDown()
{
    // Held calls must be let go first, or the wait for the detection's end would run into its
    // timeout.
    releaseLandmarks();
    waitUntilDetectionEnds();
    LifecycleTest::TearDown();
    lmcloud::TestApi::setFunctionHandler(app.get(), photoTestLandmarkFunction, {});
}

std::shared_ptr<LMCaseFile> PhotoTest::openNewCase()
{
    controller()->newCase();
    settle();
    return controller()->activeCaseFile();
}

// Returns the file's path, or an empty string when saving or exiftool fails. With -n exiftool
// takes the orientation as a plain number, such as 6.
QString PhotoTest::writeJpeg(const QString &name, const QImage &pixels, int exifOrientation)
{
    const QString path = files.filePath(name);
    if (!pixels.save(path, "JPG", 95))
        return QString();
    if (exifOrientation != 0) {
        QProcess exiftool;
        exiftool.start(QStringLiteral("exiftool"),
            { QStringLiteral("-q"), QStringLiteral("-overwrite_original"), QStringLiteral("-n"),
                QStringLiteral("-Orientation=%1").arg(exifOrientation), path });
        if (!exiftool.waitForFinished(60000) || exiftool.exitStatus() != QProcess::NormalExit
            || exiftool.exitCode() != 0)
            return QString();
    }
    return path;
}

QString PhotoTest::writeFile(const QString &name, const QByteArray &bytes)
{
    QFile file(files.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return file.fileName();
}

// For 400 x 300, columns 0 to 199 are red and 200 to 399 blue. An odd width gives blue the extra
// column.
QImage PhotoTest::halvesImage(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QPainter painter(&image);
    painter.fillRect(0, 0, size.width() / 2, size.height(), Qt::red);
    return image;
}

bool PhotoTest::importAndWait(int tag, const QString &path)
{
    // Listens before the import starts, so that no signal is missed.
    PhotoEvents events(controller());
    controller()->importPhotoForActiveCase(tag, path);
    // A successful import counts as ended at the second photoImportComplete; a single
    // photoReadFailed ends the wait too.
    const bool ended = lmtest::waitFor(
        [&] { return events.count(QStringLiteral("photoImportComplete")) >= 2 || events.contains("photoReadFailed"); },
        60000);
    settle();
    return ended && events.contains(QStringLiteral("photoImportDone:%1").arg(tag));
}

std::shared_ptr<LMCaseFile> PhotoTest::storedCase(const QString &caseId)
{
    auto caseFile = std::make_shared<LMCaseFile>(QUuid::fromString(caseId));
    const QFuture<bool> loaded
        = caseFile->loadCase(std::make_shared<LMLocalFileCaseDataProvider>(caseFolder(caseId) + QLatin1Char('/')));
    // A future can finish without a result, so the count is checked before result() is read.
    if (!cloudtest::waitFor(loaded) || loaded.resultCount() == 0 || !loaded.result())
        return nullptr;
    return caseFile;
}

QString PhotoTest::slotPath(int tag) const
{
    const std::shared_ptr<LMCaseFile> open = controller()->activeCaseFile();
    return open ? open->localCasePhotoPath(RequiredImageType(tag)) : QString();
}

// Swaps the last three characters of the photo's path, so "a.jpg" gives "a.exf"; this relies on a
// three-letter extension.
QString PhotoTest::exifPath(int tag) const
{
    const QString photo = slotPath(tag);
    return photo.left(photo.size() - 3) + QStringLiteral("exf");
}

// Applies to calls that arrive from now on; a call already held keeps the reply it copied on
// arrival.
void PhotoTest::answerLandmarksWith(Reply reply)
{
    QMutexLocker lock(&m_landmarks->mutex);
    m_landmarks->reply = reply;
}

// Starts with no permits, so each later call blocks. Release before holding again: a new gate
// replaces the old one, and releaseLandmarks opens only the current gate.
void PhotoTest::holdLandmarks()
{
    QMutexLocker lock(&m_landmarks->mutex);
    m_landmarks->gate = std::make_shared<QSemaphore>(0);
}

void PhotoTest::releaseLandmarks()
{
    // The state is null when SetUp stopped before creating it, since TearDown runs even then.
    if (!m_landmarks)
        return;
    QMutexLocker lock(&m_landmarks->mutex);
    // Each held call takes one permit, so up to 100 calls are freed. They keep their own pointer
    // to the semaphore, which therefore outlives the reset below, and later calls find no gate.
    if (m_landmarks->gate)
        m_landmarks->gate->release(100);
    m_landmarks->gate.reset();
}

// Also true when there is no controller, as nothing can be detecting then.
bool PhotoTest::waitUntilDetectionEnds()
{
    return !controller() || lmtest::waitFor([this] { return !controller()->isFeatureDetecting(); }, 60000);
}

int PhotoTest::landmarkCalls() const
{
    return m_landmarks->calls.load();
}

QImage PhotoTest::lastLandmarkPhoto() const
{
    QMutexLocker lock(&m_landmarks->mutex);
    return m_landmarks->lastPhoto;
}

} // namespace lifecycletest
