#!/usr/bin/env python3
"""Makes Lumora's built-in shade materials for the tooth simulation.

Writes, below the repository root:
  resources/SimulationMaterials/<material>/<shade>/<highlights>/<tooth>.png and <tooth>@2x.png
  resources/SimulationMaterials/<material>/material_preview.png and material_preview@2x.png

Each tooth image is the labial face of one tooth as a frontal photo shows it, filling the whole image: the
tooth outline clips it. A new fill shows the image at its single-resolution size in the units of the
tooth's initial outline (a template tooth's outline in the template's own units), scaled as the outline
has grown since; fitting the fill to its outline later stretches the image over the outline's box with a
margin of MARGIN units on every side. So the face is drawn inside that margin (the margin continues its
edges), and each image is the size of the templates' outline of its tooth plus the margins. Upper teeth have their cervical end at the top of the image and their incisal edge at
the bottom; lower teeth the other way round. Patient's right (quadrants 1 and 4) is the image's left.

A face has a warm, saturated cervical third, an ivory body and a greyer, slightly bluish, translucent
incisal third with a thin brighter edge; incisors show faint mamelons and labial grooves near the edge.
It darkens towards its mesial and distal sides (more on the distal side, which turns away from the camera);
canines and premolars are more saturated than incisors, molars duller. "Highlights" adds a soft vertical
reflection band and a small bright spot; "Whitened" draws the same face in a lighter, less saturated
palette, so that mixing the two (the whitening control) changes only the shade.

The three materials differ in shade: LMX-Anteriores a natural medium shade (about A2), KOVA-SS1 a light
one (about B1, a bleach shade), KOVA-SS7 a darker, warmer one (about A3.5). The preview shows the two upper
central incisors on a neutral background, in the material's default look (normal and whitened shades mixed
evenly, with highlights).

There is no noise: the images are smooth, which keeps the PNG files small (every row is stored with the
PNG filter that suits it best).

The output is committed, so the build never runs this script. Regenerate after a change with
    python3 scripts/generate-simulation-materials.py
It needs only the Python standard library (and scripts/pngfile.py) and always produces the same files.
"""

import math
import os
import shutil

from pngfile import filtered_scanlines, png_bytes

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
MATERIALS = os.path.join(ROOT, "resources", "SimulationMaterials")

ANTERIOR_TEETH = [11, 12, 13, 14, 15, 16, 21, 22, 23, 24, 25, 26, 31, 32, 33, 34, 35, 41, 42, 43, 44, 45]
UPPER_FRONT_TEETH = [11, 12, 13, 14, 15, 21, 22, 23, 24, 25]

# Units, at single resolution, by which the simulation lets the image reach past the outline's box.
MARGIN = 6

# The shade of a material: colours (sRGB, 0-255) of the cervical third, the body, the translucent incisal
# third and the bright incisal edge.
A2 = {"cervical": (216, 176, 120), "body": (234, 216, 182), "incisal": (170, 174, 180), "edge": (238, 234, 224)}
B1 = {"cervical": (232, 214, 176), "body": (244, 238, 222), "incisal": (192, 198, 206), "edge": (248, 248, 244)}
A35 = {"cervical": (198, 146, 86), "body": (222, 192, 146), "incisal": (160, 158, 154), "edge": (230, 220, 202)}

# Material folder, its shade, teeth with images.
MATERIAL_SETS = [
    ("LMX-Anteriores", A2, ANTERIOR_TEETH),
    ("KOVA-SS1", B1, UPPER_FRONT_TEETH),
    ("KOVA-SS7", A35, UPPER_FRONT_TEETH),
]

# What bleaching does to a shade: every colour moves this far towards the bleach white, and keeps only this
# part of its saturation.
BLEACH_WHITE = (248, 246, 240)
BLEACH_AMOUNT = 0.55
BLEACH_SATURATION = 0.55

SHADES = [
    ("NormalShade/NoHighlights", False, False),
    ("Whitened/NoHighlights", True, False),
    ("NormalShade/Highlights", False, True),
    ("Whitened/Highlights", True, True),
]


class Kind:
    """The look of one kind of tooth."""

    def __init__(self, size, incisal, mamelons, grooves, saturation, value, mesial, distal, band, cervical=0.36):
        self.size = size  # single-resolution width and height
        self.incisal = incisal  # the share of the height that is translucent
        self.mamelons = mamelons  # how strongly the mamelons show in the incisal third
        self.grooves = grooves  # depth of the two labial grooves
        self.saturation = saturation  # saturation of the shade, relative to an incisor's
        self.value = value  # lightness of the shade, relative to an incisor's
        self.mesial = mesial  # darkening towards the mesial side
        self.distal = distal  # darkening towards the distal side
        self.band = band  # strength of the reflection band
        self.cervical = cervical  # the share of the height that the cervical colour reaches into


# Single-resolution sizes: the smile templates' outlines of each tooth (in their own units, which a
# template tooth keeps as its initial box) and the margin on every side, so that a fill that is not yet
# fitted to its outline already shows the whole face.
UPPER_CENTRAL = Kind((124, 148), 0.30, 1.0, 0.018, 1.00, 1.00, 0.16, 0.22, 1.00)
UPPER_LATERAL = Kind((90, 132), 0.28, 0.8, 0.015, 1.04, 0.985, 0.16, 0.24, 0.90)
UPPER_CANINE = Kind((72, 136), 0.16, 0.0, 0.000, 1.20, 0.965, 0.14, 0.34, 0.85, 0.42)
UPPER_FIRST_PREMOLAR = Kind((56, 120), 0.10, 0.0, 0.000, 1.14, 0.95, 0.16, 0.36, 0.70, 0.42)
UPPER_SECOND_PREMOLAR = Kind((50, 108), 0.10, 0.0, 0.000, 1.14, 0.95, 0.16, 0.36, 0.70, 0.42)
MOLAR = Kind((72, 104), 0.05, 0.0, 0.000, 0.88, 0.86, 0.22, 0.30, 0.45, 0.40)
LOWER_CENTRAL = Kind((80, 112), 0.24, 0.6, 0.012, 0.96, 0.985, 0.18, 0.22, 0.80)
LOWER_LATERAL = Kind((76, 112), 0.22, 0.5, 0.012, 1.00, 0.98, 0.18, 0.24, 0.80)
LOWER_CANINE = Kind((92, 128), 0.14, 0.0, 0.000, 1.18, 0.96, 0.14, 0.32, 0.80, 0.42)
LOWER_FIRST_PREMOLAR = Kind((64, 116), 0.08, 0.0, 0.000, 1.12, 0.945, 0.16, 0.34, 0.65, 0.42)
LOWER_SECOND_PREMOLAR = Kind((50, 98), 0.08, 0.0, 0.000, 1.12, 0.945, 0.16, 0.34, 0.65, 0.42)

UPPER_KINDS = {1: UPPER_CENTRAL, 2: UPPER_LATERAL, 3: UPPER_CANINE, 4: UPPER_FIRST_PREMOLAR, 5: UPPER_SECOND_PREMOLAR,
               6: MOLAR}
LOWER_KINDS = {1: LOWER_CENTRAL, 2: LOWER_LATERAL, 3: LOWER_CANINE, 4: LOWER_FIRST_PREMOLAR, 5: LOWER_SECOND_PREMOLAR,
               6: MOLAR}

PREVIEW_SIZE = 128
PREVIEW_BACKGROUND_TOP = (66, 68, 71)
PREVIEW_BACKGROUND_BOTTOM = (40, 42, 45)


def clamp01(x):
    return 0.0 if x < 0.0 else 1.0 if x > 1.0 else x


def smoothstep(a, b, x):
    t = clamp01((x - a) / (b - a))
    return t * t * (3.0 - 2.0 * t)


def lerp(a, b, t):
    return a + (b - a) * t


def luma(c):
    return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]


def resaturated(c, saturation, value):
    """The colour with its distance from grey scaled by saturation, then scaled by value (0-1 floats)."""
    y = luma(c)
    return tuple(clamp01((y + (v - y) * saturation) * value) for v in c)


def bleached(c):
    y = luma(c)
    grey = tuple(y + (v - y) * BLEACH_SATURATION for v in c)
    return tuple(lerp(g, w / 255.0, BLEACH_AMOUNT) for g, w in zip(grey, BLEACH_WHITE))


def palette(shade, kind, whitened):
    """The four colours of a shade for one kind of tooth, as 0-1 floats."""
    colours = {}
    for name, rgb in shade.items():
        c = resaturated(tuple(v / 255.0 for v in rgb), kind.saturation, kind.value)
        colours[name] = bleached(c) if whitened else c
    return colours


class Face:
    """The per-pixel weights of one tooth's face at one resolution; the shade is applied later."""

    def __init__(self, tooth, scale):
        quadrant, position = divmod(tooth, 10)
        upper = quadrant in (1, 2)
        kind = (UPPER_KINDS if upper else LOWER_KINDS)[position]
        self.kind = kind
        self.width = kind.size[0] * scale
        self.height = kind.size[1] * scale
        # Patient's right (quadrants 1 and 4) is the image's left: there the distal side is the left one.
        distal_left = quadrant in (1, 4)
        margin_x = MARGIN / kind.size[0]
        margin_y = MARGIN / kind.size[1]
        incisor = position <= 2

        self.pixels = []
        for row in range(self.height):
            y = (row + 0.5) / self.height
            # v: 0 at the cervical end of the face, 1 at its incisal edge, inside the margins.
            v = (y - margin_y) / (1.0 - 2.0 * margin_y)
            if not upper:
                v = 1.0 - v
            line = []
            for col in range(self.width):
                x = (col + 0.5) / self.width
                # u: -1 at the image's left side of the face, 1 at its right side.
                u = ((x - margin_x) / (1.0 - 2.0 * margin_x)) * 2.0 - 1.0
                line.append(self.weights(u, v, distal_left, incisor))
            self.pixels.append(line)

    def weights(self, u, v, distal_left, incisor):
        kind = self.kind
        vc = clamp01(v)
        side = abs(u)
        # Mamelons: three lobes of body colour reaching into the translucent third.
        lobe = 0.5 + 0.5 * math.cos(2.0 * math.pi * u / 0.62) if side < 0.95 else 0.0
        lobe *= kind.mamelons
        start = 1.0 - kind.incisal
        # Past the incisal edge (in the margin, outside the outline) the face keeps the edge's colours.
        translucent = smoothstep(start + 0.08 * lobe, 1.0, vc) ** 1.3 if kind.incisal > 0 else 0.0
        translucent *= 0.72 if incisor else 0.5
        cervical = 1.0 - smoothstep(0.0, kind.cervical, vc)
        cervical = cervical * cervical * (3.0 - 2.0 * cervical) * 0.5 + cervical * 0.5
        edge = 0.0
        if incisor or kind.incisal > 0.1:
            edge = 0.45 * math.exp(-((min(v, 0.985) - 0.985) / 0.014) ** 2)

        # Shading of the convex face: darker towards the sides, the distal one more, and a little towards
        # the cervical end.
        towards_distal = (u < 0) == distal_left
        strength = kind.distal if towards_distal else kind.mesial
        shade = 1.0 - strength * smoothstep(0.30, 1.08, side) ** 1.4
        shade *= 1.0 - 0.07 * (1.0 - smoothstep(-0.04, 0.12, v))
        if kind.grooves:
            for centre in (-0.36, 0.36):
                d = (u - centre) / 0.16
                shade *= 1.0 - kind.grooves * math.exp(-d * d) * smoothstep(0.12, 0.35, vc) * (
                    1.0 - smoothstep(0.75, 0.92, vc))

        # Reflections: a soft vertical band left of the middle and a small spot in its upper part.
        band = math.exp(-((u + 0.16) / 0.13) ** 2) * smoothstep(0.08, 0.28, v) * (1.0 - smoothstep(0.68, 0.9, v))
        band *= 0.20 * kind.band
        spot_v = 0.30 if incisor else 0.36
        spot = math.exp(-(((u + 0.12) / 0.08) ** 2 + ((v - spot_v) / 0.055) ** 2)) * 0.42 * kind.band
        highlight = clamp01(band + spot)
        return (cervical, translucent, edge, shade, highlight)

    def image(self, colours, highlights):
        """RGB rows (lists of 0-1 float triples) of the face in a palette."""
        cervical_c = colours["cervical"]
        body_c = colours["body"]
        incisal_c = colours["incisal"]
        edge_c = colours["edge"]
        rows = []
        for line in self.pixels:
            out = []
            for cervical, translucent, edge, shade, highlight in line:
                c = [lerp(b, k, cervical) for b, k in zip(body_c, cervical_c)]
                c = [lerp(a, i, translucent) for a, i in zip(c, incisal_c)]
                c = [lerp(a, e, edge) for a, e in zip(c, edge_c)]
                c = [a * shade for a in c]
                if highlights:
                    c = [lerp(a, 1.0, highlight) for a in c]
                out.append(c)
            rows.append(out)
        return rows


def encode(rows):
    """sRGB 0-1 float rows as an opaque 8-bit RGB PNG."""
    height = len(rows)
    width = len(rows[0])
    data = []
    for line in rows:
        data.append(bytes(int(clamp01(v) * 255.0 + 0.5) for c in line for v in c))
    return png_bytes(width, height, filtered_scanlines(data, 3), alpha=False)


def halved(rows):
    """The image at half size, each pixel the mean of a 2 x 2 block."""
    out = []
    for r in range(0, len(rows), 2):
        a, b = rows[r], rows[r + 1]
        out.append([[(a[c][k] + a[c + 1][k] + b[c][k] + b[c + 1][k]) * 0.25 for k in range(3)]
                    for c in range(0, len(a), 2)])
    return out


def preview(faces, shade, scale):
    """The two upper central incisors, in the material's default look, on a neutral background."""
    size = PREVIEW_SIZE * scale
    # Each tooth's box in the preview: 11 on the left, 21 on the right, a narrow gap between them.
    gap = 0.012
    half_width = 0.235
    top, bottom = 0.14, 0.90
    boxes = {11: (0.5 - gap - 2 * half_width, 0.5 - gap), 21: (0.5 + gap, 0.5 + gap + 2 * half_width)}
    looks = {}
    for tooth in (11, 21):
        face = faces[tooth]
        kind = face.kind
        plain = face.image(palette(shade, kind, False), True)
        white = face.image(palette(shade, kind, True), True)
        looks[tooth] = [[[(p + w) * 0.5 for p, w in zip(pc, wc)] for pc, wc in zip(pr, wr)]
                        for pr, wr in zip(plain, white)]

    samples = 3
    rows = []
    for row in range(size):
        line = []
        background_t = (row + 0.5) / size
        background = [lerp(a, b, background_t) / 255.0 for a, b in zip(PREVIEW_BACKGROUND_TOP,
                                                                         PREVIEW_BACKGROUND_BOTTOM)]
        for col in range(size):
            acc = [0.0, 0.0, 0.0]
            for sy in range(samples):
                for sx in range(samples):
                    x = (col + (sx + 0.5) / samples) / size
                    y = (row + (sy + 0.5) / samples) / size
                    c = background
                    for tooth, (left, right) in boxes.items():
                        if left <= x < right and top <= y < bottom:
                            u = (x - left) / (right - left) * 2.0 - 1.0
                            v = (y - top) / (bottom - top)
                            if inside_central_incisor(u, v):
                                look = looks[tooth]
                                face = faces[tooth]
                                # The face spans the image inside its margins.
                                mx = MARGIN / face.kind.size[0]
                                my = MARGIN / face.kind.size[1]
                                fx = mx + (u + 1.0) * 0.5 * (1.0 - 2.0 * mx)
                                fy = my + v * (1.0 - 2.0 * my)
                                px = min(face.width - 1, int(fx * face.width))
                                py = min(face.height - 1, int(fy * face.height))
                                c = look[py][px]
                    for k in range(3):
                        acc[k] += c[k]
            line.append([a / (samples * samples) for a in acc])
        rows.append(line)
    return rows


def inside_central_incisor(u, v):
    """Whether (u, v) lies inside an upper central incisor's outline: u -1..1 across, v 0 (cervical, top)
    to 1 (incisal, bottom)."""
    # The gum line arches up in the middle; the sides narrow towards the neck; the incisal corners round.
    if v < 0.10 * (u * u):
        return False
    width = 0.80 + 0.20 * smoothstep(0.0, 0.45, v)
    if v > 0.82:
        t = (v - 0.82) / 0.18
        width *= math.sqrt(max(0.0, 1.0 - t * t * 0.55))
        if abs(u) > 0.55:
            # Rounded incisal corners.
            r = (abs(u) - 0.55) / 0.45
            if t * t + r * r > 1.0:
                return False
    return abs(u) <= width


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main():
    # Start from an empty folder, so that a tooth dropped from a set leaves no stale file behind.
    shutil.rmtree(MATERIALS, ignore_errors=True)
    faces = {tooth: Face(tooth, 2) for tooth in ANTERIOR_TEETH}
    for material, shade, teeth in MATERIAL_SETS:
        folder = os.path.join(MATERIALS, material)
        for tooth in teeth:
            face = faces[tooth]
            for name, whitened, highlights in SHADES:
                double = face.image(palette(shade, face.kind, whitened), highlights)
                write(os.path.join(folder, name, "%d@2x.png" % tooth), encode(double))
                write(os.path.join(folder, name, "%d.png" % tooth), encode(halved(double)))
        large = preview(faces, shade, 2)
        write(os.path.join(folder, "material_preview@2x.png"), encode(large))
        write(os.path.join(folder, "material_preview.png"), encode(halved(large)))


if __name__ == "__main__":
    main()
