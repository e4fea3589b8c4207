#!/usr/bin/env python3
"""Draws the body-part icons of the door labels (head, arm, leg, butt) as PNG files.

White shapes with a dark outline, so they read on any door colour from the follow camera.
Uses the distance-field drawing of draw_ui_sprites.py (standard library only).

    tools/ui-sprites/draw_door_icons.py [output folder, default resources/Sprites/Doors]
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from draw_ui_sprites import (Image, hex_color, sd_circle, sd_ellipse, sd_round_box,  # noqa: E402
                             sd_segment, vertical)

SIZE = 128
OUTLINE = 7.0
INK = hex_color("#14213D")
FILL = vertical(hex_color("#FFFFFF"), hex_color("#DDE6F5"), 0, SIZE)


def union(*fields):
    return lambda x, y: min(f(x, y) for f in fields)


def icon(folder, name, shape, details=()):
    """`shape`: the silhouette's field; `details`: (field, colour) pairs drawn on top."""
    img = Image(SIZE, SIZE)
    img.draw(lambda x, y: shape(x, y) - OUTLINE, INK)
    img.draw(shape, FILL)
    for field, color in details:
        img.draw(field, color)
    img.save(folder, name)


def head(folder):
    face = sd_circle(64, 50, 34)
    neck = sd_round_box(64, 88, 13, 10, 4)
    shoulders = lambda x, y: max(sd_ellipse(64, 128, 50, 30)(x, y), y - 122)
    hair = lambda x, y: max(sd_circle(64, 46, 36)(x, y), y - 38)  # a cap over the top
    icon(folder, "Head.png", union(face, neck, shoulders), [(hair, INK)])


def arm(folder):
    # A flexed arm: the upper arm along the bottom with a big biceps on it, the forearm up, a fist.
    upper = sd_segment(14, 98, 70, 98, 15)
    biceps = sd_circle(44, 80, 24)
    fore = sd_segment(72, 96, 92, 46, 13)
    fist = sd_circle(96, 34, 18)
    crease = sd_segment(68, 78, 72, 90, 2.2)
    knuckle = sd_segment(88, 30, 104, 30, 2.2)
    icon(folder, "Arm.png", union(upper, biceps, fore, fist), [(crease, INK), (knuckle, INK)])


def leg(folder):
    thigh = sd_segment(56, 14, 64, 66, 19)
    shin = sd_segment(64, 66, 58, 100, 14)
    foot = sd_round_box(72, 108, 26, 11, 10)
    knee = sd_segment(56, 64, 70, 66, 2.2)
    icon(folder, "Leg.png", union(thigh, shin, foot), [(knee, INK)])


def butt(folder):
    left = sd_circle(45, 72, 30)
    right = sd_circle(83, 72, 30)
    waist = sd_round_box(64, 40, 42, 14, 10)
    crack = sd_segment(64, 52, 64, 86, 2.6)
    icon(folder, "Butt.png", union(left, right, waist), [(crack, INK)])


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folder", nargs="?", default=os.path.join(here, "..", "..", "resources", "Sprites", "Doors"), help="the folder the PNG files are written to (default: resources/Sprites/Doors)")
    folder = parser.parse_args().folder
    os.makedirs(folder, exist_ok=True)
    head(folder)
    arm(folder)
    leg(folder)
    butt(folder)


if __name__ == "__main__":
    main()
