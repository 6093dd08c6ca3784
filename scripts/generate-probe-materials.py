#!/usr/bin/env python3
"""Makes the probe materials the tests use in place of Lumora's built-in shade materials.

Writes, below the repository root, the same files the built-in materials have:
  tests/data/ProbeMaterials/<material>/<shade>/<highlights>/<tooth>.png and <tooth>@2x.png
  tests/data/ProbeMaterials/<material>/material_preview.png and material_preview@2x.png
The test suites carry them as ":/SimulationMaterials/..." (tests/support/CMakeLists.txt), in place of
the images of scripts/generate-simulation-materials.py that the program carries.

Every image is one solid colour that names it, so that a probe pixel of a drawn tooth tells which file
was shown:
  red    the material: LMX-Anteriores 40, KOVA-SS1 120, KOVA-SS7 200
  green  10 + 60 x shade index + 30 for the double-resolution file, the shade index being
         0 NormalShade/NoHighlights, 1 Whitened/NoHighlights, 2 NormalShade/Highlights, 3 Whitened/Highlights
         (the preview has green 250)
  blue   5 x the FDI tooth number (the preview has blue 0)
Tooth images are 48 x 64 pixels, their "@2x" twins 96 x 128; previews 32 x 32 and 64 x 64.

The output is committed, so the build never runs this script. Regenerate after a change with
    python3 scripts/generate-probe-materials.py
It needs only the Python standard library and always produces the same files.
"""

import os
import shutil

from pngfile import png_bytes

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
MATERIALS = os.path.join(ROOT, "tests", "data", "ProbeMaterials")

ANTERIOR_TEETH = [11, 12, 13, 14, 15, 16, 21, 22, 23, 24, 25, 26, 31, 32, 33, 34, 35, 41, 42, 43, 44, 45]
UPPER_FRONT_TEETH = [11, 12, 13, 14, 15, 21, 22, 23, 24, 25]

# Material folder, red channel, teeth with images.
MATERIAL_SETS = [
    ("LMX-Anteriores", 40, ANTERIOR_TEETH),
    ("KOVA-SS1", 120, UPPER_FRONT_TEETH),
    ("KOVA-SS7", 200, UPPER_FRONT_TEETH),
]

SHADES = ["NormalShade/NoHighlights", "Whitened/NoHighlights", "NormalShade/Highlights", "Whitened/Highlights"]

TOOTH_SIZE = (48, 64)
PREVIEW_SIZE = (32, 32)


def solid_png(color, width, height):
    """An opaque 8-bit RGB image of one colour."""
    return png_bytes(width, height, (b"\x00" + bytes(color) * width) * height, alpha=False)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def write_pair(folder, name, color_of, size):
    """The image at single and double resolution; color_of(double) gives the colour."""
    width, height = size
    write(os.path.join(folder, name + ".png"), solid_png(color_of(False), width, height))
    write(os.path.join(folder, name + "@2x.png"), solid_png(color_of(True), 2 * width, 2 * height))


def main():
    # Start from an empty folder, so that a tooth dropped from a set leaves no stale file behind.
    shutil.rmtree(MATERIALS, ignore_errors=True)
    for material, red, teeth in MATERIAL_SETS:
        folder = os.path.join(MATERIALS, material)
        for index, shade in enumerate(SHADES):
            for tooth in teeth:
                write_pair(os.path.join(folder, shade), str(tooth),
                           lambda double, i=index, t=tooth: (red, 10 + 60 * i + (30 if double else 0), 5 * t),
                           TOOTH_SIZE)
        write_pair(folder, "material_preview", lambda double: (red, 250, 0), PREVIEW_SIZE)


if __name__ == "__main__":
    main()
