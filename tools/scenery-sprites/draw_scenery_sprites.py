#!/usr/bin/env python3
"""Draws the scenery sprites under resources/Sprites/Scenery/ (run from anywhere):

  QuayGround.png  the ground of the creative level's buildings: light paving on both sides,
                  open in the middle (the road and the water beside it), a darker quay edge.
                  White and grey only: the environment presets tint it.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "ui-sprites"))
from draw_ui_sprites import write_png  # noqa: E402

OUT = os.path.join(HERE, "..", "..", "resources", "Sprites", "Scenery")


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
    path = os.path.join(OUT, "QuayGround.png")
    write_png(path, 120, 32, quay_ground())
    print("wrote", os.path.normpath(path))
