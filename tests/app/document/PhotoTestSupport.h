#pragma once

#include "LifecycleTestSupport.h"

#include <QImage>
#include <QObject>
#include <QSemaphore>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>

class LMCaseFile;

namespace lifecycletest {

// The signals of a photo change and of the landmark detection, in the order they came: the signal's name
// and after ":" its arguments ("photoImportProgress:2/4", "photoImportDone:0", "featureDetecting:true").
class PhotoEvents
{
public:
    explicit PhotoEvents(LMCaseDocumentController *controller);
    QStringList all() const { return m_events; }
    int count(const QString &event) const { return int(m_events.count(event)); }
    bool contains(const QString &prefix) const;
    // The text of the first photoReadFailed; empty when none came.
    QString failure() const;
    void clear() { m_events.clear(); }

private:
    QObject m_receiver;
    QStringList m_events;
};

// A new user case open in the document controller, as the case details page finds it, and photo files
// made in the test. The back-end's landmark function answers with the reply the test sets, once the test
// lets it (holdLandmarks / releaseLandmarks), or at once.
class PhotoTest : public LifecycleTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes a new case the open one; null when that failed.
    std::shared_ptr<LMCaseFile> openNewCase();

    // A JPEG file in the test's folder with the pixels as given and, when orientation is not 0, an EXIF
    // block written by exiftool with that orientation.
    QString writeJpeg(const QString &name, const QImage &pixels, int exifOrientation = 0);
    // A file of the bytes given.
    QString writeFile(const QString &name, const QByteArray &bytes);
    // Two halves: the left one red, the right one blue.
    static QImage halvesImage(const QSize &size);

    // Imports and waits until the import ended (done, or refused) and the case's saves ran; true when
    // photoImportDone came.
    bool importAndWait(int tag, const QString &path);

    // The case as the case folder holds it now, read through a provider of its own.
    std::shared_ptr<LMCaseFile> storedCase(const QString &caseId);
    // The photo file of the open case's slot, and the EXIF side file beside it.
    QString slotPath(int tag) const;
    QString exifPath(int tag) const;

    // Landmark replies: a face with a jaw line of two points, no face, or a refusal of the function.
    enum class Reply { Face, NoFace, Failure };
    void answerLandmarksWith(Reply reply);
    // Landmark calls wait in the back-end until releaseLandmarks.
    void holdLandmarks();
    void releaseLandmarks();
    // Waits until the controller is no longer detecting.
    bool waitUntilDetectionEnds();
    int landmarkCalls() const;
    // The photo the latest landmark call sent, decoded; null before the first.
    QImage lastLandmarkPhoto() const;

    QTemporaryDir files;

private:
    struct LandmarkState;
    std::shared_ptr<LandmarkState> m_landmarks;
};

} // namespace lifecycletest
