#pragma once

#include "backend/LocalBackend.h"
#include "protocol/TaskThread.h"

#include <QJsonValue>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace lmcloud {

// The embedded back-end's "lmx-detectFaceLandmarks": finds the face on the JPEG image of a request
// ({"imageData": Base64 text}) with dlib's frontal face detector, places the 68 points of the face
// markup on it with the 68-point shape predictor, and answers
//   {"success": true, "hasFace": true, "boundingBox": {"left", "top", "right", "bottom"},
//    "landmarks": {"jawline": [[x, y], ...], "left_eyebrow": ..., ..., "mouth_inner": ...}, "message"}
// in pixels of the image sent (right and bottom are edges; the box holds the detector's box and every
// point), or {"success": true, "hasFace": false, "message"} when there is no face. With several faces
// the one the detector is most confident of counts. The image is searched at the size it was sent:
// the smallest face found is about 80 pixels wide.
//
// Refusals are function errors with a message: no or undecodable image data (kInvalidArgument), a
// model file that is missing (kFailedPrecondition) or cannot be read (kInternal).
//
// The model is dlib's file at the model path, read in the compact form the build makes of it
// (FaceShapeModel) when that form is there and was made from that file: it loads in tens of
// milliseconds where dlib's file takes seconds, and holds about 3 MiB where dlib's form of the model
// holds 70 (the leaves stay in the file). The points are dlib's either way.
//
// Threads: requests queue on the detector's own thread, one at a time, and are answered there. The
// model loads there on the first request that needs it; a load that failed is tried again by the next
// request. The model (about 3 MiB from the compact file, 65 MiB from dlib's) is let go once no request came for the
// idle limit, counted from the last request; the next request loads it again. Destroying the detector answers the
// requests still queued with kUnavailable; a detection under way ends first.
class FaceLandmarkDetector
{
public:
    // A one-shot timer: calls `fire` once, from any thread, no earlier than `delay` from now, and only
    // while the detector exists. Without one the detector times the release on its own thread.
    using IdleTimer = std::function<void(std::chrono::milliseconds delay, std::function<void()> fire)>;
    // Long enough that the photos of one face set-up share one load. From the compact file a load takes
    // tens of milliseconds and the model holds about 3 MiB, so the hold costs little; from dlib's file
    // (no compact one) a load takes seconds and the model holds 65 MiB, which the limit lets go.
    static constexpr std::chrono::milliseconds kModelIdleLimit = std::chrono::minutes(3);

    // An empty model path is the default; so is the compact path unless given.
    explicit FaceLandmarkDetector(const QString &modelPath, std::chrono::milliseconds modelIdleLimit = kModelIdleLimit,
        IdleTimer idleTimer = {}, const QString &compactModelPath = defaultCompactModelPath());
    ~FaceLandmarkDetector();
    FaceLandmarkDetector(const FaceLandmarkDetector &) = delete;
    FaceLandmarkDetector &operator=(const FaceLandmarkDetector &) = delete;

    // Where Debian's libdlib-data installs the 68-point model; the back-end's default.
    static QString defaultModelPath();
    // Where the build writes the compact form of the default model.
    static QString defaultCompactModelPath();

    void detect(const QJsonValue &data, std::function<void(LocalBackend::CallReply)> done);
    bool isCurrentThread() const { return m_thread.isCurrentThread(); }
    // How often the model was read from its file so far, and whether it is held now (from any thread).
    int modelLoads() const;
    bool modelHeld() const;
    // Whether the model held now was read from the compact file.
    bool modelHeldCompact() const;

private:
    void armModelRelease(std::uint64_t request);

    struct State;
    std::shared_ptr<State> m_state; // shared with the queued requests
    std::chrono::milliseconds m_idleLimit;
    IdleTimer m_idleTimer;
    TaskThread m_thread;
};

} // namespace lmcloud
