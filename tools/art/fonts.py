"""The game's fonts, rasterised from DejaVu into the engine's font format:
one frame per character, the character's advance wide and a line high."""

import os

import numpy as np
from PIL import Image, ImageDraw, ImageFont

import artlib as A

FONT_DIR = "/usr/share/fonts/truetype/dejavu/"

# U+00A0 is the thousands separator of French numbers.
CHARACTERS = ([chr(c) for c in range(32, 127)] + ["\u00a0"] +
              [chr(c) for c in range(0xC0, 0x100) if c not in (0xD7, 0xF7)] +
              list("’‘“”«»…€×œŒ°·—–µ"))

# The counter font holds only what numbers need.
DIGITS = list("0123456789 ,.:+-x×%/\u00a0")

# name, face, pixel size, outline px, shadow px, style, characters
FONTS = [
    ("title", "DejaVuSans-Bold.ttf", 44, 3, 3, "gold", CHARACTERS),
    ("heading", "DejaVuSans-Bold.ttf", 30, 2, 2, "white", CHARACTERS),
    ("button", "DejaVuSans-Bold.ttf", 24, 0, 2, "white", CHARACTERS),
    ("body", "DejaVuSans.ttf", 20, 0, 0, "white", CHARACTERS),
    ("small", "DejaVuSans.ttf", 15, 0, 0, "white", CHARACTERS),
    ("hud", "DejaVuSans-Bold.ttf", 22, 2, 1, "white", CHARACTERS),
    ("score", "DejaVuSans-Bold.ttf", 22, 2, 1, "white", CHARACTERS),
    ("debug", "DejaVuSansMono.ttf", 11, 0, 0, "white", CHARACTERS),
    ("digits", "DejaVuSans-Bold.ttf", 34, 3, 2, "gold", DIGITS),
]


def glyphs(face, px, outline, shadow, style, characters):
    font = ImageFont.truetype(os.path.join(FONT_DIR, face), px)
    ascent, descent = font.getmetrics()
    pad = outline + max(shadow - outline, 0)
    line = ascent + descent + 2 * outline + shadow
    out = []
    for ch in characters:
        advance = font.getlength(ch)
        w = max(1, int(round(advance)) + pad)
        mask = Image.new("L", (w + 2 * pad + 8, line), 0)
        ImageDraw.Draw(mask).text((pad + pad // 2 + 4, outline), ch, font=font, fill=255)
        m = np.asarray(mask, dtype=float) / 255.0
        layer = np.zeros(m.shape + (4,))
        if shadow:
            sh = np.roll(np.roll(A.dilate(m, outline) if outline else m, shadow, axis=0), shadow, axis=1)
            sh = A.blur_alpha(sh, 0.8)
            layer = A.over(layer, A.rgba(np.array([0.0, 0.0, 0.0]), sh * 0.6))
        if outline:
            ol = A.blur_alpha(A.dilate(m, outline), 0.5)
            layer = A.over(layer, A.rgba(np.array([0.08, 0.05, 0.03]), np.clip(ol * 1.2, 0, 1)))
        if style == "gold":
            grad = A.vgradient(line, m.shape[1], (1.0, 0.97, 0.7), (0.95, 0.55, 0.1))
            layer = A.over(layer, A.rgba(grad, m))
        else:
            layer = A.over(layer, A.rgba(np.array([1.0, 1.0, 1.0]), m))
        # keep the advance box: the cell starts pad/2 before the pen
        x0 = pad + 4
        cell = layer[:, x0:x0 + w]
        out.append((ch, A.to_image(cell)))
    return out


def generate(out):
    for name, face, px, outline, shadow, style, characters in FONTS:
        A.write_font(out, "data/fonts/%s.font" % name, glyphs(face, px, outline, shadow, style, characters))
