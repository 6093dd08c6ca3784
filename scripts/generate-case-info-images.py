#!/usr/bin/env python3
"""Draws the pictures an empty photo slot of a case shows in place of its photo.

Writes resources/CaseInfo/Import_visage.png (frontal smile), Import_jaw.png (retracted),
Import_occlusal.png (occlusal) and Import_12o.png (12 o'clock view): grey line drawings on a transparent
ground, made here from a few circles, arcs and lines. The output is committed, so the build never runs
this script. Regenerate after a change with
    python3 scripts/generate-case-info-images.py
It needs only the Python standard library and always produces the same files.
"""

import math
import os

from pngfile import png_bytes

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
OUT = os.path.join(ROOT, "resources", "CaseInfo")
SIZE = 96
STROKE = 3.0
COLOUR = (138, 143, 153)


def arc(cx, cy, rx, ry, start, end, steps=48):
    """Points of an elliptic arc; angles in degrees, 0 to the right, counter-clockwise, y down."""
    return [
        (cx + rx * math.cos(math.radians(start + (end - start) * i / steps)),
         cy - ry * math.sin(math.radians(start + (end - start) * i / steps)))
        for i in range(steps + 1)
    ]


def segments(polyline):
    return list(zip(polyline, polyline[1:]))


def distance(px, py, a, b):
    (ax, ay), (bx, by) = a, b
    dx, dy = bx - ax, by - ay
    length = dx * dx + dy * dy
    t = 0.0 if length == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def render(lines):
    """Anti-aliased strokes: coverage falls off over one pixel at the stroke's edge."""
    rows = []
    for y in range(SIZE):
        row = bytearray([0])  # PNG filter type 0 for the row
        for x in range(SIZE):
            px, py = x + 0.5, y + 0.5
            near = min(distance(px, py, a, b) for a, b in lines)
            coverage = max(0.0, min(1.0, STROKE / 2 + 0.5 - near))
            row += bytes(COLOUR) + bytes([round(255 * coverage)])
        rows.append(bytes(row))
    return b"".join(rows)


def png(pixels):
    return png_bytes(SIZE, SIZE, pixels, alpha=True)


def visage():
    """A face: head outline, eyes, a smile."""
    lines = segments(arc(48, 48, 30, 38, 0, 360, 96))
    lines += segments(arc(37, 40, 4, 3, 0, 360, 16)) + segments(arc(59, 40, 4, 3, 0, 360, 16))
    lines += segments(arc(48, 54, 14, 12, 200, 340, 32))
    return lines


def jaw():
    """Retracted teeth: an upper and a lower row between the drawn-back lips."""
    lines = segments(arc(48, 48, 40, 26, 0, 360, 96))
    lines += [((12, 48), (84, 48))]
    for x in (24, 36, 48, 60, 72):
        top = 48 - 22 * math.sqrt(max(0.0, 1 - ((x - 48) / 40) ** 2))
        bottom = 48 + 18 * math.sqrt(max(0.0, 1 - ((x - 48) / 40) ** 2))
        lines += [((x, top), (x, 48)), ((x, 48), (x, bottom))]
    return lines


def occlusal():
    """The upper arch seen from below: a horseshoe of teeth."""
    lines = segments(arc(48, 58, 30, 40, 180, 0, 64)) + segments(arc(48, 58, 16, 24, 180, 0, 48))
    for angle in range(0, 181, 30):
        outer = (48 + 30 * math.cos(math.radians(angle)), 58 - 40 * math.sin(math.radians(angle)))
        inner = (48 + 16 * math.cos(math.radians(angle)), 58 - 24 * math.sin(math.radians(angle)))
        lines.append((inner, outer))
    return lines


def twelve_oclock():
    """The view from above the head: a clock face with its hand at twelve over the front teeth."""
    lines = segments(arc(48, 48, 38, 38, 0, 360, 96))
    for hour in range(12):
        angle = math.radians(90 - 30 * hour)
        inner = 31 if hour % 3 else 27
        lines.append(((48 + inner * math.cos(angle), 48 - inner * math.sin(angle)),
                      (48 + 35 * math.cos(angle), 48 - 35 * math.sin(angle))))
    lines.append(((48, 48), (48, 24)))
    lines += segments(arc(48, 66, 16, 10, 180, 360, 32))
    return lines


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, lines in (("Import_visage.png", visage()), ("Import_jaw.png", jaw()),
                        ("Import_occlusal.png", occlusal()), ("Import_12o.png", twelve_oclock())):
        with open(os.path.join(OUT, name), "wb") as out:
            out.write(png(render(lines)))


if __name__ == "__main__":
    main()
