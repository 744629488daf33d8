#!/usr/bin/env python3
"""Generates the main window's picture and the application icon.

The picture is drawn into a PPM with the standard library only, then
compressed by cjpeg (Debian package libjpeg-turbo-progs) as a baseline
JPEG; the JFIF header is then set to 96 dots per inch. The icons are
written as PNG directly (zlib). Run from anywhere:

    tools/make-picture.py [output-folder]   (default: app/resources)
"""
import math
import os
import struct
import subprocess
import sys
import tempfile
import zlib

WIDTH, HEIGHT = 300, 168
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def waveform_picture(w, h):
    """A dark scope screen with a grid, a square wave and a sine wave."""
    bg, grid, axis = (12, 24, 36), (30, 58, 80), (60, 100, 130)
    square_col, sine_col = (255, 196, 40), (80, 220, 255)
    px = [[bg] * w for _ in range(h)]
    for y in range(h):
        for x in range(w):
            if x % 25 == 0 or y % 21 == 0:
                px[y][x] = grid
            if y == h // 2:
                px[y][x] = axis

    def dot(x, y, col, r=1):
        for dy in range(-r, r + 1):
            for dx in range(-r, r + 1):
                if 0 <= x + dx < w and 0 <= y + dy < h:
                    px[y + dy][x + dx] = col

    # Square wave in the upper half, sine in the lower half.
    period = 75
    hi, lo = 18, 66
    prev = None
    for x in range(w):
        y = hi if (x % period) < period // 2 else lo
        if prev is not None and prev != y:
            for yy in range(min(prev, y), max(prev, y) + 1):
                dot(x, yy, square_col)
        dot(x, y, square_col)
        prev = y
    mid, amp = 124, 30
    prev = None
    for x in range(w):
        y = int(round(mid - amp * math.sin(2 * math.pi * x / period)))
        if prev is not None:
            for yy in range(min(prev, y), max(prev, y) + 1):
                dot(x, yy, sine_col)
        dot(x, y, sine_col)
        prev = y
    return px


def write_ppm(path, px):
    h, w = len(px), len(px[0])
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (w, h))
        f.write(bytes(c for row in px for p in row for c in p))


def set_jfif_density(data, dpi):
    # JFIF APP0: FF D8, FF E0, length (2), "JFIF\0", version (2),
    # units (1: dots per inch), X density (2, big-endian), Y density (2).
    if data[0:4] != b"\xff\xd8\xff\xe0" or data[6:11] != b"JFIF\x00":
        raise SystemExit("cjpeg did not write a JFIF header")
    return data[:13] + struct.pack(">BHH", 1, dpi, dpi) + data[18:]


def write_png(path, px):
    h, w = len(px), len(px[0])
    raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in px)

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        # IHDR: width, height, bit depth 8, colour type 6 (RGBA).
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def icon(size):
    """A rounded dark tile with one period of a square wave."""
    s = size
    r = s // 6
    tile, line = (20, 40, 60, 255), (255, 196, 40, 255)
    clear = (0, 0, 0, 0)
    px = [[clear] * s for _ in range(s)]
    for y in range(s):
        for x in range(s):
            cx = min(max(x, r), s - 1 - r)
            cy = min(max(y, r), s - 1 - r)
            if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                px[y][x] = tile
    t = max(2, s // 16)
    top, bottom = s * 3 // 10, s * 7 // 10
    xs = [s // 8, s * 3 // 8, s * 5 // 8, s * 7 // 8]

    def rect(x0, y0, x1, y1):
        for y in range(y0, y1):
            for x in range(x0, x1):
                px[y][x] = line

    rect(xs[0], bottom - t // 2, xs[1], bottom + t - t // 2)
    rect(xs[1] - t // 2, top - t // 2, xs[1] + t - t // 2, bottom + t - t // 2)
    rect(xs[1], top - t // 2, xs[2], top + t - t // 2)
    rect(xs[2] - t // 2, top - t // 2, xs[2] + t - t // 2, bottom + t - t // 2)
    rect(xs[2], bottom - t // 2, xs[3], bottom + t - t // 2)
    return px


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "app", "resources")
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        ppm = os.path.join(tmp, "picture.ppm")
        write_ppm(ppm, waveform_picture(WIDTH, HEIGHT))
        jpeg = subprocess.run(["cjpeg", "-quality", "90", "-baseline", ppm],
                              check=True, capture_output=True).stdout
    with open(os.path.join(out, "picture.jpg"), "wb") as f:
        f.write(set_jfif_density(jpeg, 96))
    # The sizes desktops look for in the hicolor theme.
    for size in ICON_SIZES:
        write_png(os.path.join(out, "icon-%d.png" % size), icon(size))


if __name__ == "__main__":
    main()
