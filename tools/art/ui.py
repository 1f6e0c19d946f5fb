"""Interface art: nine-piece panels and buttons, progress bar, icons,
round buttons, rating stars, divider and the title logo."""

import math

import numpy as np
from PIL import Image, ImageDraw, ImageFont

import artlib as A

FONT_DIR = "/usr/share/fonts/truetype/dejavu/"


def slice_nine(img, corner, edge=8):
    """Cuts a panel image into the nine pieces of the background widget:
    corners of corner px, edges and centre edge px along their stretch."""
    arr = img if isinstance(img, np.ndarray) else np.asarray(img, dtype=float) / 255.0
    h, w = arr.shape[:2]
    cx0, cy0 = (w - edge) // 2, (h - edge) // 2
    cols = [(0, corner), (cx0, cx0 + edge), (w - corner, w)]
    rows = [(0, corner), (cy0, cy0 + edge), (h - corner, h)]
    pieces = []
    for r0, r1 in rows:
        for c0, c1 in cols:
            pieces.append(arr[r0:r1, c0:c1].copy())
    return list(zip(A.NINE_PIECE, [[p] for p in pieces]))


def stone_panel(w, h, corner):
    """Carved dark stone framed by a thick gold rim with a ruby in each corner."""
    rng = np.random.default_rng(21)
    n = A.fbm((h, w), (h / 16.0, w / 16.0), 4, rng)
    k = 4
    outer = A.shape((w, h), lambda d, u: d.rounded_rectangle([2, 2, w * k - 2, h * k - 2], radius=18 * k, fill=255),
                    factor=k)
    inner = A.shape((w, h), lambda d, u: d.rounded_rectangle([11 * k, 11 * k, (w - 11) * k, (h - 11) * k],
                                                             radius=10 * k, fill=255), factor=k)
    groove = A.shape((w, h), lambda d, u: d.rounded_rectangle([6 * k, 6 * k, (w - 6) * k, (h - 6) * k],
                                                              radius=14 * k, outline=255, width=k), factor=k)
    rim = A.bevel(outer, A.gold(h, w), radius=3, depth=4, spec=0.9)
    rim[..., :3] *= (1 - 0.45 * groove)[..., None]
    stone = np.stack([0.2 + 0.07 * n, 0.16 + 0.06 * n, 0.14 + 0.05 * n], axis=2)
    face = A.bevel(inner, stone, radius=5, depth=-3, spec=0.05, ambient=0.85)
    out = A.over(rim, face)
    for cx, cy in [(9, 9), (w - 9, 9), (9, h - 9), (w - 9, h - 9)]:
        gem = A.shape((w, h), lambda d, u: d.ellipse([(cx - 5) * k, (cy - 5) * k, (cx + 5) * k, (cy + 5) * k],
                                                     fill=255), factor=k)
        out = A.over(out, A.bevel(gem, (0.85, 0.1, 0.15), radius=2, depth=4, spec=1.0, shine=50))
    return out


def dark_panel(w, h, corner):
    outer = A.shape((w, h), lambda d, u: d.rounded_rectangle([2, 2, w * 4 - 2, h * 4 - 2], radius=corner * 3,
                                                             fill=255), factor=4)
    line = A.shape((w, h), lambda d, u: d.rounded_rectangle([6, 6, w * 4 - 6, h * 4 - 6], radius=corner * 3 - 4,
                                                            outline=255, width=5), factor=4)
    body = A.rgba(A.vgradient(h, w, (0.1, 0.09, 0.14), (0.03, 0.03, 0.06)), outer * 0.78)
    return A.over(body, A.rgba(np.array([0.95, 0.78, 0.4]), line * 0.85))


def button_face(w, h, top, bottom, pressed=False, grey=False):
    r = h * 0.3
    outer = A.shape((w, h), lambda d, u: d.rounded_rectangle([2, 2, w * 4 - 2, h * 4 - 2], radius=r * 4, fill=255),
                    factor=4)
    inner = A.shape((w, h), lambda d, u: d.rounded_rectangle([14, 14, w * 4 - 14, h * 4 - 14], radius=(r - 3) * 4,
                                                             fill=255), factor=4)
    rim = A.bevel(outer, A.gold(h, w) * (0.8 if pressed else 1.0), radius=2, depth=4, spec=0.8)
    grad = A.vgradient(h, w, bottom if pressed else top, top if pressed else bottom)
    face = A.bevel(inner, grad, radius=5, depth=(-3 if pressed else 3), spec=0.3, ambient=0.7)
    out = A.over(rim, face)
    if not pressed:
        y = np.linspace(0, 1, h)[:, None]
        gloss = np.clip(1 - y / 0.45, 0, 1) ** 2 * 0.35 * inner
        out[..., :3] = np.clip(out[..., :3] + gloss[..., None], 0, 1)
    if grey:
        lum = out[..., :3].mean(axis=2, keepdims=True)
        out[..., :3] = lum * 0.75
    return out


def groove(w, h):
    outer = A.shape((w, h), lambda d, u: d.rounded_rectangle([2, 2, w * 4 - 2, h * 4 - 2], radius=h * 1.8, fill=255),
                    factor=4)
    return A.bevel(outer, A.vgradient(h, w, (0.05, 0.04, 0.03), (0.25, 0.2, 0.15)), radius=3, depth=-4, spec=0.1,
                   ambient=0.8)


def fill_bar(w, h):
    outer = A.shape((w, h), lambda d, u: d.rounded_rectangle([6, 6, w * 4 - 6, h * 4 - 6], radius=h * 1.6, fill=255),
                    factor=4)
    grad = A.vgradient(h, w, (1.0, 0.95, 0.55), (0.9, 0.45, 0.05))
    out = A.bevel(outer, grad, radius=2, depth=3, spec=0.6, ambient=0.8)
    glow = A.blur_alpha(outer, 2) * 0.6
    return A.over(A.rgba(np.array([1.0, 0.8, 0.3]), glow), out)


def check_box(size, ticked):
    """A sunken box, empty while a switch is off, with a bright tick while on."""
    n = size * 3
    box = A.shape((n, n), lambda d, u: d.rounded_rectangle([8 * u, 8 * u, 92 * u, 92 * u], radius=16 * u, fill=255))
    rim = A.shape((n, n), lambda d, u: d.rounded_rectangle([3 * u, 3 * u, 97 * u, 97 * u], radius=20 * u, fill=255))
    out = A.bevel(rim, A.gold(n, n), radius=3, depth=4, spec=0.8)
    out = A.over(out, A.bevel(box, A.vgradient(n, n, (0.05, 0.04, 0.03), (0.2, 0.16, 0.12)), radius=4, depth=-4,
                              spec=0.1, ambient=0.8))
    if ticked:
        tick = A.shape((n, n), lambda d, u: d.line([(24 * u, 52 * u), (43 * u, 72 * u), (78 * u, 28 * u)], fill=255,
                                                   width=int(14 * u), joint="curve"))
        out = A.over(out, A.rgba(np.array([0.0, 0.0, 0.0]), A.blur_alpha(tick, 4) * 0.7))
        out = A.over(out, A.bevel(tick, (1.0, 0.97, 0.8), radius=3, depth=4, spec=0.9))
    return A.downsample(out, 3)


ICONS = [("Pause", "pause"), ("Play", "play"), ("Music", "music"), ("Sound", "speaker"), ("Back", "back"),
         ("Settings", "gear"), ("Lock", "lock"), ("Check", "check"), ("Coin", "coin"), ("Heart", "heart"),
         ("Star", "star"), ("StarEmpty", "star"), ("Trophy", "trophy"), ("Skull", "skull")]


def icon(symbol, size=48, empty=False, colour=None):
    n = size * 3
    m = A.symbol_mask(symbol, n)
    gx, gy = A.grid(size, 3)
    m = A.sample(m, gx / 0.82, gy / 0.82)
    outline = A.dilate(m, 4)
    base = A.rgba(np.array([0.08, 0.05, 0.02]), A.blur_alpha(outline, 1.5))
    if empty:
        body = A.bevel(m, (0.35, 0.33, 0.3), radius=3, depth=3, spec=0.2)
    else:
        col = A.gold(n, n) if colour is None else np.broadcast_to(np.asarray(colour), (n, n, 3))
        body = A.bevel(m, col, radius=3, depth=4, spec=0.8, ambient=0.6)
    return A.downsample(A.over(base, body), 3)


def round_button(size, pressed):
    n = size * 3
    outer = A.shape((n, n), lambda d, u: d.ellipse([3 * u, 3 * u, 97 * u, 97 * u], fill=255))
    inner = A.shape((n, n), lambda d, u: d.ellipse([12 * u, 12 * u, 88 * u, 88 * u], fill=255))
    rim = A.bevel(outer, A.gold(n, n), radius=4, depth=4, spec=0.9)
    top, bottom = (0.2, 0.7, 0.5), (0.03, 0.3, 0.22)
    face = A.bevel(inner, A.vgradient(n, n, bottom if pressed else top, top if pressed else bottom), radius=8,
                   depth=(-3 if pressed else 3), spec=0.4)
    return A.downsample(A.over(rim, face), 3)


def divider():
    w, h = 256, 16
    x = np.linspace(-1, 1, w)[None, :]
    y = np.linspace(-1, 1, h)[:, None]
    line = np.exp(-(y / 0.15) ** 2) * np.clip(1 - np.abs(x) ** 3, 0, 1)
    diamond = np.clip(1 - (np.abs(x) * 14 + np.abs(y)) , 0, 1)
    a = np.clip(line + diamond * 1.5, 0, 1)
    return A.rgba(A.gold(h, w), a)


def ribbon():
    """A red banner with swallow-tailed ends, cut into Left, Center and Right."""
    w, h = 160, 56
    k = 4

    def draw(d, u):
        d.polygon([(0, 10 * k), (30 * k, 10 * k), (30 * k, 50 * k), (0, 50 * k), (12 * k, 30 * k)], fill=150)
        d.polygon([(w * k, 10 * k), ((w - 30) * k, 10 * k), ((w - 30) * k, 50 * k), (w * k, 50 * k),
                   ((w - 12) * k, 30 * k)], fill=150)
        d.rectangle([22 * k, 4 * k, (w - 22) * k, 44 * k], fill=255)

    mask = A.shape((w, h), draw, factor=k)
    red = A.vgradient(h, w, (0.85, 0.16, 0.12), (0.45, 0.05, 0.04))
    body = A.bevel(np.minimum(mask * 1.7, 1.0), red * np.where(mask < 0.7, 0.65, 1.0)[..., None], radius=2,
                   depth=3, spec=0.35)
    trim = A.shape((w, h), lambda d, u: [d.line([(22 * k, y * k), ((w - 22) * k, y * k)], fill=255, width=k * 2)
                                         for y in (8, 40)], factor=k)
    out = A.over(body, A.rgba(np.array([0.98, 0.8, 0.35]), trim * 0.9))
    return [("Left", [out[:, :40]]), ("Center", [out[:, 76:84]]), ("Right", [out[:, w - 40:]])]


def badge(size=96):
    n = size * 3
    gx, gy = A.grid(size, 3)
    r = np.sqrt(gx * gx + gy * gy)
    ang = np.arctan2(gy, gx)
    burst = (r < 0.78 + 0.14 * (np.cos(ang * 16) > 0)).astype(float)
    burst = A.blur_float(burst, 1.0)
    disc = A.shape((n, n), lambda d, u: d.ellipse([20 * u, 20 * u, 80 * u, 80 * u], fill=255))
    ring = A.shape((n, n), lambda d, u: d.ellipse([26 * u, 26 * u, 74 * u, 74 * u], outline=255, width=int(2 * u)))
    out = A.over(A.rgba(np.array([0.0, 0.0, 0.0]), A.blur_float(burst, 6) * 0.5),
                 A.bevel(burst, A.gold(n, n), radius=3, depth=4, spec=0.8))
    out = A.over(out, A.bevel(disc, A.vgradient(n, n, (0.95, 0.25, 0.2), (0.55, 0.06, 0.05)), radius=6, depth=4,
                              spec=0.5))
    out = A.over(out, A.rgba(np.array([1.0, 0.85, 0.45]), ring))
    return A.downsample(out, 3)


def _font(bold, size):
    return ImageFont.truetype(FONT_DIR + ("DejaVuSans-Bold.ttf" if bold else "DejaVuSans.ttf"), size)


def logo():
    w, h = 512, 256
    s = 2
    text = Image.new("L", (w * s, h * s), 0)
    d = ImageDraw.Draw(text)
    f = _font(True, 96 * s)
    box = d.textbbox((0, 0), "ZARVO", font=f)
    tw = box[2] - box[0]
    x0 = (w * s - tw - 120 * s) // 2 - box[0]
    d.text((x0, 84 * s - box[1]), "ZARVO", font=f, fill=255)
    m = np.asarray(text.resize((w, h), Image.LANCZOS), dtype=float) / 255.0
    outline = A.dilate(m, 5)
    shadow = A.blur_alpha(np.roll(np.roll(outline, 6, axis=0), 4, axis=1), 5)
    out = A.rgba(np.array([0.0, 0.0, 0.0]), shadow * 0.7)
    out = A.over(out, A.bevel(outline, (0.3, 0.12, 0.04), radius=2, depth=2, spec=0.3))
    goldc = A.vgradient(h, w, (1.0, 0.95, 0.6), (0.85, 0.45, 0.05))
    out = A.over(out, A.bevel(m, goldc, radius=4, depth=5, spec=0.9, shine=30))
    # the "2" sits in a jade medallion at the right
    cx, cy, r = x0 / s + tw / s + 62, 130, 50
    med = A.shape((w, h), lambda d, u: d.ellipse([(cx - r) * 4, (cy - r) * 4, (cx + r) * 4, (cy + r) * 4],
                                                 fill=255), factor=4)
    ring = A.shape((w, h), lambda d, u: d.ellipse([(cx - r - 7) * 4, (cy - r - 7) * 4, (cx + r + 7) * 4,
                                                   (cy + r + 7) * 4], fill=255), factor=4)
    out = A.over(out, A.rgba(np.array([0.0, 0.0, 0.0]), A.blur_alpha(ring, 6) * 0.6))
    out = A.over(out, A.bevel(ring, A.gold(h, w), radius=3, depth=4, spec=0.9))
    out = A.over(out, A.bevel(med, A.vgradient(h, w, (0.2, 0.85, 0.6), (0.02, 0.3, 0.2)), radius=8, depth=4,
                              spec=0.8))
    two = Image.new("L", (w * 4, h * 4), 0)
    f2 = _font(True, 84 * 4)
    d2 = ImageDraw.Draw(two)
    b2 = d2.textbbox((0, 0), "2", font=f2)
    d2.text((cx * 4 - (b2[0] + b2[2]) / 2, cy * 4 - (b2[1] + b2[3]) / 2), "2", font=f2, fill=255)
    m2 = np.asarray(two.resize((w, h), Image.LANCZOS), dtype=float) / 255.0
    out = A.over(out, A.rgba(np.array([0.0, 0.1, 0.05]), A.dilate(m2, 3) * 0.8))
    out = A.over(out, A.bevel(m2, (1.0, 0.97, 0.85), radius=3, depth=4, spec=0.7))
    # sparkles on the letters
    gx, gy = np.meshgrid(np.arange(w), np.arange(h))
    for px, py, k in [(x0 / s + 30, 82, 1.0), (x0 / s + tw / s * 0.62, 152, 0.8), (cx + 30, cy - 40, 0.9)]:
        dx, dy = gx - px, gy - py
        tw_ = np.exp(-np.abs(dx) * np.abs(dy) / (3.0 * k)) * np.clip(1 - np.sqrt(dx * dx + dy * dy) / (26 * k), 0, 1)
        tw_ += np.exp(-(dx * dx + dy * dy) / (12 * k))
        out = A.over(out, A.rgba(np.array([1.0, 1.0, 0.95]), np.clip(tw_, 0, 1)))
    return out


def generate(out):
    u = "data/sprites/ui/"
    A.write_sprite(out, u + "panel.spr", [("Panel", slice_nine(stone_panel(96, 96, 32), 32))])
    A.write_sprite(out, u + "panel_dark.spr", [("Panel", slice_nine(dark_panel(48, 48, 16), 16))])
    for name, top, bottom in [("button", (0.25, 0.75, 0.5), (0.04, 0.35, 0.22)),
                              ("button_red", (0.9, 0.3, 0.25), (0.45, 0.06, 0.05)),
                              # a switch that is on
                              ("button_gold", (1.0, 0.8, 0.3), (0.6, 0.32, 0.02))]:
        anims = [("Normal", slice_nine(button_face(64, 64, top, bottom), 20)),
                 ("Pressed", slice_nine(button_face(64, 64, top, bottom, pressed=True), 20)),
                 ("Disabled", slice_nine(button_face(64, 64, top, bottom, grey=True), 20))]
        A.write_sprite(out, u + name + ".spr", anims)
    A.write_sprite(out, u + "check_box.spr", [("Box", [("Off", [check_box(40, False)]),
                                                       ("On", [check_box(40, True)])])])
    A.write_sprite(out, u + "progress_back.spr", [("Back", slice_nine(groove(32, 32), 12))])
    A.write_sprite(out, u + "progress_fill.spr", [("Fill", slice_nine(fill_bar(32, 32), 12))])
    icons = [(name, [icon(sym, empty=(name == "StarEmpty"),
                          colour=(0.95, 0.25, 0.3) if name == "Heart" else None)]) for name, sym in ICONS]
    A.write_sprite(out, u + "icons.spr", [("Icons", icons)])
    A.write_sprite(out, u + "round_button.spr",
                   [("Round", [("Normal", [round_button(64, False)]), ("Pressed", [round_button(64, True)])])])
    A.write_sprite(out, u + "stars.spr", [("Stars", [("Full", [icon("star", 64)]),
                                                     ("Empty", [icon("star", 64, empty=True)])])])
    A.write_sprite(out, u + "divider.spr", [("Divider", [("Divider", [divider()])])])
    A.write_sprite(out, u + "ribbon.spr", [("Ribbon", ribbon())])
    A.write_sprite(out, u + "badge.spr", [("Badge", [("Badge", [badge()])])])
    A.save_png(out, "data/images/logo.png", A.bleed_edges(A.to_image(logo())))
