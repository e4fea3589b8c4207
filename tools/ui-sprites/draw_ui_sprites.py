#!/usr/bin/env python3
"""Draws the game's UI sprites (emoji, glow, coin, buttons, cards, gauge, dialogs, icons) as PNG files.

Pure Python (standard library only): every shape is a signed distance field sampled per
pixel, so edges come out anti-aliased at any size. Panels and buttons are drawn at the size
they take in the layouts (reference resolution 1125 x 2436), because images stretch.

    tools/ui-sprites/draw_ui_sprites.py [output folder, default resources/Sprites/UI]
"""

import argparse
import math
import os
import struct
import zlib


# --- PNG ------------------------------------------------------------------------------------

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


def hex_color(text, alpha=1.0):
    text = text.lstrip("#")
    r, g, b = (int(text[i:i + 2], 16) / 255.0 for i in (0, 2, 4))
    a = int(text[6:8], 16) / 255.0 if len(text) == 8 else 1.0
    return (r, g, b, a * alpha)


def mix(c1, c2, t):
    return tuple(a + (b - a) * t for a, b in zip(c1, c2))


# --- Distance fields (pixel units, negative inside) ---------------------------------------------

def sd_circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def sd_ellipse(cx, cy, rx, ry):
    # Good enough near the edge for the small ellipses used here.
    def d(x, y):
        nx, ny = (x - cx) / rx, (y - cy) / ry
        k = math.hypot(nx, ny)
        if k == 0:
            return -min(rx, ry)
        grad = math.hypot(nx / rx, ny / ry)
        return (k - 1.0) * k / max(grad, 1e-6)
    return d


def sd_round_box(cx, cy, hw, hh, r):
    def d(x, y):
        qx = abs(x - cx) - hw + r
        qy = abs(y - cy) - hh + r
        return math.hypot(max(qx, 0.0), max(qy, 0.0)) + min(max(qx, qy), 0.0) - r
    return d


def sd_segment(ax, ay, bx, by, r):
    def d(x, y):
        pax, pay, bax, bay = x - ax, y - ay, bx - ax, by - ay
        h = max(0.0, min(1.0, (pax * bax + pay * bay) / (bax * bax + bay * bay)))
        return math.hypot(pax - bax * h, pay - bay * h) - r
    return d


def sd_arc(cx, cy, radius, thickness, a0, a1):
    """A stroke along a circle from angle a0 to a1 (degrees, y down), with round caps."""
    a0, a1 = math.radians(a0), math.radians(a1)
    ends = [(cx + radius * math.cos(a), cy + radius * math.sin(a)) for a in (a0, a1)]

    def d(x, y):
        a = math.atan2(y - cy, x - cx)
        while a < a0:
            a += 2 * math.pi
        if a <= a1:
            return abs(math.hypot(x - cx, y - cy) - radius) - thickness / 2
        return min(math.hypot(x - ex, y - ey) for ex, ey in ends) - thickness / 2
    return d


def sd_polygon(points):
    """Exact distance to a simple polygon (convex or not)."""
    n = len(points)

    def d(x, y):
        best = (x - points[0][0]) ** 2 + (y - points[0][1]) ** 2
        sign = 1.0
        j = n - 1
        for i in range(n):
            vix, viy = points[i]
            vjx, vjy = points[j]
            ex, ey = vjx - vix, vjy - viy
            wx, wy = x - vix, y - viy
            h = max(0.0, min(1.0, (wx * ex + wy * ey) / (ex * ex + ey * ey)))
            bx, by = wx - ex * h, wy - ey * h
            best = min(best, bx * bx + by * by)
            c1 = y >= viy
            c2 = y < vjy
            c3 = ex * wy > ey * wx
            if (c1 and c2 and c3) or (not c1 and not c2 and not c3):
                sign = -sign
            j = i
        return sign * math.sqrt(best)
    return d


def intersect(*fields):
    return lambda x, y: max(f(x, y) for f in fields)


def subtract(field, cut):
    return lambda x, y: max(field(x, y), -cut(x, y))


def star(cx, cy, outer, inner, points=5, rotation=-90.0):
    pts = []
    for i in range(points * 2):
        r = outer if i % 2 == 0 else inner
        a = math.radians(rotation + i * 180.0 / points)
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return sd_polygon(pts)


# --- Drawing --------------------------------------------------------------------------------------

class Image:
    def __init__(self, width, height):
        self.w, self.h = width, height
        self.px = [0.0] * (width * height * 4)

    def draw(self, field, color, bbox=None, softness=1.0):
        """Paints `color` (an RGBA tuple or a function (x, y) -> RGBA) where the field is
        negative, blending over what is there; `softness` widens the edge (shadows)."""
        x0, y0, x1, y1 = bbox or (0, 0, self.w, self.h)
        x0, y0 = max(0, int(x0)), max(0, int(y0))
        x1, y1 = min(self.w, int(math.ceil(x1))), min(self.h, int(math.ceil(y1)))
        px = self.px
        flat = not callable(color)
        for y in range(y0, y1):
            cy = y + 0.5
            for x in range(x0, x1):
                cx = x + 0.5
                d = field(cx, cy)
                cov = 0.5 - d / softness
                if cov <= 0.0:
                    continue
                if cov > 1.0:
                    cov = 1.0
                r, g, b, a = color if flat else color(cx, cy)
                a *= cov
                if a <= 0.0:
                    continue
                i = (y * self.w + x) * 4
                da = px[i + 3]
                out_a = a + da * (1.0 - a)
                if out_a <= 0.0:
                    continue
                k = da * (1.0 - a)
                px[i] = (r * a + px[i] * k) / out_a
                px[i + 1] = (g * a + px[i + 1] * k) / out_a
                px[i + 2] = (b * a + px[i + 2] * k) / out_a
                px[i + 3] = out_a

    def save(self, folder, name):
        path = os.path.join(folder, name)
        write_png(path, self.w, self.h, self.px)
        print("wrote", path)


def vertical(top, bottom, y0, y1):
    def color(x, y):
        t = max(0.0, min(1.0, (y - y0) / max(1.0, y1 - y0)))
        return mix(top, bottom, t)
    return color


# --- Sprites ----------------------------------------------------------------------------------------

FACE_TOP, FACE_BOTTOM, FACE_RIM = hex_color("#FFE45A"), hex_color("#FFB41F"), hex_color("#E8901A")
BROWN = hex_color("#5B3414")


def face(img, c, r):
    img.draw(sd_circle(c, c, r), FACE_RIM, (c - r - 2, c - r - 2, c + r + 2, c + r + 2))
    inner = r - 10
    img.draw(sd_circle(c, c, inner), vertical(FACE_TOP, FACE_BOTTOM, c - inner, c + inner),
             (c - inner - 2, c - inner - 2, c + inner + 2, c + inner + 2))
    # A soft highlight on the upper left.
    img.draw(sd_ellipse(c - 80, c - 120, 90, 46), hex_color("#FFFFFF", 0.35), (c - 180, c - 180, c + 20, c - 60), 6.0)


def emoji_victory(folder):
    s, c = 512, 256
    img = Image(s, s)
    face(img, c, 240)
    for ex in (175, 337):  # happy closed eyes
        img.draw(sd_arc(ex, 238, 46, 24, 200, 340), BROWN, (ex - 70, 170, ex + 70, 260))
    for cx in (132, 380):  # cheeks
        img.draw(sd_ellipse(cx, 318, 44, 28), hex_color("#FF6F86", 0.45), (cx - 60, 280, cx + 60, 360), 3.0)
    mouth = intersect(sd_circle(c, 292, 128), lambda x, y: 292 - y)
    box = (c - 140, 280, c + 140, 430)
    img.draw(mouth, hex_color("#6E2414"), box)
    img.draw(intersect(mouth, sd_circle(c, 440, 80)), hex_color("#FF5C74"), box)
    img.draw(intersect(mouth, lambda x, y: y - 326), hex_color("#FFFFFF"), box)
    img.save(folder, "EmojiVictory.png")


def emoji_defeat(folder):
    s, c = 512, 256
    img = Image(s, s)
    face(img, c, 240)
    for ex in (180, 332):  # eyes with a glint
        img.draw(sd_ellipse(ex, 262, 27, 38), BROWN, (ex - 40, 215, ex + 40, 310))
        img.draw(sd_circle(ex + 9, 248, 9), hex_color("#FFFFFF"), (ex - 5, 235, ex + 25, 262))
    img.draw(sd_segment(132, 198, 212, 172, 11), BROWN, (115, 155, 230, 215))  # sad brows
    img.draw(sd_segment(300, 172, 380, 198, 11), BROWN, (285, 155, 400, 215))
    img.draw(sd_arc(c, 436, 82, 24, 222, 318), BROWN, (c - 90, 340, c + 90, 400))  # frown
    tear = sd_polygon([(392, 276), (372, 326), (412, 326)])
    drop = lambda x, y: min(tear(x, y), sd_circle(392, 334, 22)(x, y))
    img.draw(drop, hex_color("#4FB6FF"), (360, 268, 420, 362))
    img.draw(sd_circle(385, 338, 6), hex_color("#FFFFFF", 0.8), (375, 328, 395, 348))
    img.save(folder, "EmojiDefeat.png")


def glow(folder):
    s, c = 512, 256.0
    img = Image(s, s)
    rays = 14

    def color(x, y):
        dx, dy = x - c, y - c
        r = math.hypot(dx, dy) / c
        if r >= 1.0:
            return (1, 1, 1, 0)
        a = math.atan2(dy, dx) * rays / (2 * math.pi)
        ray = 0.5 + 0.5 * math.cos(a * 2 * math.pi)
        ray = ray ** 2
        falloff = (1.0 - r) ** 1.3
        core = max(0.0, 1.0 - r / 0.5) ** 1.5
        return (1, 1, 1, min(1.0, 1.0 * ray * falloff + 0.8 * core))

    img.draw(lambda x, y: -10.0, color)
    img.save(folder, "Glow.png")


def coin(folder):
    s, c = 128, 64
    img = Image(s, s)
    img.draw(sd_circle(c, c + 3, 60), hex_color("#C9740A"))  # edge, a little lower
    img.draw(sd_circle(c, c, 60), hex_color("#F29A0C"))
    img.draw(sd_circle(c, c, 52), vertical(hex_color("#FFE46B"), hex_color("#FFBE1A"), 12, 116))
    img.draw(subtract(sd_circle(c, c, 44), sd_circle(c, c, 40)), hex_color("#F2A516"))
    img.draw(star(c, c + 2, 27, 11), hex_color("#FFF4BF"))
    img.draw(sd_ellipse(c - 18, c - 28, 18, 9), hex_color("#FFFFFF", 0.55), softness=2.0)
    img.save(folder, "Coin.png")


def button(folder, name, w, h, top, bottom, lip):
    img = Image(w, h)
    r, lip_h, m = h * 0.3, 14, 3
    img.draw(sd_round_box(w / 2, h / 2, w / 2 - m, h / 2 - m, r), lip)
    body_h = (h - 2 * m - lip_h) / 2
    img.draw(sd_round_box(w / 2, m + body_h, w / 2 - m, body_h, r), vertical(top, bottom, m, m + 2 * body_h))
    img.draw(sd_round_box(w / 2, m + body_h * 0.55, w / 2 - m - 22, body_h * 0.38, r * 0.7), hex_color("#FFFFFF", 0.16))
    img.save(folder, name)


def card(folder, name, w, h, radius, color, shadow=True):
    img = Image(w, h)
    m = 12
    if shadow:
        img.draw(sd_round_box(w / 2, h / 2 + 4, w / 2 - m + 2, h / 2 - m + 4, radius), hex_color("#000000", 0.22),
                 softness=8.0)
    img.draw(sd_round_box(w / 2, h / 2 - 2, w / 2 - m, h / 2 - m, radius), color)
    img.save(folder, name)


def gauge(folder):
    w, h = 960, 150
    img = Image(w, h)
    img.draw(sd_round_box(w / 2, h / 2 + 4, w / 2 - 6, h / 2 - 8, 50), hex_color("#000000", 0.22), softness=8.0)
    img.draw(sd_round_box(w / 2, h / 2, w / 2 - 6, h / 2 - 10, 50), hex_color("#FFFFFF"))
    inner = sd_round_box(w / 2, h / 2, w / 2 - 20, h / 2 - 24, 38)
    colors = ["#39A7F5", "#2ECC71", "#FF4D5E", "#2ECC71", "#39A7F5"]
    left, right = 20.0, w - 20.0
    step = (right - left) / len(colors)
    for i, col in enumerate(colors):
        x0, x1 = left + i * step + (3 if i else 0), left + (i + 1) * step - (3 if i < len(colors) - 1 else 0)
        seg = intersect(inner, lambda x, y, x0=x0, x1=x1: max(x0 - x, x - x1))
        base = hex_color(col)
        img.draw(seg, vertical(mix(base, hex_color("#FFFFFF"), 0.25), base, 24, h - 24), (x0 - 2, 0, x1 + 2, h))
    img.save(folder, "Gauge.png")


def needle(folder):
    w, h = 72, 96
    img = Image(w, h)
    outer = sd_polygon([(6, 8), (66, 8), (36, 90)])
    img.draw(lambda x, y: outer(x, y) - 4, hex_color("#173B74"))
    img.draw(lambda x, y: outer(x, y) + 3, hex_color("#FFFFFF"))
    img.save(folder, "Needle.png")


def play_icon(folder):
    s = 96
    img = Image(s, s)
    img.draw(sd_circle(48, 48, 44), hex_color("#FFFFFF"))
    img.draw(sd_polygon([(38, 28), (38, 68), (70, 48)]), hex_color("#FF8A00"))
    img.save(folder, "PlayIcon.png")


def dumbbell(folder):
    w, h = 512, 256
    img = Image(w, h)
    img.draw(sd_round_box(w / 2, h / 2, 200, 18, 18), vertical(hex_color("#E8EEF7"), hex_color("#9FB1C8"), h / 2 - 18, h / 2 + 18))
    for side in (-1, 1):
        for offset, half_h, color in ((150, 110, "#173B74"), (200, 80, "#24539C")):
            cx = w / 2 + side * offset
            img.draw(sd_round_box(cx, h / 2, 24, half_h, 18), hex_color(color))
            img.draw(sd_round_box(cx - 6, h / 2 - half_h * 0.35, 8, half_h * 0.45, 6), hex_color("#FFFFFF", 0.25))
    img.save(folder, "Dumbbell.png")


def backdrop(folder):
    w, h = 8, 512
    img = Image(w, h)
    img.draw(lambda x, y: -10.0, vertical(hex_color("#3FAEF7"), hex_color("#1D5FD8"), 0, h))
    img.save(folder, "Backdrop.png")


# --- Dialogs: panel, close button, icons ------------------------------------------------------

def dialog_panel(folder):
    """A white rounded card with a soft shadow, drawn for 9-slicing (see its .sprite.json)."""
    s = 256
    img = Image(s, s)
    m, r = 16, 72
    img.draw(sd_round_box(s / 2, s / 2 + 6, s / 2 - m + 2, s / 2 - m + 2, r), hex_color("#0B2F6E", 0.30), softness=10.0)
    img.draw(sd_round_box(s / 2, s / 2, s / 2 - m, s / 2 - m, r), hex_color("#FFFFFF"))
    img.save(folder, "DialogPanel.png")
    with open(os.path.join(folder, "DialogPanel.sprite.json"), "w") as f:
        f.write('{ "border": [100, 100, 100, 100] }\n')


def close_button(folder):
    s, c = 128, 64
    img = Image(s, s)
    img.draw(sd_circle(c, c + 4, 58), hex_color("#B3261E"))
    img.draw(sd_circle(c, c, 58), hex_color("#FFFFFF"))
    img.draw(sd_circle(c, c, 50), vertical(hex_color("#FF6B5E"), hex_color("#E53935"), 14, 114))
    for a, b in (((42, 42), (86, 86)), ((86, 42), (42, 86))):
        img.draw(sd_segment(a[0], a[1], b[0], b[1], 8), hex_color("#FFFFFF"))
    img.save(folder, "CloseButton.png")


def icon_disc(img, c, r, top, bottom):
    img.draw(sd_circle(c, c + 6, r), hex_color("#0B2F6E", 0.25), softness=6.0)
    img.draw(sd_circle(c, c, r), hex_color("#FFFFFF"))
    img.draw(sd_circle(c, c, r - 14), vertical(top, bottom, c - r, c + r))


def icon_update(folder):
    s, c = 320, 160
    img = Image(s, s)
    icon_disc(img, c, 150, hex_color("#5EC8FF"), hex_color("#1D6FE0"))
    white = hex_color("#FFFFFF")
    img.draw(sd_polygon([(c, 66), (c + 70, 146), (c + 30, 146), (c + 30, 214), (c - 30, 214), (c - 30, 146),
                         (c - 70, 146)]), white)
    img.draw(sd_round_box(c, 240, 70, 12, 12), white)
    img.save(folder, "IconUpdate.png")


def icon_no_internet(folder):
    s, c = 320, 160
    img = Image(s, s)
    icon_disc(img, c, 150, hex_color("#FFB347"), hex_color("#FF7A1A"))
    white = hex_color("#FFFFFF")
    cy = 214
    for radius in (120, 82, 44):
        img.draw(sd_arc(c, cy, radius, 22, 225, 315), white)
    img.draw(sd_circle(c, cy - 2, 16), white)
    img.draw(sd_segment(82, 86, 238, 242, 16), hex_color("#FF7A1A"))
    img.draw(sd_segment(82, 86, 238, 242, 9), white)
    img.save(folder, "IconNoInternet.png")


def icon_tracking(folder):
    s, c = 320, 160
    img = Image(s, s)
    icon_disc(img, c, 150, hex_color("#5BE38A"), hex_color("#1FAE55"))
    white = hex_color("#FFFFFF")
    # A heart: two circles and the point below them, joined along the tangents.
    r, cy, tip = 46.0, 132.0, (c, 242.0)

    def tangent(cx):
        dx, dy = cx - tip[0], cy - tip[1]
        d = math.hypot(dx, dy)
        a = math.atan2(dy, dx) + math.copysign(math.asin(r / d), dx)
        t = math.sqrt(d * d - r * r)
        return (tip[0] + t * math.cos(a), tip[1] + t * math.sin(a))

    left, right = tangent(c - 40), tangent(c + 40)
    body = sd_polygon([tip, left, (c - 40, cy), (c + 40, cy), right])
    heart = lambda x, y: min(sd_circle(c - 40, cy, r)(x, y), sd_circle(c + 40, cy, r)(x, y), body(x, y))
    img.draw(heart, white)
    img.save(folder, "IconTracking.png")


def icon_video(folder):
    s, c = 320, 160
    img = Image(s, s)
    icon_disc(img, c, 150, hex_color("#B18CFF"), hex_color("#7048E8"))
    white = hex_color("#FFFFFF")
    img.draw(sd_round_box(c - 20, c, 68, 50, 16), white)
    img.draw(sd_polygon([(c + 52, c), (c + 100, c - 44), (c + 100, c + 44)]), white)
    img.draw(sd_polygon([(c - 38, c - 28), (c - 38, c + 28), (c + 8, c)]), hex_color("#7048E8"))
    img.save(folder, "IconVideo.png")


def icon_consent(folder):
    s, c = 320, 160
    img = Image(s, s)
    icon_disc(img, c, 150, hex_color("#5EC8FF"), hex_color("#1D6FE0"))
    white = hex_color("#FFFFFF")
    img.draw(sd_round_box(c, c, 62, 82, 14), white)
    for i, w in enumerate((40, 40, 28)):
        img.draw(sd_round_box(c - 40 + w, c - 40 + i * 34, w, 7, 7), hex_color("#1D6FE0"))
    img.save(folder, "IconConsent.png")


def spinner(folder):
    s, c = 160, 80
    img = Image(s, s)
    steps = 10
    for i in range(steps):
        a = math.radians(-90 + i * 360.0 / steps)
        x, y = c + 56 * math.cos(a), c + 56 * math.sin(a)
        img.draw(sd_circle(x, y, 12), hex_color("#FFFFFF", 0.25 + 0.75 * (steps - i) / steps))
    img.save(folder, "Spinner.png")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folder", nargs="?", default=os.path.join(here, "..", "..", "resources", "Sprites", "UI"), help="the folder the PNG files are written to (default: resources/Sprites/UI)")
    folder = parser.parse_args().folder
    os.makedirs(folder, exist_ok=True)
    emoji_victory(folder)
    emoji_defeat(folder)
    glow(folder)
    coin(folder)
    backdrop(folder)
    gauge(folder)
    needle(folder)
    play_icon(folder)
    dumbbell(folder)
    button(folder, "ButtonGreen.png", 600, 200, hex_color("#4BE07A"), hex_color("#25BF55"), hex_color("#178F3C"))
    button(folder, "ButtonOrange.png", 660, 230, hex_color("#FFC23A"), hex_color("#FF9A12"), hex_color("#D46A06"))
    card(folder, "AmountCard.png", 580, 200, 64, hex_color("#FFFFFF"))
    card(folder, "Pill.png", 360, 120, 48, hex_color("#0B2F6E", 0.55), shadow=False)
    card(folder, "LevelPill.png", 360, 120, 48, hex_color("#0B2F6E", 0.55), shadow=False)
    button(folder, "ButtonBlue.png", 600, 200, hex_color("#5EC8FF"), hex_color("#2C8CF0"), hex_color("#1A5FB8"))
    dialog_panel(folder)
    close_button(folder)
    icon_update(folder)
    icon_no_internet(folder)
    icon_tracking(folder)
    icon_video(folder)
    icon_consent(folder)
    spinner(folder)


if __name__ == "__main__":
    main()
