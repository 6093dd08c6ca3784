#!/usr/bin/env python3
"""Draws Lumora's built-in smile templates and their preview images.

Writes, below the repository root:
  resources/SmileTemplates/   manifests, template.svg drawings, previews, single-tooth drawings, edit icons
  resources/SmileCurveGuide.svg
  fuzz/corpus/svg_template_parser/template-*.svg   (a few drawings as fuzzing seeds)

The outlines are made here from a handful of shape parameters per tooth; nothing is traced from other
material. The output is committed, so the build never runs this script. Regenerate after a change with
    python3 scripts/generate-smile-templates.py
It needs only the Python standard library and always produces the same files.
"""

import json
import math
import os

from pngfile import png_bytes

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
TEMPLATES = os.path.join(ROOT, "resources", "SmileTemplates")
SEEDS = os.path.join(ROOT, "fuzz", "corpus", "svg_template_parser")

# The boxes of the Classic frontal and lower teeth, as centre and half extents. The engine's default
# tooth rectangles are these very boxes: the on-curve points of each outline span exactly its box.
UPPER_BOXES = {
    "11": (227.505, 81.79, 56.995, 68.64),
    "12": (135.77, 70.985, 38.11, 59.195),
    "13": (70.26, 62.285, 30.46, 61.075),
    "14": (23.585, 64.65, 21.255, 50.62),
    "21": (341.345, 81.79, 56.995, 68.64),
    "22": (433.745, 71.06, 38.905, 60.43),
    "23": (498.36, 62.61, 28.52, 61.02),
    "24": (539.335, 65.28, 24.325, 50.36),
}
LOWER_BOXES = {
    "31": (334.53, 65.3865, 34.4735, 50.7375),
    "32": (400.521, 66.054, 32.4755, 50.738),
    "33": (473.13, 67.7835, 39.9135, 57.4295),
    "34": (537.035, 62.3045, 25.96, 51.9845),
    "35": (577.484, 53.316, 18.465, 43.0),
    "41": (264.81, 65.4645, 34.8015, 50.8215),
    "42": (198.654, 65.465, 32.9605, 50.948),
    "43": (124.649, 67.838, 40.4645, 57.47),
    "44": (62.2415, 61.503, 24.9425, 51.182),
    "45": (21.6985, 53.816, 18.4665, 43.5),
}

# On-curve points along one outline (corners add a few), and the turn that counts as a corner.
SPLINE_POINTS = 28
CORNER_DEGREES = 8.0

STROKE = 'fill="none" stroke="#1d1d1f" stroke-width="1.5" stroke-linejoin="round"'


def fmt(v):
    """A coordinate with at most four decimals and no trailing zeros."""
    text = "%.4f" % round(v, 4)
    text = text.rstrip("0").rstrip(".")
    return "0" if text in ("-0", "") else text


# ---------------------------------------------------------------------------------------------------
# Outlines: a path is a start point and a list of cubic segments (c1, c2, end).


class Outline:
    def __init__(self, start, segments):
        self.start = start
        self.segments = segments

    def mapped(self, fn):
        return Outline(fn(self.start), [tuple(fn(p) for p in seg) for seg in self.segments])

    def translated(self, dx, dy):
        return self.mapped(lambda p: (p[0] + dx, p[1] + dy))

    def on_curve(self):
        return [self.start] + [seg[2] for seg in self.segments]

    def box(self):
        pts = self.on_curve()
        xs = [p[0] for p in pts]
        ys = [p[1] for p in pts]
        return min(xs), min(ys), max(xs), max(ys)

    def absolute_data(self):
        parts = ["M%s,%s" % (fmt(self.start[0]), fmt(self.start[1]))]
        for c1, c2, end in self.segments:
            parts.append("C%s,%s %s,%s %s,%s" % tuple(fmt(v) for v in (*c1, *c2, *end)))
        parts.append("Z")
        return " ".join(parts)

    def relative_data(self):
        # Each step is rounded against the rounded position so that the drawing does not drift.
        cx, cy = round(self.start[0], 4), round(self.start[1], 4)
        parts = ["m%s,%s" % (fmt(cx), fmt(cy))]
        for c1, c2, end in self.segments:
            values = []
            for p in (c1, c2):
                values += [round(p[0], 4) - cx, round(p[1], 4) - cy]
            ex, ey = round(end[0], 4), round(end[1], 4)
            values += [ex - cx, ey - cy]
            parts.append("c%s" % " ".join(fmt(v) for v in values))
            cx, cy = ex, ey
        parts.append("z")
        return " ".join(parts)

    def cubics(self):
        """The segments as (start, c1, c2, end)."""
        starts = [self.start] + [seg[2] for seg in self.segments[:-1]]
        return [(p0,) + tuple(seg) for p0, seg in zip(starts, self.segments)]

    def polygon(self, steps=16):
        pts = [self.start]
        for cubic in self.cubics():
            pts += [cubic_point(cubic, i / steps) for i in range(1, steps + 1)]
        return pts

    def spline_ready(self, points=SPLINE_POINTS):
        """The same drawing with its segments split so that about `points` on-curve points lie
        evenly along it, and one more on each side of every corner.

        The engine keeps only the on-curve points of a template and draws the outline as the
        uniform Catmull-Rom spline through them; with a handful of points that spline cuts the
        rounded corners and sags between close points, while through points this close it stays on
        the drawn curve. The split leaves the drawing itself unchanged. Where the control points lie
        inside the box of the on-curve points, as in the frontal teeth, every new point does too and
        the outline keeps its box; a turned outline, as in the occlusal view, now spans the box of
        its whole drawing rather than that of its four original points.
        """
        cubics = self.cubics()
        tables = [arc_length_table(c) for c in cubics]
        spacing = sum(table[-1][1] for table in tables) / points
        # A corner is a join where the curve's direction turns; the spline rounds it off over about
        # the distance to the neighbouring points, so those come close to it there.
        corners = [turn_degrees(cubics[i - 1], cubics[i]) > CORNER_DEGREES for i in range(len(cubics))]
        near = spacing * 0.25
        segments = []
        for i, (cubic, table) in enumerate(zip(cubics, tables)):
            length = table[-1][1]
            pieces = max(1, round(length / spacing))
            cuts = [length * k / pieces for k in range(1, pieces)]
            ends = []
            if corners[i]:
                ends.append(min(near, length / 3))
            if corners[(i + 1) % len(cubics)]:
                ends.append(max(length - near, length * 2 / 3))
            cuts = sorted([c for c in cuts if all(abs(c - e) >= near for e in ends)] + ends)
            rest = cubic
            done = 0.0
            for cut in cuts:
                t = parameter_at(table, cut)
                head, rest = split_cubic(rest, (t - done) / (1.0 - done))
                segments.append(head[1:])
                done = t
            segments.append(rest[1:])
        return Outline(self.start, segments)


def lerp(a, b, t):
    return a + (b - a) * t


def lerp_point(a, b, t):
    return (lerp(a[0], b[0], t), lerp(a[1], b[1], t))


def cubic_point(cubic, t):
    p0, c1, c2, p3 = cubic
    u = 1 - t
    return tuple(u * u * u * p0[k] + 3 * u * u * t * c1[k] + 3 * u * t * t * c2[k] + t * t * t * p3[k] for k in range(2))


def split_cubic(cubic, t):
    """The two halves of a cubic cut at parameter t (de Casteljau)."""
    p0, c1, c2, p3 = cubic
    a, b, c = lerp_point(p0, c1, t), lerp_point(c1, c2, t), lerp_point(c2, p3, t)
    d, e = lerp_point(a, b, t), lerp_point(b, c, t)
    f = lerp_point(d, e, t)
    return (p0, a, d, f), (f, e, c, p3)


def arc_length_table(cubic, steps=256):
    """(t, arc length up to t) at even parameter steps."""
    table = [(0.0, 0.0)]
    previous = cubic[0]
    for i in range(1, steps + 1):
        point = cubic_point(cubic, i / steps)
        table.append((i / steps, table[-1][1] + math.dist(previous, point)))
        previous = point
    return table


def parameter_at(table, length):
    """The parameter where the arc length reaches length, by linear interpolation."""
    for (t0, s0), (t1, s1) in zip(table, table[1:]):
        if s1 >= length:
            return t1 if s1 == s0 else lerp(t0, t1, (length - s0) / (s1 - s0))
    return 1.0


def turn_degrees(incoming, outgoing):
    """How far the direction turns where one cubic hands over to the next."""

    def tangent(at, others):
        # Towards the first control point that does not sit on the end point itself.
        other = next((p for p in others if math.dist(at, p) > 1e-9), others[-1])
        return other[0] - at[0], other[1] - at[1]

    ix, iy = tangent(incoming[3], (incoming[2], incoming[1], incoming[0]))
    ox, oy = tangent(outgoing[0], (outgoing[1], outgoing[2], outgoing[3]))
    # The incoming tangent points backwards along the curve.
    return abs(math.degrees(math.atan2(-ix * oy + iy * ox, -ix * ox - iy * oy)))


def frontal_tooth(box, shape, mirrored, incisal_up=False):
    """A tooth seen from the front, drawn in box = (left, top, right, bottom).

    The unit outline has x from distal (0) to mesial (1) for a tooth left of the midline, and y from
    the gum (0) to the biting edge (1). Its on-curve points reach all four sides of the unit box and
    its control points stay inside it, so the drawing keeps within the box too.
    """
    corner = shape["corner"]  # rounding of the incisal corners, a fraction of the width
    neck = shape["neck"]  # how far the cervical curve reaches before it turns down (0..1)
    widest = shape["widest"]  # height of the widest point, a fraction of the height
    zenith = shape.get("zenith", 0.06)  # gum line high point, shifted distally from the middle
    cusp = shape.get("cusp", 0.0)  # depth of a canine or premolar cusp, a fraction of the height
    tip = shape.get("tip", 0.55)  # where the cusp tip sits, from distal
    distal = min(0.48, corner * 1.25)  # the distal corner is the rounder one

    top = (0.5 - zenith, 0.0)
    mesial_side = (1.0, widest)
    distal_side = (0.0, min(0.9, widest + 0.04))
    segments = [
        ((lerp(top[0], 1.0, neck), 0.0), (1.0, widest * (1.0 - neck * 0.6)), mesial_side),
    ]
    if cusp > 0.0:
        # Two gently convex slopes meet at the cusp tip. Each side rounds into its slope: it
        # arrives along the slope's chord, so the shoulder between them has no notch.
        mesial_edge = (1.0 - corner * 0.4, 1.0 - cusp)
        distal_edge = (corner * 0.5, 1.0 - cusp * 1.15)
        tip_point = (tip, 1.0)

        def shoulder(edge, side_x):
            # The side's last control point: back along the edge's slope, most of the way to the side.
            dx, dy = edge[0] - tip_point[0], edge[1] - tip_point[1]
            reach = abs(side_x - edge[0]) * 0.9 / abs(dx)
            return (edge[0] + dx * reach, edge[1] + dy * reach)

        segments += [
            ((1.0, lerp(widest, mesial_edge[1], 0.6)), shoulder(mesial_edge, 1.0), mesial_edge),
            (lerp_point(mesial_edge, tip_point, 0.33),
             (lerp(mesial_edge[0], tip_point[0], 0.7), min(1.0, lerp(mesial_edge[1], 1.0, 0.7) + 0.025)), tip_point),
            ((lerp(tip_point[0], distal_edge[0], 0.3), min(1.0, lerp(1.0, distal_edge[1], 0.3) + 0.025)),
             lerp_point(tip_point, distal_edge, 0.67), distal_edge),
            (shoulder(distal_edge, 0.0), (0.0, lerp(distal_side[1], distal_edge[1], 0.6)), distal_side),
        ]
    else:
        mesial_edge = (1.0 - corner, 1.0)
        distal_edge = (distal, 1.0)
        segments += [
            ((1.0, lerp(widest, 1.0, 0.55)), (lerp(1.0, mesial_edge[0], 0.45), 1.0), mesial_edge),
            ((lerp(mesial_edge[0], distal_edge[0], 0.33), 1.0), (lerp(mesial_edge[0], distal_edge[0], 0.67), 1.0),
             distal_edge),
            ((distal * 0.55, 1.0), (0.0, lerp(distal_side[1], 1.0, 0.55)), distal_side),
        ]
    segments.append(((0.0, distal_side[1] * (1.0 - neck * 0.6)), (lerp(top[0], 0.0, neck), 0.0), top))
    unit = Outline(top, segments)

    left, upper, right, lower = box

    def place(p):
        x = 1.0 - p[0] if mirrored else p[0]
        y = 1.0 - p[1] if incisal_up else p[1]
        return (lerp(left, right, x), lerp(upper, lower, y))

    return unit.mapped(place).spline_ready()


def box_from_centre(centre_x, centre_y, half_w, half_h):
    return (round(centre_x - half_w, 4), round(centre_y - half_h, 4),
            round(centre_x + half_w, 4), round(centre_y + half_h, 4))


def quadrant_is_left(tag):
    # Upper right and lower right of the patient (quadrants 1 and 4) show on the viewer's left.
    return tag[0] in "14"


def tooth_kind(tag):
    return {"1": "central", "2": "lateral", "3": "canine", "4": "premolar", "5": "premolar"}[tag[1]]


# ---------------------------------------------------------------------------------------------------
# Shape families.

CLASSIC_SHAPES = {
    "Oval": {"corner": 0.36, "neck": 0.62, "widest": 0.42},
    "Triangular": {"corner": 0.2, "neck": 0.38, "widest": 0.62, "zenith": 0.08},
    "Rectangular": {"corner": 0.14, "neck": 0.78, "widest": 0.3},
    "Square": {"corner": 0.08, "neck": 0.86, "widest": 0.26, "zenith": 0.04},
}

# Per tooth kind: changes to the family shape.
KIND_ADJUST = {
    "central": {},
    "lateral": {"corner": 1.2},
    "canine": {"cusp": 0.16, "tip": 0.52},
    "premolar": {"cusp": 0.12, "tip": 0.5, "corner": 1.1},
}


def shape_for(family, tag):
    shape = dict(family)
    for key, value in KIND_ADJUST[tooth_kind(tag)].items():
        if key == "corner":
            shape["corner"] = min(0.45, shape["corner"] * value)
        else:
            shape[key] = value
    if tooth_kind(tag) in ("canine", "premolar"):
        shape["corner"] = max(shape["corner"], 0.22)
    return shape


# The Anteriores styles: relative apparent widths and heights by tooth position (1 to 5), height of
# the central incisor to its width, corner rounding and so on.
ANTERIORES = [
    ("F01", {"corner": 0.34, "neck": 0.6, "widest": 0.4, "ratio": 1.22,
             "widths": [1.0, 0.7, 0.5, 0.4, 0.34], "heights": [1.0, 0.8, 0.93, 0.76, 0.7], "lateral_drop": 0.08}),
    ("F02", {"corner": 0.3, "neck": 0.66, "widest": 0.44, "ratio": 1.18,
             "widths": [1.0, 0.72, 0.52, 0.41], "heights": [1.0, 0.84, 0.94, 0.77], "lateral_drop": 0.06}),
    ("F07", {"corner": 0.26, "neck": 0.44, "widest": 0.58, "ratio": 1.26,
             "widths": [1.0, 0.68, 0.5, 0.4], "heights": [1.0, 0.82, 0.92, 0.75], "lateral_drop": 0.07}),
    ("F15", {"corner": 0.42, "neck": 0.58, "widest": 0.38, "ratio": 1.3,
             "widths": [1.0, 0.69, 0.49, 0.39], "heights": [1.0, 0.78, 0.9, 0.74], "lateral_drop": 0.1}),
    ("M05", {"corner": 0.12, "neck": 0.82, "widest": 0.28, "ratio": 1.1,
             "widths": [1.0, 0.74, 0.55, 0.43], "heights": [1.0, 0.9, 0.97, 0.8], "lateral_drop": 0.03}),
    ("M08", {"corner": 0.16, "neck": 0.74, "widest": 0.32, "ratio": 1.3,
             "widths": [1.0, 0.72, 0.53, 0.42], "heights": [1.0, 0.88, 0.95, 0.79], "lateral_drop": 0.02}),
]


def anteriores_layout(style, width, height, margin=6.0):
    """Boxes for the teeth of one Anteriores style, centred in a width x height drawing."""
    widths = style["widths"]
    heights = style["heights"]
    overlap = 0.02
    total_units = 2 * sum(widths) - overlap * (2 * len(widths) - 1)
    unit_by_width = (width - 2 * margin) / total_units
    top_offsets = [0.0, style["lateral_drop"], -0.02, 0.05, 0.07]
    tallest = max(top_offsets[i] + heights[i] for i in range(len(widths)))
    unit_by_height = (height - 2 * margin) / (tallest * style["ratio"])
    unit = min(unit_by_width, unit_by_height)
    central_h = unit * style["ratio"]
    top_base = margin - min(top_offsets[: len(widths)]) * central_h
    midline = width / 2.0
    boxes = {}
    for quadrant, direction in (("1", -1), ("2", 1)):
        edge = midline
        for position, w in enumerate(widths):
            near, far = edge, edge + direction * w * unit
            edge = far - direction * overlap * unit
            top = top_base + top_offsets[position] * central_h
            boxes[quadrant + str(position + 1)] = (min(near, far), top, max(near, far),
                                                   top + heights[position] * central_h)
    return boxes


def order_left_to_right(tags):
    left = sorted([t for t in tags if quadrant_is_left(t)], key=lambda t: -int(t[1]))
    right = sorted([t for t in tags if not quadrant_is_left(t)], key=lambda t: int(t[1]))
    return left + right


# ---------------------------------------------------------------------------------------------------
# SVG writing.


def svg_document(width, height, body, width_attr=None, height_attr=None):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<svg xmlns="http://www.w3.org/2000/svg" width="%s" height="%s" viewBox="0 0 %s %s">\n'
            '%s</svg>\n') % (width_attr or fmt(width), height_attr or fmt(height), fmt(width), fmt(height), body)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    mode = "wb" if isinstance(data, bytes) else "w"
    with open(path, mode) as f:
        f.write(data)


# ---------------------------------------------------------------------------------------------------
# Raster previews: a small scanline filler with 4 x 4 samples per pixel and the non-zero rule.


def coverage(polygons, width, height, ss=4):
    buckets = [[] for _ in range(height)]
    for poly in polygons:
        n = len(poly)
        for i in range(n):
            (x0, y0), (x1, y1) = poly[i], poly[(i + 1) % n]
            if y0 == y1:
                continue
            winding = 1 if y1 > y0 else -1
            lo, hi = min(y0, y1), max(y0, y1)
            for row in range(max(0, int(math.floor(lo))), min(height, int(math.ceil(hi)))):
                buckets[row].append((x0, y0, x1, y1, winding))
    cov = [[0] * width for _ in range(height)]
    full = ss * ss
    for row in range(height):
        edges = buckets[row]
        if not edges:
            continue
        line = cov[row]
        for s in range(ss):
            sy = row + (s + 0.5) / ss
            crossings = []
            for x0, y0, x1, y1, winding in edges:
                if min(y0, y1) <= sy < max(y0, y1):
                    crossings.append((x0 + (sy - y0) * (x1 - x0) / (y1 - y0), winding))
            crossings.sort()
            wind = 0
            start = 0.0
            for x, winding in crossings:
                before = wind
                wind += winding
                if before == 0 and wind != 0:
                    start = x
                elif before != 0 and wind == 0:
                    c0 = max(0, math.ceil(start * ss - 0.5))
                    c1 = min(width * ss, math.ceil(x * ss - 0.5))
                    c = c0
                    while c < c1:
                        pixel = c // ss
                        take = min(c1, (pixel + 1) * ss) - c
                        line[pixel] += take
                        c += take
    return [[min(1.0, v / full) for v in line] for line in cov]


def stroke_polygons(points, half_width, closed=True):
    """Quads around each edge of a polyline, all turning the same way, for a non-zero fill."""
    quads = []
    n = len(points)
    for i in range(n if closed else n - 1):
        (x0, y0), (x1, y1) = points[i], points[(i + 1) % n]
        dx, dy = x1 - x0, y1 - y0
        length = math.hypot(dx, dy)
        if length == 0:
            continue
        # Extended by half the width at both ends so that the joints are covered.
        ux, uy = dx / length * half_width, dy / length * half_width
        nx, ny = -uy, ux
        quads.append([(x0 - ux + nx, y0 - uy + ny), (x1 + ux + nx, y1 + uy + ny),
                      (x1 + ux - nx, y1 + uy - ny), (x0 - ux - nx, y0 - uy - ny)])
    return quads


def signed_area(poly):
    return sum(poly[i][0] * poly[(i + 1) % len(poly)][1] - poly[(i + 1) % len(poly)][0] * poly[i][1]
               for i in range(len(poly))) / 2.0


def oriented(poly):
    return poly if signed_area(poly) >= 0 else list(reversed(poly))


def rgba_png(pixels, width, height):
    rows = b"".join(b"\x00" + bytes(pixels[y]) for y in range(height))
    return png_bytes(width, height, rows, alpha=True)


def blend(dst, color, alpha):
    """Source-over of a straight-alpha colour onto a straight-alpha pixel."""
    r, g, b, a = dst
    sa = alpha * color[3] / 255.0
    da = a / 255.0
    out_a = sa + da * (1 - sa)
    if out_a <= 0:
        return [0, 0, 0, 0]
    mix = [(color[k] * sa + dst[k] * da * (1 - sa)) / out_a for k in range(3)]
    return [int(round(mix[0])), int(round(mix[1])), int(round(mix[2])), int(round(out_a * 255))]


def render(outlines, doc_w, doc_h, out_w, background=None, fill=None, line=None, line_width=1.0, margin=0.0):
    """Draws the outlines scaled to out_w pixels wide. fill may be a colour or a function of the
    outline's relative height (0 at the gum, 1 at the edge)."""
    scale = (out_w - 2 * margin) / doc_w
    out_h = max(1, int(math.ceil(doc_h * scale + 2 * margin)))
    pixels = [[list(background) if background else [0, 0, 0, 0] for _ in range(out_w)] for _ in range(out_h)]

    def to_pixels(poly):
        return [(margin + x * scale, margin + y * scale) for x, y in poly]

    polys = [oriented(to_pixels(o.polygon())) for o in outlines]
    if fill is not None:
        for poly in polys:
            cov = coverage([poly], out_w, out_h)
            ys = [p[1] for p in poly]
            top, bottom = min(ys), max(ys)
            for y in range(out_h):
                colour = fill((y + 0.5 - top) / max(1e-6, bottom - top)) if callable(fill) else fill
                for x in range(out_w):
                    if cov[y][x] > 0:
                        pixels[y][x] = blend(pixels[y][x], colour, cov[y][x])
    if line is not None:
        quads = []
        for poly in polys:
            quads += [oriented(q) for q in stroke_polygons(poly, line_width / 2.0)]
        cov = coverage(quads, out_w, out_h)
        for y in range(out_h):
            for x in range(out_w):
                if cov[y][x] > 0:
                    pixels[y][x] = blend(pixels[y][x], line, cov[y][x])
    return rgba_png([[c for px in row for c in px] for row in pixels], out_w, out_h)


PREVIEW_WIDTH = 160
WHITE = (255, 255, 255, 235)
INK = (45, 45, 48, 255)


def write_preview(folder, name, outlines, doc_w, doc_h, double=False):
    for factor, suffix in ((1, ""), (2, "@2x")) if double else ((1, ""),):
        data = render(outlines, doc_w, doc_h, PREVIEW_WIDTH * factor, fill=WHITE, line=INK, line_width=1.0 * factor,
                      margin=2 * factor)
        write(os.path.join(folder, name + suffix + ".png"), data)


def enamel(t):
    # A warmer cervical third fading to a brighter, slightly bluish edge.
    t = min(1.0, max(0.0, t))
    cervical = (226, 210, 178)
    edge = (246, 245, 240)
    return tuple(int(round(lerp(cervical[k], edge[k], t))) for k in range(3)) + (255,)


def write_simulation_preview(folder, outlines, doc_w, doc_h):
    for factor, suffix in ((1, ""), (2, "@2x")):
        data = render(outlines, doc_w, doc_h, PREVIEW_WIDTH * factor, background=(74, 24, 30, 255), fill=enamel,
                      line=(196, 182, 160, 255), line_width=0.6 * factor, margin=4 * factor)
        write(os.path.join(folder, "simulation_preview" + suffix + ".png"), data)


# ---------------------------------------------------------------------------------------------------
# The collections.


def classic_frontal(name):
    family = CLASSIC_SHAPES[name]
    outlines = {}
    for tag, row in UPPER_BOXES.items():
        outlines[tag] = frontal_tooth(box_from_centre(*row), shape_for(family, tag), mirrored=not quadrant_is_left(tag))
    return outlines


def lower_outlines():
    family = {"corner": 0.12, "neck": 0.55, "widest": 0.4, "zenith": 0.0}
    outlines = {}
    for tag, row in LOWER_BOXES.items():
        shape = dict(family)
        if tooth_kind(tag) == "canine":
            shape.update(cusp=0.14, tip=0.5, corner=0.24)
        elif tooth_kind(tag) == "premolar":
            shape.update(cusp=0.12, tip=0.5, corner=0.26)
        outlines[tag] = frontal_tooth(box_from_centre(*row), shape, mirrored=not quadrant_is_left(tag),
                                      incisal_up=True)
    return outlines


def occlusal_outlines(width, height):
    """Teeth 13 to 23 seen from below, standing along a parabolic arch."""
    mid = width / 2.0
    depth = height * 0.55
    half_span = width * 0.36

    def arch(x):
        return height * 0.16 + depth * ((x - mid) / half_span) ** 2

    # Arc-length positions (from the midline) and sizes: along the arch, across it.
    teeth = {"1": (0.0, 92.0, 60.0), "2": (92.0, 74.0, 54.0), "3": (166.0, 70.0, 70.0)}
    outlines = {}
    for side, quadrant in ((-1, "1"), (1, "2")):
        for position, (offset, along, across) in teeth.items():
            # Walk the arch to the tooth's centre.
            x = mid
            s = 0.0
            target = offset + along / 2.0 + 1.5
            while s < target:
                nx = x + side * 0.25
                s += math.hypot(nx - x, arch(nx) - arch(x))
                x = nx
            cx, cy = x, arch(x)
            slope = (arch(x + 0.5) - arch(x - 0.5))
            angle = math.atan2(slope, 1.0)
            a, b = along / 2.0, across / 2.0
            pointed = position == "3"
            # The labial face (toward +y before turning) is a flat convex curve, the lingual face
            # narrows to the cingulum.
            local = Outline((a, 0.0), [
                ((a, b * 0.7), (a * 0.55, b), (0.0, b)),
                ((-a * 0.55, b), (-a, b * 0.7), (-a, 0.0)),
                ((-a, -b * 0.5), (-a * 0.5, -b * (0.95 if pointed else 0.8)), (0.0, -b)),
                ((a * 0.5, -b * (0.95 if pointed else 0.8)), (a, -b * 0.5), (a, 0.0)),
            ])
            cos_a, sin_a = math.cos(angle), math.sin(angle)
            outlines[quadrant + position] = local.mapped(
                lambda p: (cx + p[0] * cos_a - p[1] * sin_a, cy + p[0] * sin_a + p[1] * cos_a)).spline_ready()
    return outlines


def path_elements(outlines, order, relative=False):
    body = ""
    for tag in order:
        outline = outlines[tag]
        data = outline.relative_data() if relative else outline.absolute_data()
        body += '  <path id="%s" %s d="%s"/>\n' % (tag, STROKE, data)
    return body


def write_classic():
    folder = os.path.join(TEMPLATES, "Classic")
    items = []
    size = (624, 220)
    for name in ("Oval", "Triangular", "Rectangular", "Square"):
        outlines = classic_frontal(name)
        # Oval keeps the order its drawing was made in; the others run across the arch.
        order = (["14", "21", "23", "13", "12", "22", "11", "24"] if name == "Oval"
                 else order_left_to_right(outlines.keys()))
        write(os.path.join(folder, name, "template.svg"),
              svg_document(*size, path_elements(outlines, order, relative=name in ("Triangular", "Square"))))
        write_preview(os.path.join(folder, name), "preview", [outlines[t] for t in order], *size)
        items.append({"name": name, "path": name + "/template.svg", "preview": name + "/preview.png",
                      "view": "frontal", "type": "item"})
        if name == "Oval":
            write_preview(folder, "preview", [outlines[t] for t in order], *size)

    lower = lower_outlines()
    order = order_left_to_right(lower.keys())
    write(os.path.join(folder, "Lower", "template.svg"), svg_document(*size, path_elements(lower, order)))
    write_preview(os.path.join(folder, "Lower"), "preview", [lower[t] for t in order], *size)
    items.append({"name": "Lower", "path": "Lower/template.svg", "preview": "Lower/preview.png",
                  "view": "lower", "type": "item"})

    occlusal_size = (624, 260)
    occlusal = occlusal_outlines(*occlusal_size)
    order = order_left_to_right(occlusal.keys())
    write(os.path.join(folder, "Occlusal", "template.svg"),
          svg_document(*occlusal_size, path_elements(occlusal, order)))
    write_preview(os.path.join(folder, "Occlusal"), "preview", [occlusal[t] for t in order], *occlusal_size)
    items.append({"name": "Occlusal", "path": "Occlusal/template.svg", "preview": "Occlusal/preview.png",
                  "view": "occlusal", "type": "item"})
    write(os.path.join(folder, "manifest.json"), json.dumps(items, indent=4) + "\n")


def anteriores_outlines(style, width, height):
    boxes = anteriores_layout(style, width, height)
    outlines = {}
    for tag, box in boxes.items():
        outlines[tag] = frontal_tooth(box, shape_for(style, tag), mirrored=not quadrant_is_left(tag))
    return outlines


def write_anteriores():
    folder = os.path.join(TEMPLATES, "Anteriores")
    items = []
    single_teeth = {}
    for name, style in ANTERIORES:
        if name == "F01":
            # Drawn as placed groups: each tooth number sits on a group that moves an outline drawn
            # at the origin, and the drawing takes the size of its view box.
            width, height = 688, 148
            outlines = anteriores_outlines(style, width, height)
            order = order_left_to_right(outlines.keys())
            body = ""
            for tag in order:
                left, top, _, _ = outlines[tag].box()
                local = outlines[tag].translated(-left, -top)
                body += ('  <g id="%s" transform="translate(%s %s)">\n    <path %s d="%s"/>\n  </g>\n'
                         % (tag, fmt(left), fmt(top), STROKE, local.absolute_data()))
            text = svg_document(width, height, body, width_attr="100%", height_attr="100%")
        else:
            width, height = 624, 180
            outlines = anteriores_outlines(style, width, height)
            order = order_left_to_right(outlines.keys())
            text = svg_document(width, height, path_elements(outlines, order, relative=name in ("F07", "M08")))
        item = os.path.join(folder, name)
        write(os.path.join(item, "template.svg"), text)
        drawn = [outlines[t] for t in order]
        write_preview(item, "preview", drawn, width, height, double=True)
        write_simulation_preview(item, drawn, width, height)
        if name == "F01":
            write_preview(folder, "preview", drawn, width, height)
        items.append({"name": name, "path": name + "/template.svg", "preview": name + "/preview.png",
                      "view": "frontal", "type": "item"})
        for tag in ("11", "12", "13", "21", "22", "23"):
            single_teeth[(tag, name)] = outlines[tag]
    write(os.path.join(folder, "manifest.json"), json.dumps(items, indent=4) + "\n")
    return single_teeth


def write_single_teeth(single_teeth):
    """One drawing per tooth and shape variant, the outline alone with a small margin; the path's
    id names the variant."""
    folder = os.path.join(TEMPLATES, "SingleTooth")
    margin = 4.0
    for (tag, variant), outline in sorted(single_teeth.items()):
        left, top, right, bottom = outline.box()
        local = outline.translated(margin - left, margin - top)
        width = math.ceil(right - left + 2 * margin)
        height = math.ceil(bottom - top + 2 * margin)
        name = "bds_%s_%s" % (tag, variant)
        body = '  <path id="%s" %s d="%s"/>\n' % (name, STROKE, local.absolute_data())
        write(os.path.join(folder, tag, name + ".svg"), svg_document(width, height, body))
    # One icon per shape variant, drawn from its upper right central incisor.
    for variant, _ in ANTERIORES:
        outline = single_teeth[("11", variant)]
        left, top, right, bottom = outline.box()
        side = max(right - left, bottom - top)
        local = outline.translated((side - (right - left)) / 2 - left, (side - (bottom - top)) / 2 - top)
        for factor, suffix in ((1, ""), (2, "@2x")):
            data = render([local], side, side, 32 * factor, fill=WHITE, line=INK, line_width=1.0 * factor,
                          margin=3 * factor)
            write(os.path.join(folder, "editIcons", variant + suffix + ".png"), data)


def write_top_manifest():
    groups = [{"name": name, "preview": name + "/preview.png", "manifest": name + "/manifest.json", "type": "group"}
              for name in ("Anteriores", "Classic")]
    write(os.path.join(TEMPLATES, "templateManifest.json"), json.dumps(groups, indent=4) + "\n")


def write_curve_guide():
    # The guide's shape: a smile curve through five on-curve points, 288 x 144 pixels. The
    # proportion guide scales it by its half size, so the points themselves matter, not the canvas.
    data = ("M-72,-8.8 C-65.2,-4.3 -58.2,-0.2 -50.9,3.7 C-34.6,10.4 -17.4,8.9 0,8.9 "
            "C17.4,8.9 34.6,10.4 50.9,3.6 C58.2,-0.2 65.2,-4.3 72,-8.9")
    body = '  <path %s d="%s"/>\n' % (STROKE.replace('stroke-linejoin="round"', 'stroke-linecap="round"'), data)
    write(os.path.join(ROOT, "resources", "SmileCurveGuide.svg"), svg_document(288, 144, body))


def write_seeds():
    for source in ("Classic/Oval", "Classic/Lower", "Classic/Occlusal", "Anteriores/F01", "Anteriores/F07"):
        with open(os.path.join(TEMPLATES, source, "template.svg")) as f:
            write(os.path.join(SEEDS, "template-%s.svg" % source.replace("/", "-")), f.read())
    with open(os.path.join(TEMPLATES, "SingleTooth", "13", "bds_13_M05.svg")) as f:
        write(os.path.join(SEEDS, "template-SingleTooth-13.svg"), f.read())
    with open(os.path.join(ROOT, "resources", "SmileCurveGuide.svg")) as f:
        write(os.path.join(SEEDS, "template-SmileCurveGuide.svg"), f.read())


def main():
    write_top_manifest()
    write_classic()
    write_single_teeth(write_anteriores())
    write_curve_guide()
    write_seeds()


if __name__ == "__main__":
    main()
