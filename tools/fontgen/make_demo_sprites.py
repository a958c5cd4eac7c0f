#!/usr/bin/env python3
"""Writes the demo's sprite sources under content_src/sprites/ (run once; the
PNG files are committed). Plain zlib PNG writing: no imaging library needed."""
import os
import struct
import sys
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "content_src", "sprites")


def write_png(path, w, h, pixel):
    """pixel(x, y) -> (r, g, b, a), straight alpha."""
    rows = bytearray()
    for y in range(h):
        rows.append(0)
        for x in range(w):
            rows.extend(pixel(x, y))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(png)


CLEAR = (0, 0, 0, 0)


def dummy_icon(frame):
    # The level-thumbnail placeholder: a framed panel with a hill and a sun;
    # the number of dots along the bottom tells the 16 slots apart.
    def pixel(x, y):
        if x < 4 or y < 4 or x >= 392 or y >= 192:
            return (120, 132, 150, 255)
        if (y - 150) * 3 > -abs(x - 200) * 2 + 30 and y < 170:
            return (70, 120, 80, 255)
        if (x - 300) ** 2 + (y - 60) ** 2 < 22 ** 2:
            return (240, 200, 90, 255)
        if 176 <= y < 184 and x % 20 < 8 and 10 <= x < 10 + 20 * frame:
            return (220, 220, 230, 255)
        return (42, 47, 58, 255)
    return pixel


def hero(step):
    # A small character, 48 x 64, standing on its origin (24, 64); three
    # walking poses that move the legs.
    legs = [(-6, 6), (-10, 10), (-2, 2)][step]
    def pixel(x, y):
        if (x - 24) ** 2 + (y - 16) ** 2 < 12 ** 2:
            if y in (13, 14, 15) and x in (19, 20, 28, 29):
                return (20, 20, 30, 255)
            return (250, 210, 170, 255)
        if 28 <= y < 48 and 12 <= x < 36:
            return (40, 150, 160, 255)
        if 48 <= y < 64:
            for dx in legs:
                if abs(x - (24 + dx)) < 4 + (1 if y > 60 else 0):
                    return (60, 60, 90, 255)
        if 30 <= y < 46 and (8 <= x < 12 or 36 <= x < 40):
            return (250, 210, 170, 255)
        return CLEAR
    return pixel


def gem(x, y):
    # 32 x 32 diamond with a soft, half-transparent rim.
    d = abs(x - 16) + abs(y - 16)
    if d < 12:
        return (250, 220, 60, 255)
    if d < 15:
        return (250, 220, 60, 128)
    return CLEAR


def tile_sheet(x, y):
    # 6 x 5 cells of 96: faces in rows 1-3 / columns 1-5, top edges in row 0,
    # bottom edges in row 4, side edges in column 0 (edges centred on the
    # tile edge, half a cell across it).
    row, col = y // 96, x // 96
    u, v = x % 96, y % 96
    if col == 0:
        return (90, 70, 50, 255) if 40 <= u < 56 else CLEAR
    if row == 0:
        if 36 <= v < 48:
            return (90, 190, 70, 255)
        return (60, 150, 50, 255) if 48 <= v < 60 else CLEAR
    if row == 4:
        return (60, 50, 40, 255) if 42 <= v < 54 else CLEAR
    shade = 8 * ((row * 5 + col) % 4)
    if v % 32 < 2 or (u + (16 if (v // 32) % 2 else 0)) % 48 < 2:
        return (70 + shade, 64 + shade, 70 + shade, 255)
    return (120 + shade, 110 + shade, 118 + shade, 255)


def main():
    for i in range(16):
        write_png(os.path.join(ROOT, "editor", "dummy_icon%04d.png" % (i + 1)), 396, 196, dummy_icon(i + 1))
    for i in range(3):
        write_png(os.path.join(ROOT, "demo", "hero%04d.png" % (i + 1)), 48, 64, hero(i))
    write_png(os.path.join(ROOT, "demo", "gem0001.png"), 32, 32, gem)
    write_png(os.path.join(ROOT, "demo", "tiles", "tile1_1_0001.png"), 576, 480, tile_sheet)
    return 0


if __name__ == "__main__":
    sys.exit(main())
