#!/usr/bin/env python3
"""Draws the league table's sprites: country flags, league cups, badge rings, row cards.

Uses the distance-field painter of tools/ui-sprites (standard library only), so edges are
anti-aliased and every run writes the same bytes. Flags are simplified for a 30-pixel-high
slot in a table row: their stripes, crosses and discs, no coats of arms.

    tools/leaderboard-sprites/draw_leaderboard_sprites.py [resources folder, default resources/]

Writes Sprites/Flags/<country code>.png (lower-case codes, plus "row" for the player and
"default" for an unknown code), Sprites/Leaderboard/*.png with their slicing settings, and
Data/CountryFlags.json, the table of flags the game reads.
"""

import argparse
import json
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "ui-sprites"))

from draw_ui_sprites import (  # noqa: E402
    Image, hex_color, intersect, sd_circle, sd_polygon, sd_round_box, sd_segment, star, subtract,
    vertical)

# --- Flags --------------------------------------------------------------------------------------

FW, FH = 96, 64          # 3:2, drawn at twice the size a row shows them
FLAG_RADIUS = 7.0


def box(x0, y0, x1, y1):
    """A sharp rectangle in flag pixels (y down)."""
    cx, cy, hw, hh = (x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2, (y1 - y0) / 2
    return lambda x, y: max(abs(x - cx) - hw, abs(y - cy) - hh)


class Flag:
    """Paints inside the flag's rounded outline only, then adds a thin rim so pale flags
    stand out from a white row."""

    def __init__(self):
        self.img = Image(FW, FH)
        self.outline = sd_round_box(FW / 2, FH / 2, FW / 2 - 1, FH / 2 - 1, FLAG_RADIUS)

    def fill(self, field, color):
        self.img.draw(intersect(self.outline, field), hex_color(color) if isinstance(color, str) else color)

    def all(self, color):
        self.fill(lambda x, y: -100.0, color)

    def hbands(self, colors, weights=None):
        weights = weights or [1] * len(colors)
        total, y = float(sum(weights)), 0.0
        for color, w in zip(colors, weights):
            h = FH * w / total
            self.fill(box(-1, y, FW + 1, y + h + (0.5 if y + h < FH else 1)), color)
            y += h

    def vbands(self, colors):
        w = FW / len(colors)
        for i, color in enumerate(colors):
            self.fill(box(i * w, -1, (i + 1) * w + (0.5 if i < len(colors) - 1 else 1), FH + 1), color)

    def nordic(self, field, cross, inner=None, width=12.0):
        self.all(field)
        cx = FH * 0.5 * 0.9 + 4  # the upright sits towards the hoist
        self.fill(box(cx - width / 2, -1, cx + width / 2, FH + 1), cross)
        self.fill(box(-1, FH / 2 - width / 2, FW + 1, FH / 2 + width / 2), cross)
        if inner:
            w = width * 0.5
            self.fill(box(cx - w / 2, -1, cx + w / 2, FH + 1), inner)
            self.fill(box(-1, FH / 2 - w / 2, FW + 1, FH / 2 + w / 2), inner)

    def save(self, folder, code):
        rim = subtract(self.outline, sd_round_box(FW / 2, FH / 2, FW / 2 - 2.5, FH / 2 - 2.5, FLAG_RADIUS - 1.5))
        self.img.draw(rim, hex_color("#000000", 0.22))
        self.img.save(folder, code + ".png")


def cross_symbol(cx, cy, arm, half_width):
    return lambda x, y: min(box(cx - arm, cy - half_width, cx + arm, cy + half_width)(x, y),
                            box(cx - half_width, cy - arm, cx + half_width, cy + arm)(x, y))


def crescent(cx, cy, r, cut_dx, cut_r):
    return subtract(sd_circle(cx, cy, r), sd_circle(cx + cut_dx, cy, cut_r))


def draw_flags(folder):
    flags = {}

    def make(code, paint):
        f = Flag()
        paint(f)
        f.save(folder, code)
        flags[code] = "Sprites/Flags/" + code

    # Horizontal bands.
    make("de", lambda f: f.hbands(["#1A1A1A", "#DD0000", "#FFCE00"]))
    make("nl", lambda f: f.hbands(["#AE1C28", "#FFFFFF", "#21468B"]))
    make("ru", lambda f: f.hbands(["#FFFFFF", "#0039A6", "#D52B1E"]))
    make("at", lambda f: f.hbands(["#ED2939", "#FFFFFF", "#ED2939"]))
    make("hu", lambda f: f.hbands(["#CD2A3E", "#FFFFFF", "#436F4D"]))
    make("ee", lambda f: f.hbands(["#0072CE", "#1A1A1A", "#FFFFFF"]))
    make("lt", lambda f: f.hbands(["#FDB913", "#006A44", "#C1272D"]))
    make("bg", lambda f: f.hbands(["#FFFFFF", "#00966E", "#D62612"]))
    make("ua", lambda f: f.hbands(["#0057B7", "#FFD700"]))
    make("pl", lambda f: f.hbands(["#FFFFFF", "#DC143C"]))
    make("id", lambda f: f.hbands(["#CE1126", "#FFFFFF"]))
    make("co", lambda f: f.hbands(["#FCD116", "#003893", "#CE1126"], [2, 1, 1]))
    make("es", lambda f: f.hbands(["#AA151B", "#F1BF00", "#AA151B"], [1, 2, 1]))
    make("th", lambda f: f.hbands(["#A51931", "#F4F5F8", "#2D2A4A", "#F4F5F8", "#A51931"], [1, 1, 2, 1, 1]))

    def argentina(f):
        f.hbands(["#74ACDF", "#FFFFFF", "#74ACDF"])
        f.fill(sd_circle(FW / 2, FH / 2, 7.5), "#F6B40E")
        f.fill(sd_circle(FW / 2, FH / 2, 4.5), "#E8A30C")
    make("ar", argentina)

    def india(f):
        f.hbands(["#FF9933", "#FFFFFF", "#138808"])
        f.fill(subtract(sd_circle(FW / 2, FH / 2, 8), sd_circle(FW / 2, FH / 2, 6)), "#000080")
        for i in range(12):
            a = i * math.pi / 12
            dx, dy = 7 * math.cos(a), 7 * math.sin(a)
            f.fill(sd_segment(FW / 2 - dx, FH / 2 - dy, FW / 2 + dx, FH / 2 + dy, 0.6), "#000080")
    make("in", india)

    # Vertical bands.
    make("fr", lambda f: f.vbands(["#0055A4", "#FFFFFF", "#EF4135"]))
    make("it", lambda f: f.vbands(["#009246", "#FFFFFF", "#CE2B37"]))
    make("ie", lambda f: f.vbands(["#169B62", "#FFFFFF", "#FF883E"]))
    make("be", lambda f: f.vbands(["#1A1A1A", "#FDDA24", "#EF3340"]))
    make("ro", lambda f: f.vbands(["#002B7F", "#FCD116", "#CE1126"]))
    make("ng", lambda f: f.vbands(["#008751", "#FFFFFF", "#008751"]))
    make("pe", lambda f: f.vbands(["#D91023", "#FFFFFF", "#D91023"]))

    def mexico(f):
        f.vbands(["#006847", "#FFFFFF", "#CE1126"])
        f.fill(sd_circle(FW / 2, FH / 2, 7), "#8C5A2B")
        f.fill(sd_circle(FW / 2, FH / 2 + 3, 4), "#4E8A3C")
    make("mx", mexico)

    def canada(f):
        f.all("#FFFFFF")
        f.fill(box(-1, -1, FW / 4, FH + 1), "#D52B1E")
        f.fill(box(FW * 3 / 4, -1, FW + 1, FH + 1), "#D52B1E")
        cx, cy, s = FW / 2, FH / 2 + 1, 1.0
        leaf = [(0, -20), (4, -12), (9, -14), (7, -4), (14, -8), (13, -3), (18, 0), (9, 5), (10, 9),
                (1, 8), (1, 16), (-1, 16), (-1, 8), (-10, 9), (-9, 5), (-18, 0), (-13, -3), (-14, -8),
                (-7, -4), (-9, -14), (-4, -12)]
        f.fill(sd_polygon([(cx + x * s, cy + y * s) for x, y in leaf]), "#D52B1E")
    make("ca", canada)

    # Nordic crosses.
    make("se", lambda f: f.nordic("#006AA7", "#FECC00"))
    make("dk", lambda f: f.nordic("#C8102E", "#FFFFFF"))
    make("fi", lambda f: f.nordic("#FFFFFF", "#002F6C"))
    make("no", lambda f: f.nordic("#BA0C2F", "#FFFFFF", "#00205B", width=14.0))
    make("is", lambda f: f.nordic("#02529C", "#FFFFFF", "#DC1E35", width=14.0))

    # Discs, stars and crescents.
    def switzerland(f):
        f.all("#DA291C")
        f.fill(cross_symbol(FW / 2, FH / 2, 18, 6), "#FFFFFF")
    make("ch", switzerland)

    def japan(f):
        f.all("#FFFFFF")
        f.fill(sd_circle(FW / 2, FH / 2, 17), "#BC002D")
    make("jp", japan)

    def bangladesh(f):
        f.all("#006A4E")
        f.fill(sd_circle(FW * 0.45, FH / 2, 17), "#F42A41")
    make("bd", bangladesh)

    def turkey(f):
        f.all("#E30A17")
        f.fill(crescent(FW * 0.38, FH / 2, 16, 4.5, 13), "#FFFFFF")
        f.fill(star(FW * 0.58, FH / 2, 8, 3.3, rotation=180.0), "#FFFFFF")
    make("tr", turkey)

    def vietnam(f):
        f.all("#DA251D")
        f.fill(star(FW / 2, FH / 2 + 1.5, 19, 7.5), "#FFCD00")
    make("vn", vietnam)

    def china(f):
        f.all("#EE1C25")
        f.fill(star(20, 18, 10, 4), "#FFFF00")
        for sx, sy in ((36, 8), (42, 15), (42, 25), (36, 31)):
            f.fill(star(sx, sy, 3.4, 1.4, rotation=-90 + math.degrees(math.atan2(sy - 18, sx - 20))), "#FFFF00")
    make("cn", china)

    def brazil(f):
        f.all("#009C3B")
        f.fill(sd_polygon([(FW / 2, 7), (FW - 9, FH / 2), (FW / 2, FH - 7), (9, FH / 2)]), "#FFDF00")
        f.fill(sd_circle(FW / 2, FH / 2, 12), "#002776")
        band = intersect(sd_circle(FW / 2, FH / 2, 12),
                         subtract(sd_circle(FW / 2 - 6, FH / 2 + 22, 26), sd_circle(FW / 2 - 6, FH / 2 + 22, 23.5)))
        f.fill(band, "#FFFFFF")
    make("br", brazil)

    def portugal(f):
        f.all("#FF0000")
        f.fill(box(-1, -1, FW * 0.4, FH + 1), "#006600")
        f.fill(subtract(sd_circle(FW * 0.4, FH / 2, 12), sd_circle(FW * 0.4, FH / 2, 9)), "#FFCC00")
        f.fill(sd_round_box(FW * 0.4, FH / 2 + 1, 5.5, 6.5, 3), "#FFFFFF")
        f.fill(sd_round_box(FW * 0.4, FH / 2 + 1, 4, 5, 2), "#D40000")
    make("pt", portugal)

    def greece(f):
        f.hbands(["#0D5EAF", "#FFFFFF"] * 4 + ["#0D5EAF"])
        side = FH * 5 / 9
        f.fill(box(-1, -1, side, side), "#0D5EAF")
        w = FH / 9
        f.fill(box(side / 2 - w / 2, -1, side / 2 + w / 2, side), "#FFFFFF")
        f.fill(box(-1, side / 2 - w / 2, side, side / 2 + w / 2), "#FFFFFF")
    make("gr", greece)

    def czechia(f):
        f.hbands(["#FFFFFF", "#D7141A"])
        f.fill(sd_polygon([(-2, -2), (FW * 0.5, FH / 2), (-2, FH + 2)]), "#11457E")
    make("cz", czechia)

    def chile(f):
        f.hbands(["#FFFFFF", "#D52B1E"])
        f.fill(box(-1, -1, FH / 2, FH / 2), "#0039A6")
        f.fill(star(FH / 4, FH / 4 + 0.5, 8, 3.2), "#FFFFFF")
    make("cl", chile)

    def usa(f):
        f.hbands(["#B22234", "#FFFFFF"] * 6 + ["#B22234"])
        f.fill(box(-1, -1, FW * 0.42, FH * 7 / 13), "#3C3B6E")
        for row in range(4):
            for col in range(5 if row % 2 == 0 else 4):
                x = 5 + col * 7.5 + (0 if row % 2 == 0 else 3.75)
                y = 5 + row * 7.5
                f.fill(sd_circle(x, y, 1.6), "#FFFFFF")
    make("us", usa)

    def united_kingdom(f):
        f.all("#012169")
        diag = lambda w: (lambda x, y: min(sd_segment(0, 0, FW, FH, w)(x, y), sd_segment(0, FH, FW, 0, w)(x, y)))
        f.fill(diag(6.5), "#FFFFFF")
        f.fill(diag(2.2), "#C8102E")
        f.fill(cross_symbol(FW / 2, FH / 2, 200, 10), "#FFFFFF")
        f.fill(cross_symbol(FW / 2, FH / 2, 200, 6), "#C8102E")
    make("gb", united_kingdom)

    def rest_of_world(f):
        # The player's own flag: a globe on the game's blue.
        f.fill(lambda x, y: -100.0, vertical(hex_color("#3FAEF7"), hex_color("#1D5FD8"), 0, FH))
        cx, cy, r = FW / 2, FH / 2, 22
        f.fill(sd_circle(cx, cy, r), "#FFFFFF")
        f.fill(sd_circle(cx, cy, r - 3), "#2E8BE6")
        land = [sd_circle(cx - 7, cy - 6, 8), sd_circle(cx + 8, cy + 4, 7), sd_circle(cx - 2, cy + 11, 5)]
        f.fill(intersect(sd_circle(cx, cy, r - 3), lambda x, y: min(d(x, y) for d in land)), "#4BE07A")
    make("row", rest_of_world)

    def unknown(f):
        f.all("#C9D3E0")
        f.fill(sd_circle(FW / 2, FH / 2, 12), "#FFFFFF")
        f.fill(sd_circle(FW / 2, FH / 2, 5), "#C9D3E0")
    unknown_flag = Flag()
    unknown(unknown_flag)
    unknown_flag.save(folder, "default")
    return flags


# --- League badges --------------------------------------------------------------------------------

LEAGUE_COLORS = {
    "Bronze": ("#F0B27A", "#B8692E", "#8A4A1C"),
    "Silver": ("#F4F7FB", "#AEB8C6", "#7D8797"),
    "Gold": ("#FFE45A", "#FFB41F", "#C98510"),
    "Diamond": ("#B8F4FF", "#36C4F0", "#1C84B8"),
    "Champion": ("#FF9AD8", "#C54BF0", "#7A23B0"),
}


def cup_field(c, s):
    """A trophy: bowl, two handles, stem and base, in a square of side s centred at (c, c)."""
    bowl = intersect(sd_circle(c, c - 0.16 * s, 0.3 * s), lambda x, y: (c - 0.34 * s) - y)
    bowl_top = sd_round_box(c, c - 0.32 * s, 0.3 * s, 0.04 * s, 0.03 * s)
    handles = [subtract(sd_circle(c + side * 0.28 * s, c - 0.2 * s, 0.14 * s),
                        sd_circle(c + side * 0.28 * s, c - 0.2 * s, 0.075 * s)) for side in (-1, 1)]
    stem = sd_round_box(c, c + 0.18 * s, 0.05 * s, 0.12 * s, 0.02 * s)
    base = sd_round_box(c, c + 0.34 * s, 0.2 * s, 0.06 * s, 0.03 * s)
    parts = [bowl, bowl_top, stem, base] + handles
    return lambda x, y: min(p(x, y) for p in parts)


def draw_cup(folder, name, top, middle, rim, locked=False):
    s, c = 128, 64
    img = Image(s, s)
    shape = cup_field(c, s)
    img.draw(lambda x, y: shape(x, y) - 3.0, hex_color(rim))
    img.draw(shape, vertical(hex_color(top), hex_color(middle), c - 0.5 * s, c + 0.4 * s))
    shine = intersect(shape, sd_circle(c - 0.12 * s, c - 0.24 * s, 0.1 * s))
    img.draw(shine, hex_color("#FFFFFF", 0.45))
    if locked:
        # A small padlock on the bowl.
        img.draw(subtract(sd_circle(c, c - 0.2 * s, 0.085 * s), sd_circle(c, c - 0.2 * s, 0.045 * s)),
                 hex_color("#5A6577"))
        img.draw(sd_round_box(c, c - 0.1 * s, 0.11 * s, 0.08 * s, 0.02 * s), hex_color("#5A6577"))
    img.save(folder, name)


def draw_badges(folder):
    for league, (top, middle, rim) in LEAGUE_COLORS.items():
        draw_cup(folder, "Cup" + league + ".png", top, middle, rim)
    draw_cup(folder, "CupLocked.png", "#B9C3D1", "#8E99AA", "#6C7687", locked=True)

    s, c = 128, 64
    img = Image(s, s)
    img.draw(sd_circle(c, c + 2, 60), hex_color("#000000", 0.25), softness=4.0)
    img.draw(sd_circle(c, c, 58), vertical(hex_color("#2C6FE0"), hex_color("#163F9C"), 6, 122))
    img.save(folder, "BadgeBackground.png")

    img = Image(s, s)
    img.draw(subtract(sd_circle(c, c, 62), sd_circle(c, c, 54)),
             vertical(hex_color("#FFF3A0"), hex_color("#FFB41F"), 2, 126))
    img.save(folder, "BadgeFrame.png")


# --- Rows and the window ----------------------------------------------------------------------------

def sliced(folder, name, w, h, border, paint, pixels_per_unit):
    img = Image(w, h)
    paint(img)
    img.save(folder, name + ".png")
    with open(os.path.join(folder, name + ".sprite.json"), "w") as f:
        json.dump({"border": [border] * 4, "pixelsPerUnit": pixels_per_unit}, f)
        f.write("\n")


def draw_rows(folder):
    # Drawn at three pixels per table unit: a row (47 units high) is 141 pixels.
    ppu = 300

    def background(img):
        img.draw(sd_round_box(48, 50, 44, 42, 34), hex_color("#0B2F6E", 0.25), softness=5.0)
        img.draw(sd_round_box(48, 47, 44, 42, 34), vertical(hex_color("#FFFFFF"), hex_color("#E7EEF8"), 5, 89))
    sliced(folder, "RowBackground", 96, 96, 44, background, ppu)

    def frame(color_top, color_bottom):
        def paint(img):
            ring = subtract(sd_round_box(48, 48, 46, 46, 38), sd_round_box(48, 48, 36, 36, 30))
            img.draw(ring, vertical(hex_color(color_top), hex_color(color_bottom), 2, 94))
        return paint
    sliced(folder, "RowFrameFirst", 96, 96, 44, frame("#FFF08A", "#FFAA12"), ppu)
    sliced(folder, "RowFrameOther", 96, 96, 44, frame("#7CF0A0", "#1FB455"), ppu)

    def window(img):
        img.draw(sd_round_box(48, 48, 46, 46, 30), hex_color("#0B2F6E", 0.45))
    sliced(folder, "TableWindow", 96, 96, 40, window, ppu)

    def ribbon(img):
        img.draw(sd_round_box(48, 48, 46, 30, 30), vertical(hex_color("#FFC23A"), hex_color("#FF9A12"), 18, 78))
    sliced(folder, "LeagueRibbon", 96, 96, 40, ribbon, ppu)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("root", nargs="?", default=os.path.join(HERE, "..", "..", "resources"), help="the resources folder whose Sprites/ and Data/ are written (default: resources/)")
    root = parser.parse_args().root
    flags_dir = os.path.join(root, "Sprites", "Flags")
    board_dir = os.path.join(root, "Sprites", "Leaderboard")
    data_dir = os.path.join(root, "Data")
    for d in (flags_dir, board_dir, data_dir):
        os.makedirs(d, exist_ok=True)
    flags = draw_flags(flags_dir)
    draw_badges(board_dir)
    draw_rows(board_dir)
    table = {
        "_comment": "Flags by lower-case country code; \"row\" is the player's own. Written by "
                    "tools/leaderboard-sprites/draw_leaderboard_sprites.py.",
        "DefaultFlag": "Sprites/Flags/default",
        "Flags": {"m_keys": list(flags), "m_values": list(flags.values())},
    }
    path = os.path.join(data_dir, "CountryFlags.json")
    with open(path, "w") as f:
        json.dump(table, f, indent=2)
        f.write("\n")
    print("wrote", path)


if __name__ == "__main__":
    main()
