#!/usr/bin/env python3
"""Draws the picture the gallery shows for a case whose thumbnail is not (yet) available.

Writes resources/Gallery/galleryThumbnailPlaceholder.png: a 160 x 120 light grey card with a darker
rounded outline of a face (a circle above the shoulders' arc). The output is committed, so the build never
runs this script. Regenerate after a change with
    python3 scripts/generate-gallery-placeholder.py
It needs only the Python standard library and always produces the same files.
"""

import math
import os

from pngfile import png_bytes

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
OUT = os.path.join(ROOT, "resources", "Gallery", "galleryThumbnailPlaceholder.png")
WIDTH, HEIGHT = 160, 120
GROUND = (226, 228, 232)
INK = (168, 172, 180)


def ink_at(x, y):
    """Whether the pixel centre lies on the head circle or the shoulders' arc (3 pixels wide)."""
    px, py = x + 0.5, y + 0.5
    head = abs(math.hypot(px - 80, py - 48) - 20) <= 1.5
    shoulders = py >= 84 and abs(math.hypot((px - 80) / 1.6, py - 112) - 26) <= 1.5
    return head or shoulders


def png(rows):
    return png_bytes(WIDTH, HEIGHT, rows, alpha=False)


def main():
    rows = bytearray()
    for y in range(HEIGHT):
        rows.append(0)  # PNG filter type 0 for the row
        for x in range(WIDTH):
            rows.extend(INK if ink_at(x, y) else GROUND)
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    with open(OUT, "wb") as out:
        out.write(png(bytes(rows)))


if __name__ == "__main__":
    main()
