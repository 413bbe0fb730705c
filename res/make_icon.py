#!/usr/bin/env python3
"""Draws Quillmark's application icon and writes it as a multi-size .ico.

The picture: a blue rounded tile with a white clock face (the timestamps) and
a golden quill across its upper right corner. Every size is rendered from the
same shapes with 4x4 supersampling. Sizes up to 48 pixels are stored as 32-bit
BMP images, 256 as PNG, as Windows expects.

Usage: make_icon.py [OUT.ico] [--png PREFIX]   (PNG previews for checking)
"""

import math
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 256)
SAMPLES = 4


def rounded_rect(x, y, margin, radius):
    # Signed distance to a square of side 1 - 2*margin with rounded corners.
    half = 0.5 - margin - radius
    dx = max(abs(x - 0.5) - half, 0.0)
    dy = max(abs(y - 0.5) - half, 0.0)
    return math.hypot(dx, dy) - radius


def segment(x, y, ax, ay, bx, by):
    # Distance from (x, y) to the segment a-b.
    vx, vy = bx - ax, by - ay
    t = ((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy)
    t = min(max(t, 0.0), 1.0)
    return math.hypot(x - ax - t * vx, y - ay - t * vy)


def feather(x, y):
    # Distance-like value of a leaf shape along the diagonal from the lower
    # left (nib) to the upper right; negative inside.
    ax, ay, bx, by = 0.50, 0.62, 0.92, 0.08
    vx, vy = bx - ax, by - ay
    length = math.hypot(vx, vy)
    ux, uy = vx / length, vy / length
    along = ((x - ax) * ux + (y - ay) * uy) / length
    across = abs(-(x - ax) * uy + (y - ay) * ux)
    if along < 0.0 or along > 1.0:
        return 1.0
    width = 0.13 * math.sin(math.pi * min(1.0, along * 1.15)) ** 0.8
    return across - width


CENTRE = (0.40, 0.60)
RADIUS = 0.29

# Layers, bottom to top: (inside test, colour). A test takes x, y in 0..1.
LAYERS = (
    (lambda x, y: rounded_rect(x, y, 0.03, 0.17) <= 0.0, None),  # tile, shaded below
    (lambda x, y: math.hypot(x - CENTRE[0], y - CENTRE[1]) <= RADIUS, (0x17, 0x32, 0x4d)),
    (lambda x, y: math.hypot(x - CENTRE[0], y - CENTRE[1]) <= RADIUS - 0.045,
     (0xfb, 0xfb, 0xf7)),
    (lambda x, y: segment(x, y, CENTRE[0], CENTRE[1], CENTRE[0], CENTRE[1] - 0.19) <= 0.028,
     (0x17, 0x32, 0x4d)),
    (lambda x, y: segment(x, y, CENTRE[0], CENTRE[1], CENTRE[0] + 0.13, CENTRE[1] + 0.06)
     <= 0.028, (0x17, 0x32, 0x4d)),
    (lambda x, y: feather(x, y) <= 0.0, (0xf2, 0xb8, 0x3a)),
    (lambda x, y: segment(x, y, 0.47, 0.66, 0.86, 0.15) <= 0.012 and feather(x, y) <= 0.01,
     (0x8a, 0x55, 0x12)),
)


def tile_colour(x, y):
    # Vertical gradient from a light to a deep blue.
    top, bottom = (0x4a, 0xa3, 0xe8), (0x16, 0x5c, 0xa8)
    return tuple(round(t + (b - t) * y) for t, b in zip(top, bottom))


def render(size):
    """Returns rows of (r, g, b, a) tuples, top row first."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) / size
                    y = (py + (sy + 0.5) / SAMPLES) / size
                    colour = None
                    for inside, layer_colour in LAYERS:
                        if inside(x, y):
                            colour = layer_colour or tile_colour(x, y)
                    if colour is not None:
                        acc[0] += colour[0]
                        acc[1] += colour[1]
                        acc[2] += colour[2]
                        acc[3] += 1.0
            n = SAMPLES * SAMPLES
            alpha = acc[3] / n
            if acc[3]:
                pixel = tuple(round(c / acc[3]) for c in acc[:3]) + (round(alpha * 255),)
            else:
                pixel = (0, 0, 0, 0)
            row.append(pixel)
        rows.append(row)
    return rows


def bmp_image(rows):
    # BITMAPINFOHEADER with doubled height (colour + mask), 32-bit BGRA
    # bottom-up, then a 1-bit AND mask padded to 32-bit rows.
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):
        for r, g, b, a in row:
            pixels += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + pixels + mask


def png_image(rows):
    size = len(rows)
    raw = bytearray()
    for row in rows:
        raw.append(0)
        for pixel in row:
            raw += bytes(pixel)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def write_ico(path, images):
    # ICONDIR, one ICONDIRENTRY per image, then the images.
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, blobs = b"", b""
    for size, blob in images:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
        blobs += blob
    with open(path, "wb") as f:
        f.write(out + entries + blobs)


def main(argv):
    out = argv[1] if len(argv) > 1 and not argv[1].startswith("--") else "quillmark.ico"
    preview = argv[argv.index("--png") + 1] if "--png" in argv else None
    images = []
    for size in SIZES:
        rows = render(size)
        images.append((size, png_image(rows) if size >= 256 else bmp_image(rows)))
        if preview:
            with open(f"{preview}{size}.png", "wb") as f:
                f.write(png_image(rows))
    write_ico(out, images)


if __name__ == "__main__":
    main(sys.argv)
