#!/usr/bin/env python3
"""Draws the runtime's icon and writes it as resources/lumo.ico.

The icon holds four images: 16, 32 and 48 pixels as 32-bit bitmaps with an
alpha channel and a mask, 256 pixels as a PNG, laid out in that order right
after the directory. The drawing is a rounded square in a blue-to-teal
gradient with a glowing light in its middle. Run it again after changing the
drawing; the build uses the .ico it wrote.
"""
import math
import os
import struct
import sys
import zlib

SIZES = (16, 32, 48, 256)


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def pixel(x, y, size):
    """RGBA of the pixel centred on (x + 0.5, y + 0.5) of a size x size icon."""
    u = (x + 0.5) / size
    v = (y + 0.5) / size
    # Rounded square: distance outside a square of corner radius r, anti-aliased over one pixel.
    r = 0.22
    dx = max(abs(u - 0.5) - (0.5 - r) + 0.02, 0.0)
    dy = max(abs(v - 0.5) - (0.5 - r) + 0.02, 0.0)
    outside = math.hypot(dx, dy) - r
    coverage = min(max(0.5 - outside * size, 0.0), 1.0)
    if coverage <= 0.0:
        return (0, 0, 0, 0)
    colour = mix((24, 44, 112), (18, 150, 160), (u + v) / 2)
    # The light: a bright core with a soft glow around it.
    d = math.hypot(u - 0.5, v - 0.46)
    glow = max(0.0, 1.0 - d / 0.36) ** 2
    colour = mix(colour, (255, 214, 120), glow * 0.8)
    core = min(max((0.16 - d) * size + 0.5, 0.0), 1.0)
    colour = mix(colour, (255, 250, 232), core)
    # A base line under the light.
    if 0.30 < u < 0.70 and abs(v - 0.78) < max(0.035, 0.6 / size):
        colour = mix(colour, (255, 250, 232), 0.85)
    return tuple(int(round(c)) for c in colour) + (int(round(255 * coverage)),)


def draw(size):
    return [[pixel(x, y, size) for x in range(size)] for y in range(size)]


def bitmap_image(size):
    rows = draw(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = bytearray()
    for row in reversed(rows):  # bottom-up
        for r, g, b, a in row:
            colour += bytes((b, g, r, a))
    mask = bytearray()
    stride = ((size + 31) // 32) * 4
    for row in reversed(rows):
        line = bytearray(stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    return header + bytes(colour) + bytes(mask)


def png_image(size):
    rows = draw(size)
    raw = bytearray()
    for row in rows:
        raw.append(0)
        for p in row:
            raw += bytes(p)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def main():
    images = [png_image(s) if s >= 256 else bitmap_image(s) for s in SIZES]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, image in zip(SIZES, images):
        side = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    for image in images:
        out += image
    target = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lumo.ico")
    with open(sys.argv[1] if len(sys.argv) > 1 else target, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
