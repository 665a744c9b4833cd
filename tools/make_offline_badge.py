#!/usr/bin/env python3
"""Writes resources/offline_badge.gif, our stand-in for the picture the Wangwang
presence service answers for an ID that is not online.

The program recognises "offline" by comparing an answer byte for byte with
that resource, so the file must have the service's layout: a 641-byte GIF89a,
77x18 pixels, a global table of 32 greys, a graphic control extension, one
full-frame image with LZW minimum code size 5 whose data is exactly two
sub-blocks of 255 and 254 bytes. The real picture (a light grey button with a
sleeping face and the text 给我留言) replaces this file once we have it.

    python3 tools/make_offline_badge.py [output path]

The output is deterministic; the script checks its own result by decoding it.
"""

import sys
from pathlib import Path

WIDTH, HEIGHT = 77, 18
PALETTE_SIZE = 32
MIN_CODE_SIZE = 5
SUB_BLOCK_SIZES = (255, 254)
IMAGE_DATA_BYTES = sum(SUB_BLOCK_SIZES)
FILE_SIZE = 641

# Grey levels from 54 (index 0) to 255 (index 31).
LEVELS = [54 + round(i * (255 - 54) / (PALETTE_SIZE - 1)) for i in range(PALETTE_SIZE)]

# Palette indexes (and shading steps) used by the drawing.
BORDER = 18
BACKGROUND_TOP, BACKGROUND_FALL = 31, 4
FACE, FACE_FALL = 25, 6
FACE_OUTLINE = 14
FEATURES = 6
TEXT = 4

# 给我留言 at about 12 pixels, one row per line ('#' = ink).
TEXT_BITMAP = [
    ".......#...........#........#............#..........",
    "..#....##....#####.#.#...###..#####.......#.........",
    "..#.#.#.##.....#...#..#..#.....#..#..##########.....",
    ".#.#.#...##..##########..#..#..#..#...########......",
    ".###.######....#...#.....####.#.##..................",
    "..#............#...#..#...............########......",
    ".#.#.######....###.#.#....########..................",
    ".##..#....#..###....##....#..#...#....########......",
    "...###....#....#....#.....########....#......#......",
    ".##..######....#..####....########....#......#......",
    ".....#....#..###.##..##...#......#....########......",
]
TEXT_LEFT, TEXT_TOP = 20, 3


# 4x4 ordered dither thresholds, for smooth shading with few greys.
BAYER = [[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]


def dithered(level, x, y):
    base = int(level)
    return base + 1 if (level - base) * 16 > BAYER[y % 4][x % 4] and base < PALETTE_SIZE - 1 else base


def draw():
    pixels = [[BORDER] * WIDTH for _ in range(HEIGHT)]
    # The button face: light grey, darkening slightly towards the bottom.
    for y in range(1, HEIGHT - 1):
        for x in range(1, WIDTH - 1):
            pixels[y][x] = dithered(BACKGROUND_TOP - BACKGROUND_FALL * (y - 1) / (HEIGHT - 3), x, y)

    # The sleeping face: a shaded disc with an outline, closed eyes, a small mouth.
    cx, cy, r = 9.5, 8.5, 6.6
    for y in range(1, HEIGHT - 1):
        for x in range(1, 19):
            d2 = (x - cx) ** 2 + (y - cy) ** 2
            if d2 <= (r - 1) ** 2:
                light = ((x - 8) ** 2 + (y - 6) ** 2) ** 0.5
                pixels[y][x] = dithered(FACE - FACE_FALL * light / 9, x, y)
            elif d2 <= r ** 2:
                pixels[y][x] = FACE_OUTLINE
    for x in (6, 7, 12, 13):
        pixels[7][x] = FEATURES
    for x in (8, 9, 10, 11):
        pixels[11][x] = FEATURES

    # The text, with a one-step darker fringe around the strokes.
    ink = set()
    for row, line in enumerate(TEXT_BITMAP):
        for col, mark in enumerate(line):
            if mark == "#":
                ink.add((TEXT_LEFT + col, TEXT_TOP + row))
    for y in range(TEXT_TOP - 1, TEXT_TOP + len(TEXT_BITMAP) + 1):
        for x in range(TEXT_LEFT - 1, TEXT_LEFT + len(TEXT_BITMAP[0]) + 1):
            if (x, y) in ink:
                pixels[y][x] = TEXT
                continue
            near = sum((x + dx, y + dy) in ink for dx in (-1, 0, 1) for dy in (-1, 0, 1))
            if near:
                pixels[y][x] = max(TEXT + 4, pixels[y][x] - near)
    return [p for row in pixels for p in row]


class BitWriter:
    def __init__(self):
        self.bytes = bytearray()
        self.acc = 0
        self.nbits = 0

    def write(self, code, width):
        self.acc |= code << self.nbits
        self.nbits += width
        while self.nbits >= 8:
            self.bytes.append(self.acc & 0xFF)
            self.acc >>= 8
            self.nbits -= 8

    def finish(self):
        if self.nbits:
            self.bytes.append(self.acc & 0xFF)
        return bytes(self.bytes)


def lzw_encode(indexes, extra_clears):
    """GIF LZW. `extra_clears` more clear codes follow the first one: they
    change nothing in the picture and let the data reach an exact length."""
    clear = 1 << MIN_CODE_SIZE
    end = clear + 1
    out = BitWriter()
    width = MIN_CODE_SIZE + 1
    for _ in range(1 + extra_clears):
        out.write(clear, width)
    table = {(i,): i for i in range(clear)}
    next_code = end + 1
    current = (indexes[0],)
    for index in indexes[1:]:
        candidate = current + (index,)
        if candidate in table:
            current = candidate
            continue
        out.write(table[current], width)
        if next_code < 4096:
            table[candidate] = next_code
            next_code += 1
            if next_code > (1 << width) and width < 12:
                width += 1
        else:
            out.write(clear, width)
            table = {(i,): i for i in range(clear)}
            next_code = end + 1
            width = MIN_CODE_SIZE + 1
        current = (index,)
    out.write(table[current], width)
    out.write(end, width)
    return out.finish()


def lzw_decode(data, count):
    clear = 1 << MIN_CODE_SIZE
    end = clear + 1
    pos = 0
    width = MIN_CODE_SIZE + 1

    def read(width):
        nonlocal pos
        value = 0
        for bit in range(width):
            byte = data[(pos + bit) // 8]
            value |= ((byte >> ((pos + bit) % 8)) & 1) << bit
        pos += width
        return value

    table, previous, result = None, None, []
    while True:
        code = read(width)
        if code == clear:
            table = [(i,) for i in range(clear)] + [None, None]
            width, previous = MIN_CODE_SIZE + 1, None
            continue
        if code == end:
            break
        if previous is None:
            entry = table[code]
        else:
            entry = table[code] if code < len(table) else previous + (previous[0],)
            table.append(previous + (entry[0],))
            if len(table) == (1 << width) and width < 12:
                width += 1
        result.extend(entry)
        previous = entry
    assert len(result) == count, (len(result), count)
    return result


def image_data(indexes):
    base = lzw_encode(indexes, 0)
    if len(base) > IMAGE_DATA_BYTES:
        sys.exit(f"picture compresses to {len(base)} bytes, more than {IMAGE_DATA_BYTES}")
    extra = 0
    while True:
        data = lzw_encode(indexes, extra)
        if len(data) == IMAGE_DATA_BYTES:
            return data
        if len(data) > IMAGE_DATA_BYTES:
            sys.exit("cannot reach the exact image data length")
        extra += 1


def build():
    indexes = draw()
    data = image_data(indexes)
    assert lzw_decode(data, WIDTH * HEIGHT) == indexes

    gif = bytearray(b"GIF89a")
    gif += WIDTH.to_bytes(2, "little") + HEIGHT.to_bytes(2, "little")
    gif += bytes([0xC4, 0x00, 0x00])  # global table, 5-bit colour resolution, 32 entries
    for level in LEVELS:
        gif += bytes([level, level, level])
    gif += bytes([0x21, 0xF9, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00])  # no transparency, no delay
    gif += bytes([0x2C, 0, 0, 0, 0]) + WIDTH.to_bytes(2, "little") + HEIGHT.to_bytes(2, "little") + b"\x00"
    gif += bytes([MIN_CODE_SIZE])
    offset = 0
    for size in SUB_BLOCK_SIZES:
        gif += bytes([size]) + data[offset:offset + size]
        offset += size
    gif += b"\x00\x3B"
    assert len(gif) == FILE_SIZE, len(gif)
    return bytes(gif)


def main():
    default = Path(__file__).resolve().parent.parent / "resources" / "offline_badge.gif"
    target = Path(sys.argv[1]) if len(sys.argv) > 1 else default
    target.write_bytes(build())
    print(f"wrote {target} ({FILE_SIZE} bytes)")


if __name__ == "__main__":
    main()
