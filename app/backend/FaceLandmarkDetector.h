#pragma once

#include "backend/LocalBackend.h"
#include "protocol/TaskThread.h"

#include <QJsonValue>
#include <QString>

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
// Threads: requests queue on the detector's own thread, one at a time, and are answered there. The
// model loads there on the first request that needs it, once; a load that failed is tried again by
// the next request. Destroying the detector answers the requests still queued with kUnavailable; a
// detection under way ends first.
class FaceLandmarkDetector
{
public:
    explicit FaceLandmarkDetector(const QString &modelPath);
    ~FaceLandmarkDetector();
    FaceLandmarkDetector(const FaceLandmarkDetector &) = delete;
    FaceLandmarkDetector &operator=(const FaceLandmarkDetector &) = delete;

    // Where Debian's libdlib-data installs the 68-point model; the back-end's default.
    static QString defaultModelPath();

    void detect(const QJsonValue &data, std::function<void(LocalBackend::CallReply)> done);
    bool isCurrentThread() const { return m_thread.isCurrentThread(); }

private:
    struct State;
    std::shared_ptr<State> m_state; // shared with the queued requests
    TaskThread m_thread;
};

} // namespace lmcloud
