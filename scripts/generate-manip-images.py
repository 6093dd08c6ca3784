#!/usr/bin/env python3
"""Draws the engine's manipulator button images, its tools' handles and the magnifier loupe's lens images.

Writes, below the repository root, each image in single and double density ("@2x"):
  resources/Manip/           button backgrounds (generic, medium, orange; plain and active), the
                             accept button icons (normal, pressed), the tooth fill frame's scale
                             and move handles, the guides' handles (curve handle, the handles of
                             horizontal and vertical guide lines, the four-way move handle), the
                             transform frame's scale and rotate handles, the proportion caliper's
                             half-disc side handle, the lip mask's control point and the comment pin
  resources/MeasureTool/     the jaws of the scale calibration caliper and of the measuring caliper
                             (left and right), and in add_dimension/ the ruler's end handles (with
                             and without an arrow), the plate of its length and the add-dimension icon
  resources/SimulationTool/  the simulation tool's add-fill and remove-fill controls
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
MEASURE = os.path.join(ROOT, "resources", "MeasureTool")
DIMENSION = os.path.join(MEASURE, "add_dimension")
SIMULATION = os.path.join(ROOT, "resources", "SimulationTool")

# Samples per pixel along each axis: edges are antialiased by coverage.
SUPERSAMPLING = 4


def rgba_png(pixels, width, height):
    rows = b"".join(b"\x00" + bytes(pixels[y * width * 4:(y + 1) * width * 4]) for y in range(height))
    return png_bytes(width, height, rows, alpha=True)


def draw(size, shade):
    """An RGBA image of size x size pixels; shade(x, y) gives the straight-alpha colour at a point of
    the unit square (0..1 on both axes, y down) or None where the image is transparent."""
    return draw_rect(size, size, shade)


def draw_rect(width, height, shade):
    """An RGBA image of width x height pixels; shade(x, y) gives the straight-alpha colour at a point,
    both coordinates measured in image heights (y from 0 to 1 down, x from 0 to width / height)."""
    size = height
    pixels = bytearray(width * height * 4)
    n = SUPERSAMPLING
    for py in range(height):
        for px in range(width):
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
            i = (py * width + px) * 4
            if acc[3] > 0:
                for k in range(3):
                    pixels[i + k] = int(round(acc[k] / acc[3]))
                pixels[i + 3] = int(round(255 * acc[3] / (n * n)))
    return rgba_png(pixels, width, height)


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


def circular_arrow(fill, rim, arrow):
    """A disc with an arrow running three quarters round its centre, its head at the end."""
    base = disc(fill, rim, 0.12)
    start, end = math.radians(-60), math.radians(210)
    head = (0.5 + 0.24 * math.cos(end), 0.5 - 0.24 * math.sin(end))
    tangent = (math.sin(end), math.cos(end))  # the direction the arc runs at its end, y down

    def shade(x, y):
        color = base(x, y)
        if color is None:
            return None
        dx, dy = x - 0.5, 0.5 - y
        angle = math.atan2(dy, dx)
        if angle < start:
            angle += 2 * math.pi
        if start <= angle <= end and abs(math.hypot(dx, dy) - 0.24) < 0.045:
            return arrow
        # The head: a triangle ahead of the arc's end, pointing along it.
        ax, ay = x - head[0], y - head[1]
        along = ax * tangent[0] + ay * tangent[1]
        across = abs(-ax * tangent[1] + ay * tangent[0])
        if -0.02 <= along <= 0.16 and across <= (0.16 - along) * 0.75:
            return arrow
        return color
    return shade


def half_disc(fill, rim, rim_width):
    """The right half of a disc, its straight edge on the vertical through the centre, with a rim."""
    base = disc(fill, rim, rim_width)

    def shade(x, y):
        if x < 0.5:
            return None
        if x < 0.5 + 0.96 * rim_width * 0.5 and base(x, y) is not None:
            return rim
        return base(x, y)
    return shade


def rounded_square(fill, rim, rim_width, radius):
    """A square with rounded corners filling the image, with a rim."""
    def distance(x, y):
        # Distance inside the shape's edge, in image heights (negative outside).
        cx, cy = min(max(x, radius), 1 - radius), min(max(y, radius), 1 - radius)
        return radius - math.hypot(x - cx, y - cy)

    def shade(x, y):
        d = distance(x, y)
        if d < 0.02:
            return None
        return rim if d < 0.02 + rim_width else fill
    return shade


def caliper_jaw(width, color, fill, inner_right):
    """A jaw of a caliper: a bar along the inner edge, the whole height, with a round grip beside it.
    The inner edge is the right one when inner_right is set."""
    bar = 0.07
    grip = disc(fill, color, 0.22)

    def shade(x, y):
        inner = width - x if inner_right else x
        if inner <= bar:
            return color
        # The grip: a disc of diameter `width - bar` centred beside the bar, in the upper part.
        d = width - bar
        gx = (inner - bar) / d
        gy = (y - 0.08) / d
        if 0 <= gx <= 1 and 0 <= gy <= 1:
            return grip(gx, gy)
        # A band joining the grip to the bar.
        if 0.08 + 0.42 * d <= y <= 0.08 + 0.58 * d and inner <= bar + 0.5 * d:
            return color
        return None
    return shade


def dimension_handle(width, color, outline, with_arrow):
    """A ruler's end handle, drawn from the end point (its left edge) inwards along the ruler: a bar
    across the end and, with_arrow, an arrow head pointing out at it, with a short shaft that meets the
    ruler's line. Every part has a darker outline, so that it shows on light and dark photos."""
    def inside(x, y, grow):
        dy = abs(y - 0.5)
        if -grow <= x <= 0.08 + grow and dy <= 0.42 + grow:
            return True
        if with_arrow and 0.1 - grow <= x <= 0.58 + grow and dy <= (x - 0.1) * 0.6 + grow:
            return True
        return 0.0 <= x <= width and dy <= 0.04 + grow

    def shade(x, y):
        if inside(x, y, 0.0):
            return color
        if inside(x, y, 0.05):
            return outline
        return None
    return shade


def label_plate(width, fill, rim):
    """The plate under a ruler's length: a rounded rectangle with a rim."""
    radius = 0.35
    rim_width = 0.08

    def distance(x, y):
        # How far inside the rounded rectangle the point lies (negative outside).
        qx = min(x, width - x)
        qy = min(y, 1.0 - y)
        if qx < radius and qy < radius:
            return radius - math.hypot(radius - qx, radius - qy)
        return min(qx, qy)

    def shade(x, y):
        d = distance(x, y)
        if d < 0.02:
            return None
        return rim if d < 0.02 + rim_width else fill
    return shade


def comment_pin(width, fill, rim):
    """A comment pin: its tip at the top centre, a round head below it that carries the number."""
    cx, cy, r = width / 2, 0.65, 0.325
    rim_width = 0.05

    def inside_tip(x, y, grow):
        # A triangle from the tip down to the head's widest part.
        if y < -grow or y > cy:
            return False
        return abs(x - cx) <= (0.85 * r) * (y / cy) + grow

    def shade(x, y):
        d = math.hypot(x - cx, y - cy)
        if d <= r - rim_width or inside_tip(x, y, -rim_width):
            return fill
        if d <= r or inside_tip(x, y, 0.0):
            return rim
        return None
    return shade


def plus_sign(color, arm, thickness, underline=False):
    """A plus sign in the middle of the square; with underline, a ruler with ticks below it."""
    def shade(x, y):
        dx, dy = abs(x - 0.5), abs(y - 0.42 if underline else y - 0.5)
        if (dx <= arm and dy <= thickness) or (dy <= arm and dx <= thickness):
            return color
        if underline and 0.2 <= x <= 0.8 and 0.8 <= y <= 0.84:
            return color
        if underline and 0.2 <= x <= 0.8 and 0.72 <= y <= 0.84 and (x - 0.2) % 0.15 < 0.03:
            return color
        return None
    return shade


def sign_disc(fill, rim, sign, plus):
    """A disc with a plus or a minus sign."""
    base = disc(fill, rim, 0.15)

    def shade(x, y):
        color = base(x, y)
        if color is None:
            return None
        dx, dy = abs(x - 0.5), abs(y - 0.5)
        if (dx <= 0.24 and dy <= 0.05) or (plus and dy <= 0.24 and dx <= 0.05):
            return sign
        return color
    return shade


def write(folder, name, size, shade):
    write_rect(folder, name, size, size, shade)


def write_rect(folder, name, width, height, shade):
    os.makedirs(folder, exist_ok=True)
    for suffix, scale in (("", 1), ("@2x", 2)):
        with open(os.path.join(folder, name + suffix + ".png"), "wb") as f:
            f.write(draw_rect(width * scale, height * scale, shade))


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

    write(MANIP, "rotateHandle", 22, circular_arrow(white, guide_blue, guide_blue))
    write(MANIP, "ratio_handle", 22, half_disc(white, guide_blue, 0.25))
    write(MANIP, "scale_cp", 16, rounded_square(white, guide_blue, 0.16, 0.2))
    write(MANIP, "mask_control", 16, disc(white, frame_orange, 0.35))

    measure_yellow = (255, 176, 0, 255)
    for name, color in (("Scale", guide_blue), ("Ruler", measure_yellow)):
        width, height = (48, 94) if name == "Scale" else (43, 90)
        ratio = width / height
        write_rect(MEASURE, name + "_manip_left", width, height, caliper_jaw(ratio, color, white, True))
        write_rect(MEASURE, name + "_manip", width, height, caliper_jaw(ratio, color, white, False))
    measure_outline = (40, 28, 0, 200)
    write_rect(DIMENSION, "arrow_right_handle", 44, 30,
               dimension_handle(44 / 30, measure_yellow, measure_outline, True))
    write_rect(DIMENSION, "arrow_right_handle_no_arrow", 12, 30,
               dimension_handle(12 / 30, measure_yellow, measure_outline, False))
    write_rect(DIMENSION, "arrow_circle", 60, 28, label_plate(60 / 28, (255, 255, 255, 235), measure_yellow))
    write_rect(MANIP, "commentPin", 28, 40, comment_pin(28 / 40, (230, 120, 20, 255), white))
    write(DIMENSION, "Add_measure", 36, plus_sign((50, 50, 50, 255), 0.2, 0.045, underline=True))

    write(SIMULATION, "Add_fill_control", 32, sign_disc(white, (60, 170, 90, 255), (60, 170, 90, 255), True))
    write(SIMULATION, "Remove_fill_control", 32, sign_disc(white, (215, 70, 60, 255), (215, 70, 60, 255), False))

    write(LOUPE, "magnifier_round_mask", 220, disc((255, 255, 255, 255), (255, 255, 255, 255), 0.0))
    write(LOUPE, "magnifier_round_frame", 220, ring((236, 236, 236, 255), (90, 90, 90, 255), 0.93))


if __name__ == "__main__":
    main()
