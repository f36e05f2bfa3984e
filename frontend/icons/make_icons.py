#!/usr/bin/env python3
"""Draws the application icon and writes the bundle icon files beside this script:
32x32.png, 128x128.png, 128x128@2x.png, icon.icns, icon.ico, and window_icon.rgba (the 32 x 32
default window icon as raw RGBA, rows top-down, built into the program).

The picture, in a 32-unit square: a transparent 3-unit margin, a dark rounded square (#161c23,
26 units), a green shield (#199e5b) narrowing to a point at the bottom, a white tick across its
middle. Pixels are sampled 8 x 8 times and averaged. Standard library only; run it again after
changing the drawing and commit the outputs."""
import math
import os
import struct
import zlib

DARK = (0x16, 0x1C, 0x23)
GREEN = (0x19, 0x9E, 0x5B)
WHITE = (0xFF, 0xFF, 0xFF)


def in_rounded_square(x, y):
    lo, hi, r = 3.0, 29.0, 6.0
    if x < lo or x > hi or y < lo or y > hi:
        return False
    cx = min(max(x, lo + r), hi - r)
    cy = min(max(y, lo + r), hi - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def in_shield(x, y):
    top, shoulder, tip = 7.0, 14.5, 26.0
    half = 7.0
    if y < top or y > tip:
        return False
    if y <= shoulder:
        # flat top with a shallow dip in the middle
        dip = 1.2 * (1 - min(abs(x - 16.0) / half, 1.0))
        return abs(x - 16.0) <= half and y >= top + dip
    # the sides curve in to the point at the bottom
    t = (y - shoulder) / (tip - shoulder)
    w = half * math.cos(t * math.pi / 2) ** 0.8
    return abs(x - 16.0) <= w


def dist_to_segment(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    qx, qy = ax + t * dx, ay + t * dy
    return math.hypot(px - qx, py - qy)


def in_tick(x, y):
    half_width = 1.15
    a, b, c = (11.5, 15.5), (14.6, 18.6), (20.6, 12.4)
    return (dist_to_segment(x, y, *a, *b) <= half_width
            or dist_to_segment(x, y, *b, *c) <= half_width)


def render(size, samples=8):
    scale = 32.0 / size
    out = bytearray()
    for py in range(size):
        for px in range(size):
            acc = [0.0, 0.0, 0.0]
            cover = 0
            for sy in range(samples):
                for sx in range(samples):
                    x = (px + (sx + 0.5) / samples) * scale
                    y = (py + (sy + 0.5) / samples) * scale
                    if not in_rounded_square(x, y):
                        continue
                    cover += 1
                    colour = DARK
                    if in_shield(x, y):
                        colour = WHITE if in_tick(x, y) else GREEN
                    for i in range(3):
                        acc[i] += colour[i]
            if cover == 0:
                out += bytes(4)
                continue
            out += bytes(round(acc[i] / cover) for i in range(3))
            out.append(round(255 * cover / (samples * samples)))
    return bytes(out)


def png(size, rgba):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    rows = b"".join(b"\x00" + rgba[y * size * 4:(y + 1) * size * 4] for y in range(size))
    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(rows, 9))
            + chunk(b"IEND", b""))


def icns(entries):
    body = b"".join(kind + struct.pack(">I", len(data) + 8) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def ico(images):
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    table, blobs = b"", b""
    for size, data in images:
        dim = 0 if size >= 256 else size
        table += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset + len(blobs))
        blobs += data
    return head + table + blobs


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    pictures = {size: render(size) for size in (32, 64, 128, 256)}
    pngs = {size: png(size, rgba) for size, rgba in pictures.items()}
    files = {
        "32x32.png": pngs[32],
        "128x128.png": pngs[128],
        "128x128@2x.png": pngs[256],
        # icp5: 32 x 32, ic12: 32 x 32 @2x, ic07: 128 x 128, ic08: 256 x 256 (all PNG)
        "icon.icns": icns([(b"icp5", pngs[32]), (b"ic12", pngs[64]), (b"ic07", pngs[128]),
                           (b"ic08", pngs[256])]),
        "icon.ico": ico([(32, pngs[32]), (64, pngs[64]), (128, pngs[128]), (256, pngs[256])]),
        "window_icon.rgba": pictures[32],
    }
    for name, data in files.items():
        with open(os.path.join(here, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
