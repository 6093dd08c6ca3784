// Writes the compact form of dlib's 68-point shape predictor, with dlib's frontal face detector beside it,
// for the back-end's landmark function to load in milliseconds (see backend/FaceShapeModel.h). The build
// runs it on the model Debian installs:
//   lumora-face-shape-model <dlib shape predictor file> <compact file>
#include <dlib/image_processing/frontal_face_detector.h>

#include "backend/FaceShapeModel.h"

#include <QString>

#include <cstdio>
#include <exception>
#include <sstream>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <dlib shape predictor file> <compact file>\n", argv[0]);
        return 2;
    }
    const QString source = QString::fromLocal8Bit(argv[1]);
    const QString target = QString::fromLocal8Bit(argv[2]);
    QString problem;
    std::optional<lmcloud::FaceShapeModel> model = lmcloud::FaceShapeModel::fromDlibFile(source, &problem);
    if (!model) {
        std::fprintf(stderr, "%s\n", qPrintable(problem));
        return 1;
    }
    try {
        std::ostringstream detector;
        dlib::serialize(dlib::get_frontal_face_detector(), detector);
        model->setFaceDetectorBytes(detector.str());
    } catch (const std::exception &error) {
        std::fprintf(stderr, "The face detector cannot be serialized: %s\n", error.what());
        return 1;
    }
    if (!model->writeCompactFile(target, source, &problem)) {
        std::fprintf(stderr, "%s\n", qPrintable(problem));
        return 1;
    }
    return 0;
}
