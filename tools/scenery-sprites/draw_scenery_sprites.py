#!/usr/bin/env python3
"""Draws the scenery sprites under resources/Sprites/Scenery/ (run from anywhere):

  QuayGround.png  the ground of the creative level's buildings: light paving on both sides,
                  open in the middle (the road and the water beside it), a darker quay edge.
                  White and grey only: the environment presets tint it.
"""

import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "resources", "Sprites", "Scenery")


def write_png(path, width, height, rgba):
    """rgba: flat list of floats 0..1, top row first."""
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        row = rgba[y * width * 4:(y + 1) * width * 4]
        raw.extend(max(0, min(255, int(round(v * 255)))) for v in row)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)
    print("wrote", os.path.normpath(path))


def quay_ground(width=120, height=32, open_half=10):
    """One pixel per metre across; the middle 2 * open_half pixels are open."""
    px = []
    centre = width / 2.0
    for y in range(height):
        for x in range(width):
            from_centre = abs(x + 0.5 - centre)
            if from_centre < open_half:
                px += [1.0, 1.0, 1.0, 0.0]
                continue
            grey = 0.92
            if from_centre < open_half + 1.0:
                grey = 0.55  # the quay's edge
            elif (x % 6 == 0) or (y % 4 == 0):
                grey = 0.82  # paving joints
            else:
                # A little deterministic grain, so the stone does not look flat.
                grey -= ((x * 7919 + y * 104729) % 17) / 400.0
            px += [grey, grey, grey, 1.0]
    return px


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    write_png(os.path.join(OUT, "QuayGround.png"), 120, 32, quay_ground())
