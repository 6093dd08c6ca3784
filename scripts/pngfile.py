"""The PNG encoder the image generators share: 8-bit RGB or RGBA, no interlace, maximum compression.

Outputs are committed, so the same input must always give the same bytes.
"""

import struct
import zlib


def png_bytes(width, height, scanlines, alpha):
    """A PNG file of width x height pixels from its scanlines: each row a filter byte (0) and then its
    pixels, three bytes each, or four with alpha."""

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(scanlines), 9))
            + chunk(b"IEND", b""))


def filtered_scanlines(rows, channels):
    """The scanlines of rows of pixel bytes (channels bytes a pixel), each row stored with the PNG filter
    that leaves the smallest sum of absolute differences (the usual choice of encoders): smooth images
    then compress far better than unfiltered."""

    def paeth(a, b, c):
        p = a + b - c
        pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
        if pa <= pb and pa <= pc:
            return a
        return b if pb <= pc else c

    def cost(line):
        return sum(v if v < 128 else 256 - v for v in line)

    out = bytearray()
    previous = bytes(len(rows[0]))
    for row in rows:
        left = bytes(channels) + row[:-channels]
        upper_left = bytes(channels) + previous[:-channels]
        candidates = [
            row,
            bytes((x - a) & 0xFF for x, a in zip(row, left)),
            bytes((x - b) & 0xFF for x, b in zip(row, previous)),
            bytes((x - ((a + b) >> 1)) & 0xFF for x, a, b in zip(row, left, previous)),
            bytes((x - paeth(a, b, c)) & 0xFF for x, a, b, c in zip(row, left, previous, upper_left)),
        ]
        kind = min(range(len(candidates)), key=lambda k: cost(candidates[k]))
        out.append(kind)
        out += candidates[kind]
        previous = row
    return bytes(out)
