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
