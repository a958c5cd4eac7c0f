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


GROUND = (74, 58, 44, 255)       # the body colour the window tests look for
MORTAR = (56, 43, 33, 255)


def cap_disc(u, v, cu, cv, r, colour, rim):
    """A round end cap centred on the tile corner (cu, cv) of its cell."""
    d = (u - cu) ** 2 + (v - cv) ** 2
    if d < (r - 2) ** 2:
        return colour
    if d < r ** 2:
        return rim
    return CLEAR


def tile_sheet(body, mortar, grass, grass_dark, cap, cap_rim):
    # 6 x 5 cells of 96: faces in rows 1-3 / columns 1-5, top edges in row 0,
    # bottom edges in row 4, side edges in column 0 (edges centred on the
    # tile edge, half a cell across it). The end caps (row 0 and 4 columns 1
    # and 5, column 0 rows 0 and 4) are round knobs of their own colour,
    # centred on the corner their cell's origin marks.
    def pixel(x, y):
        row, col = y // 96, x // 96
        u, v = x % 96, y % 96
        if col == 0:
            if row == 0:
                return cap_disc(u, v, 48, 96, 12, cap, cap_rim)
            if row == 4:
                return cap_disc(u, v, 48, 0, 12, cap, cap_rim)
            if 40 <= u < 56:
                return grass_dark if (v + 8 * row) % 24 < 3 else grass
            return CLEAR
        if row in (0, 4):
            if col == 1:
                return cap_disc(u, v, 96, 48, 12, cap, cap_rim)
            if col == 5:
                return cap_disc(u, v, 0, 48, 12, cap, cap_rim)
            if row == 0:
                # Grass with tufts whose places differ from strip to strip.
                tuft = (u * 7 + col * 29) % 23 < 3 and 30 <= v < 36
                if tuft or 36 <= v < 48:
                    return grass
                return grass_dark if 48 <= v < 58 else CLEAR
            return grass_dark if 42 <= v < 54 else CLEAR
        # Bricks: the same colour in every face, the joints shifted per face.
        shift = 12 * ((row * 5 + col) % 4)
        if v % 32 < 2 or (u + shift + (24 if (v // 32) % 2 else 0)) % 48 < 2:
            return mortar
        return body
    return pixel


def filth_strip(colour, rim, spikes):
    # 7 cells of 48 x 48 with the tile surface at v = 24: cap, five strips,
    # cap. Filth is a sludge on the surface; spikes are teeth standing on it.
    def pixel(x, y):
        i, u, v = x // 48, x % 48, y
        if i == 0:
            return cap_disc(u, v, 48, 24, 8, rim, rim) if u >= 40 else CLEAR
        if i == 6:
            return cap_disc(u, v, 0, 24, 8, rim, rim) if u < 8 else CLEAR
        if spikes:
            h = 14 - 2 * abs((u + 2 * i) % 12 - 6)
            if 24 - h <= v < 28:
                return rim if v >= 25 or abs((u + 2 * i) % 12 - 6) * 2 > 12 - (24 - v) else colour
            return CLEAR
        bump = 3 * (((u * 5 + i * 11) // 7) % 3)
        if 19 - bump <= v < 29:
            return rim if v < 21 - bump else colour
        return CLEAR
    return pixel


def tree(shade):
    # 64 x 128 standing on its origin (32, 128): a trunk and a round crown.
    def pixel(x, y):
        if 96 <= y and 26 <= x < 38:
            return (80, 60, 40, 255)
        if (x - 32) ** 2 + (y - 56 + shade * 4) ** 2 < (30 - shade * 4) ** 2:
            return (40 + 20 * shade, 110 + 20 * shade, 60, 255)
        return CLEAR
    return pixel


def lamp(frame):
    # 24 x 64 standing on (12, 64): a post and a flame that flickers over
    # four frames.
    flame = [7, 9, 8, 6][frame]
    def pixel(x, y):
        if 16 <= y and 10 <= x < 14:
            return (60, 60, 70, 255)
        if 12 <= y < 16 and 6 <= x < 18:
            return (90, 90, 100, 255)
        if (x - 12) ** 2 + ((y - 12 + flame // 2) * 7 // flame) ** 2 < 25:
            # A cold flame: greener than red, so that no blend of it with the
            # sky or the ground looks like the hero's dust.
            return (170, 220 + 8 * frame, 255, 255)
        return CLEAR
    return pixel


def star(frame):
    # 16 x 16 round its centre: a four-pointed sparkle of three sizes.
    arm = [5, 7, 6][frame]
    def pixel(x, y):
        dx, dy = abs(x - 8), abs(y - 8)
        if (dx == 0 and dy <= arm) or (dy == 0 and dx <= arm) or dx + dy <= 2:
            return (255, 255, 255, 255)
        return CLEAR
    return pixel


def missing(x, y):
    # The error set's one sprite, 16 x 16: a magenta and black checker that
    # stands out wherever a sprite that is not there is drawn in its place.
    return (230, 0, 200, 255) if (x // 4 + y // 4) % 2 == 0 else (20, 0, 20, 255)


def main():
    write_png(os.path.join(ROOT, "error", "missing0001.png"), 16, 16, missing)
    for i in range(16):
        write_png(os.path.join(ROOT, "editor", "dummy_icon%04d.png" % (i + 1)), 396, 196, dummy_icon(i + 1))
    for i in range(3):
        write_png(os.path.join(ROOT, "demo", "hero%04d.png" % (i + 1)), 48, 64, hero(i))
    write_png(os.path.join(ROOT, "demo", "gem0001.png"), 32, 32, gem)
    write_png(os.path.join(ROOT, "demo", "tiles", "tile1_1_0001.png"), 576, 480,
              tile_sheet(GROUND, MORTAR, (110, 190, 80, 255), (70, 150, 55, 255), (220, 200, 90, 255),
                         (170, 140, 60, 255)))
    write_png(os.path.join(ROOT, "demo", "tiles", "tile2_1_0001.png"), 576, 480,
              tile_sheet((82, 88, 106, 255), (60, 64, 80, 255), (150, 160, 185, 255), (110, 118, 140, 255),
                         (200, 210, 230, 255), (140, 150, 170, 255)))
    write_png(os.path.join(ROOT, "demo", "filth", "filth0001.png"), 336, 48,
              filth_strip((150, 70, 170, 255), (110, 40, 130, 255), False))
    write_png(os.path.join(ROOT, "demo", "filth", "spikes0001.png"), 336, 48,
              filth_strip((210, 210, 220, 255), (120, 120, 135, 255), True))
    for i in range(2):
        write_png(os.path.join(ROOT, "demo", "tree_%d0001.png" % (i + 1)), 64, 128, tree(i))
    for i in range(4):
        write_png(os.path.join(ROOT, "demo", "lamp_1%04d.png" % (i + 1)), 24, 64, lamp(i))
    for i in range(3):
        write_png(os.path.join(ROOT, "demo", "star%04d.png" % (i + 1)), 16, 16, star(i))
    return 0


if __name__ == "__main__":
    sys.exit(main())
