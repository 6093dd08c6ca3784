#pragma once

// Photos as a person brings them to the face set-up, made at test time: the public-domain portrait (or,
// for a photo without a face, skimage's coffee cup) in a frame of a camera's size, turned, off the middle,
// mirrored, grey or dark, stored with an EXIF orientation.

#include "PortraitPhotos.h"

#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QSize>
#include <QString>

#include <ostream>

namespace facephotos {

// A photo as a person brings it: the portrait (or, without a face, skimage's coffee cup) drawn into a
// frame of the shown size, its side a share of the frame's height, its middle at a share of the frame,
// turned by degrees clockwise; then mirrored, made grey or darker, and stored for an EXIF orientation.
struct Photo
{
    const char *name;
    QSize shown;
    double side;
    QPointF middle;
    double turn;
    bool mirrored = false;
    bool grey = false;
    double light = 1.0;
    quint16 orientation = 1;
    bool face = true;
    // The face is there but too small and low to be set up from its landmarks: its contours are placed by
    // hand.
    bool placedByHand = false;
};

inline void PrintTo(const Photo &photo, std::ostream *out)
{
    *out << photo.name;
}

inline const QString coffee = QStringLiteral("/usr/lib/python3/dist-packages/skimage/data/coffee.png");

inline QImage shownPhoto(const Photo &photo)
{
    const QImage source(photo.face ? portraits::kAstronaut : coffee);
    if (source.isNull())
        return {};
    QImage frame(photo.shown, QImage::Format_RGB32);
    frame.fill(QColor(96, 104, 112));
    {
        QPainter painter(&frame);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const double side = photo.side * photo.shown.height();
        painter.translate(photo.middle.x() * photo.shown.width(), photo.middle.y() * photo.shown.height());
        painter.rotate(photo.turn);
        painter.drawImage(QRectF(-side / 2, -side / 2, side, side), source);
    }
    if (photo.mirrored)
        frame = frame.mirrored(true, false);
    if (photo.grey)
        frame = frame.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_RGB32);
    if (photo.light != 1.0) {
        for (int y = 0; y < frame.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(frame.scanLine(y));
            for (int x = 0; x < frame.width(); ++x) {
                const QRgb p = line[x];
                line[x] = qRgb(int(qRed(p) * photo.light), int(qGreen(p) * photo.light), int(qBlue(p) * photo.light));
            }
        }
    }
    return frame;
}

} // namespace facephotos
