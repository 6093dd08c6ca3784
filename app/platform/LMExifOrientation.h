#pragma once

#include <QString>

// Photo orientations. An orientation step is the number (0..3) of clockwise quarter turns that bring a
// photo upright; an EXIF orientation is the value 1..8 of the EXIF Orientation tag, 0 for none.

// The EXIF orientation of a ".jpg" or ".jpeg" file (any letter case). Files with another suffix are not
// opened. Only an orientation stored as it should be, one SHORT value of 1..8, counts; anything else
// gives 0.
int jpegExifOrientation(const QString &path);

int rotateQuarterTurnClockwise(int step);
int rotateQuarterTurnCounterClockwise(int step);
// 3 → 2, 6 → 1, 8 → 3; the upright and the mirrored orientations → 0.
int quarterTurnsForExifOrientation(int orientation);
