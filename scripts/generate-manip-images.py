#!/usr/bin/env python3
"""Draws the engine's manipulator button images and the magnifier loupe's lens images.

Writes, below the repository root, each image in single and double density ("@2x"):
  resources/Manip/           button backgrounds (generic, medium, orange; plain and active), the
                             accept button icons (normal, pressed), the tooth fill frame's scale
                             and move handles, and the guides' handles (curve handle, the handles of
                             horizontal and vertical guide lines, the four-way move handle)
  resources/MagnifierLoupe/  the loupe's round mask (opaque inside the lens) and its frame ring

The output is committed, so the build never runs this script. Regenerate after a change with
    python3 scripts/generate-manip-images.py
It needs only the Python standard library and always produces the same files.
"""

import math
import os

from pngfile import png_bytes

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
MANIP = os.path.join(ROOT, "resources", "Manip")
LOUPE = os.path.join(ROOT, "resources", "MagnifierLoupe")

# Samples per pixel along each axis: edges are antialiased by coverage.
SUPERSAMPLING = 4


def rgba_png(pixels, width, height):
    rows = b"".join(b"\x00" + bytes(pixels[y * width * 4:(y + 1) * width * 4]) for y in range(height))
    return png_bytes(width, height, rows, alpha=True)


def draw(size, shade):
    """An RGBA image of size x size pixels; shade(x, y) gives the straight-alpha colour at a point of
    the unit square (0..1 on both axes, y down) or None where the image is transparent."""
    pixels = bytearray(size * size * 4)
    n = SUPERSAMPLING
    for py in range(size):
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(n):
                for sx in range(n):
                    color = shade((px + (sx + 0.5) / n) / size, (py + (sy + 0.5) / n) / size)
                    if color is None:
                        continue
                    a = color[3] / 255.0
                    for k in range(3):
                        acc[k] += color[k] * a
                    acc[3] += a
            i = (py * size + px) * 4
            if acc[3] > 0:
                for k in range(3):
                    pixels[i + k] = int(round(acc[k] / acc[3]))
                pixels[i + 3] = int(round(255 * acc[3] / (n * n)))
    return rgba_png(pixels, size, size)


def disc(fill, rim, rim_width):
    """A disc filling the square with a rim of rim_width (fraction of the radius) in another colour."""
    def shade(x, y):
        r = math.hypot(x - 0.5, y - 0.5) / 0.5
        if r > 0.96:
            return None
        return rim if r > 0.96 - rim_width else fill
    return shade


def segment_distance(p, a, b):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((p[0] - ax) * dx + (p[1] - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(p[0] - (ax + t * dx), p[1] - (ay + t * dy))


def check_mark(color):
    points = [(0.26, 0.52), (0.43, 0.69), (0.75, 0.33)]

    def shade(x, y):
        d = min(segment_distance((x, y), points[i], points[i + 1]) for i in range(len(points) - 1))
        return color if d < 0.06 else None
    return shade


def move_cross(fill, rim, arrow):
    """A disc with a four-way arrow: a plus sign whose arms end in arrow heads."""
    base = disc(fill, rim, 0.12)

    def shade(x, y):
        color = base(x, y)
        if color is None:
            return None
        dx, dy = abs(x - 0.5), abs(y - 0.5)
        along, across = max(dx, dy), min(dx, dy)
        if along < 0.3 and across < 0.045:
            return arrow
        # Arrow heads: triangles from 0.2 to 0.36 out from the centre.
        if 0.2 <= along <= 0.36 and across <= (0.36 - along) * 0.8:
            return arrow
        return color
    return shade


def double_arrow(fill, rim, arrow, vertical):
    """A disc with a two-way arrow along one axis: up and down when vertical, else left and right."""
    base = disc(fill, rim, 0.12)

    def shade(x, y):
        color = base(x, y)
        if color is None:
            return None
        along, across = (abs(y - 0.5), abs(x - 0.5)) if vertical else (abs(x - 0.5), abs(y - 0.5))
        if along < 0.3 and across < 0.045:
            return arrow
        if 0.16 <= along <= 0.36 and across <= (0.36 - along) * 1.1:
            return arrow
        return color
    return shade


def ring(color, edge, inner):
    """The loupe's frame: a ring from the relative radius inner to the edge, darker at both borders."""
    def shade(x, y):
        r = math.hypot(x - 0.5, y - 0.5) / 0.5
        if r > 0.99 or r < inner:
            return None
        if r > 0.97 or r < inner + 0.015:
            return edge
        return color
    return shade


def write(folder, name, size, shade):
    os.makedirs(folder, exist_ok=True)
    for suffix, scale in (("", 1), ("@2x", 2)):
        with open(os.path.join(folder, name + suffix + ".png"), "wb") as f:
            f.write(draw(size * scale, shade))


def main():
    grey = (120, 120, 120, 255)
    buttons = {
        "manipButtonGeneric": (44, (245, 245, 245, 235), (103, 253, 247, 255)),
        "manipButtonMedium": (36, (245, 245, 245, 235), (103, 253, 247, 255)),
        "manipButtonOrange": (44, (255, 149, 0, 240), (255, 190, 92, 255)),
    }
    for name, (size, fill, active) in buttons.items():
        write(MANIP, name, size, disc(fill, grey, 0.08))
        write(MANIP, name + "_active", size, disc(active, grey, 0.08))
    write(MANIP, "acceptButtonNormal", 30, check_mark((40, 40, 40, 255)))
    write(MANIP, "acceptButtonPressed", 30, check_mark((255, 255, 255, 255)))
    frame_orange = (252, 192, 144, 255)
    dark = (90, 60, 30, 255)
    write(MANIP, "mask_scale_cp", 32, disc((255, 255, 255, 255), frame_orange, 0.3))
    write(MANIP, "mask_moveHandle", 32, move_cross((255, 255, 255, 255), frame_orange, dark))

    guide_blue = (48, 140, 230, 255)
    white = (255, 255, 255, 255)
    write(MANIP, "curve_manip", 14, disc(white, guide_blue, 0.3))
    write(MANIP, "Calibration_manip_horizontal", 22, double_arrow(white, guide_blue, guide_blue, True))
    write(MANIP, "Calibration_manip_vertical", 22, double_arrow(white, guide_blue, guide_blue, False))
    write(MANIP, "moveHandle", 22, move_cross(white, guide_blue, guide_blue))

    write(LOUPE, "magnifier_round_mask", 220, disc((255, 255, 255, 255), (255, 255, 255, 255), 0.0))
    write(LOUPE, "magnifier_round_frame", 220, ring((236, 236, 236, 255), (90, 90, 90, 255), 0.93))


if __name__ == "__main__":
    main()
