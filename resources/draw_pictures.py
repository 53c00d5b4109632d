#!/usr/bin/env python3
"""Draws the program's pictures: the application icon, the Copyright Info
icon, the About window's smiley-face picture and its mouse pointer.

This script is their source: each picture is a short list of shapes below.
Change a shape, run the script from anywhere, and commit what it writes
beside itself (PNG files, and an SVG of the application icon for the icon
theme). It needs nothing beyond Python 3.
"""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# --- shapes -----------------------------------------------------------------
# Each shape answers a signed distance in drawing units: negative inside,
# positive outside. Pixels are covered by sampling, so edges come out smooth.


def circle(cx, cy, r):
    def d(x, y):
        return math.hypot(x - cx, y - cy) - r

    return d, (cx - r, cy - r, cx + r, cy + r)


def ellipse(cx, cy, rx, ry):
    def d(x, y):
        return (math.hypot((x - cx) / rx, (y - cy) / ry) - 1.0) * min(rx, ry)

    return d, (cx - rx, cy - ry, cx + rx, cy + ry)


def arc(cx, cy, r, start, end, width):
    """A stroke along a circle from angle `start` to `end` (degrees, clockwise
    from the right, as y grows downwards), with round ends."""
    a0, a1 = math.radians(start), math.radians(end)
    ends = [(cx + r * math.cos(a), cy + r * math.sin(a)) for a in (a0, a1)]
    half = width / 2.0

    def d(x, y):
        a = math.atan2(y - cy, x - cx)
        if a < a0:
            a += 2 * math.pi
        if a0 <= a <= a1:
            return abs(math.hypot(x - cx, y - cy) - r) - half
        return min(math.hypot(x - ex, y - ey) for ex, ey in ends) - half

    pad = r + half
    return d, (cx - pad, cy - pad, cx + pad, cy + pad)


def polygon(points, grow=0.0):
    """A closed polygon, grown outwards by `grow` units (negative shrinks)."""

    def d(x, y):
        inside = False
        best = float("inf")
        n = len(points)
        for i in range(n):
            (x1, y1), (x2, y2) = points[i], points[(i + 1) % n]
            if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
                inside = not inside
            dx, dy = x2 - x1, y2 - y1
            t = max(0.0, min(1.0, ((x - x1) * dx + (y - y1) * dy) / (dx * dx + dy * dy)))
            best = min(best, math.hypot(x - x1 - t * dx, y - y1 - t * dy))
        return (-best if inside else best) - grow

    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return d, (min(xs) - grow, min(ys) - grow, max(xs) + grow, max(ys) + grow)


def ring(cx, cy, r, width):
    """A circle's outline of the given width, centred on radius r."""

    def d(x, y):
        return abs(math.hypot(x - cx, y - cy) - r) - width / 2.0

    pad = r + width / 2.0
    return d, (cx - pad, cy - pad, cx + pad, cy + pad)


# --- pictures ---------------------------------------------------------------
# A picture is (units wide, units high, background or None, layers); a layer
# is (shape, colour), later layers drawn over earlier ones. A colour may be a
# function of the position, for shading.

INK = (58, 36, 0)
WHITE = (255, 255, 255)


def application_icon():
    """A yellow smiley: the program's icon, in the main and About windows."""
    return 64, 64, None, [
        (circle(32, 32, 30.5), (90, 58, 0)),
        (circle(32, 32, 28), (250, 212, 32)),
        (ellipse(23, 25, 4, 6.5), INK),
        (ellipse(41, 25, 4, 6.5), INK),
        (circle(24.3, 22.4, 1.5), WHITE),
        (circle(42.3, 22.4, 1.5), WHITE),
        (arc(32, 31, 18, 25, 155, 3.6), INK),
    ]


def copyright_icon():
    """A green smiley that winks and sticks its tongue out: Copyright Info's
    own icon, unlike the application icon."""
    green_ink = (24, 70, 20)
    return 64, 64, None, [
        (circle(32, 32, 30.5), green_ink),
        (circle(32, 32, 28), (150, 222, 92)),
        (arc(23, 28, 5.5, 200, 340, 2.8), green_ink),
        (ellipse(42, 25, 4, 6.5), green_ink),
        (circle(43.3, 22.4, 1.5), WHITE),
        (circle(38, 47, 7), (150, 20, 50)),
        (circle(38, 47, 5.6), (232, 80, 106)),
        (arc(32, 30, 16, 20, 160, 3.4), green_ink),
    ]


def smiley_picture():
    """The About window's picture: a shaded smiley on the window's grey."""
    cx, cy, r = 60.0, 58.0, 53.0

    def shaded(x, y):
        # Lit from the upper left: bright near the light, deeper at the rim.
        t = min(1.0, math.hypot(x - (cx - 20), y - (cy - 22)) / (1.6 * r))
        light, deep = (255, 240, 120), (236, 170, 10)
        return tuple(round(a + (b - a) * t) for a, b in zip(light, deep))

    return 125, 122, (192, 192, 192), [
        (circle(cx + 5, cy + 5, r), (150, 150, 150)),
        (circle(cx, cy, r + 2), (90, 58, 0)),
        (circle(cx, cy, r), shaded),
        (ellipse(cx - 17, cy - 14, 7, 12), INK),
        (ellipse(cx + 17, cy - 14, 7, 12), INK),
        (circle(cx - 14.5, cy - 19, 2.6), WHITE),
        (circle(cx + 19.5, cy - 19, 2.6), WHITE),
        (arc(cx, cy - 4, 33, 25, 155, 6.5), INK),
        (ring(cx, cy, r - 3, 1.2), (255, 250, 200)),
    ]


def about_pointer():
    """The About window's mouse pointer: an arrow carrying a small smiley.
    Its hot spot is the arrow's tip, at (1, 1)."""
    arrow = [(1, 1), (1, 21), (5.5, 16.5), (9, 24), (12.5, 22.5), (9, 15), (15, 15)]
    return 32, 32, None, [
        (polygon(arrow, 1.0), (0, 0, 0)),
        (polygon(arrow, -0.4), WHITE),
        (circle(23, 23, 8.5), (90, 58, 0)),
        (circle(23, 23, 7.3), (250, 212, 32)),
        (circle(20.3, 20.6, 1.3), INK),
        (circle(25.7, 20.6, 1.3), INK),
        (arc(23, 22.5, 4.5, 25, 155, 1.4), INK),
    ]


# --- rendering --------------------------------------------------------------

SAMPLES = 4  # per pixel side


def render(picture, width, height):
    units_w, units_h, background, layers = picture
    sx, sy = units_w / width, units_h / height
    offsets = [(i + 0.5) / SAMPLES for i in range(SAMPLES)]
    pixels = []
    for py in range(height):
        row = []
        for px in range(width):
            r = g = b = a = 0.0
            for oy in offsets:
                for ox in offsets:
                    x, y = (px + ox) * sx, (py + oy) * sy
                    colour = background
                    for (shape, box), fill in layers:
                        if box[0] <= x <= box[2] and box[1] <= y <= box[3] and shape(x, y) < 0:
                            colour = fill(x, y) if callable(fill) else fill
                    if colour is not None:
                        r, g, b, a = r + colour[0], g + colour[1], b + colour[2], a + 1
            n = SAMPLES * SAMPLES
            if a == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((round(r / a), round(g / a), round(b / a), round(255 * a / n)))
        pixels.append(row)
    return pixels


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png(path, pixels, palette=False):
    height, width = len(pixels), len(pixels[0])
    if palette:
        # An indexed picture of at most 256 colours: colours are made coarser
        # until they fit.
        bits = 8
        while True:
            step = 1 << (8 - bits)
            coarse = [[tuple(min(255, (c // step) * step + step // 2 if step > 1 else c)
                             for c in p[:3]) for p in row] for row in pixels]
            colours = sorted({p for row in coarse for p in row})
            if len(colours) <= 256:
                break
            bits -= 1
        index = {c: i for i, c in enumerate(colours)}
        raw = b"".join(b"\0" + bytes(index[p] for p in row) for row in coarse)
        header = struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0)
        extra = png_chunk(b"PLTE", b"".join(bytes(c) for c in colours))
    else:
        raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in pixels)
        header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
        extra = b""
    data = (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + extra +
            png_chunk(b"IDAT", zlib.compress(raw, 9)) + png_chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(data)


def hex_colour(c):
    return "#%02x%02x%02x" % c


def write_application_icon_svg(path):
    """The same icon as a scalable picture for the icon theme; its shapes
    repeat application_icon() one for one."""
    ink = hex_colour(INK)
    arc_start = (32 + 18 * math.cos(math.radians(25)), 31 + 18 * math.sin(math.radians(25)))
    arc_end = (32 + 18 * math.cos(math.radians(155)), 31 + 18 * math.sin(math.radians(155)))
    svg = f"""<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">
  <circle cx="32" cy="32" r="30.5" fill="#5a3a00"/>
  <circle cx="32" cy="32" r="28" fill="#fad420"/>
  <ellipse cx="23" cy="25" rx="4" ry="6.5" fill="{ink}"/>
  <ellipse cx="41" cy="25" rx="4" ry="6.5" fill="{ink}"/>
  <circle cx="24.3" cy="22.4" r="1.5" fill="#ffffff"/>
  <circle cx="42.3" cy="22.4" r="1.5" fill="#ffffff"/>
  <path d="M {arc_start[0]:.3f} {arc_start[1]:.3f} A 18 18 0 0 1 {arc_end[0]:.3f} {arc_end[1]:.3f}"
        fill="none" stroke="{ink}" stroke-width="3.6" stroke-linecap="round"/>
</svg>
"""
    with open(path, "w") as f:
        f.write(svg)


def main():
    icons = os.path.join(HERE, "icons")
    os.makedirs(icons, exist_ok=True)
    for size in (16, 32, 48, 64, 128, 256):
        write_png(os.path.join(icons, f"zentorra-{size}.png"),
                  render(application_icon(), size, size))
    for size in (16, 32, 48):
        write_png(os.path.join(icons, f"copyright-{size}.png"),
                  render(copyright_icon(), size, size))
    write_application_icon_svg(os.path.join(icons, "zentorra.svg"))
    write_png(os.path.join(HERE, "smiley.png"), render(smiley_picture(), 125, 122), palette=True)
    write_png(os.path.join(HERE, "about-pointer.png"), render(about_pointer(), 32, 32))


if __name__ == "__main__":
    main()
