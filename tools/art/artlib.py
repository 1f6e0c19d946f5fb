"""Shared helpers of the art generators: sprite sheets, shading, noise, symbols."""

import math
import os

import numpy as np
from PIL import Image, ImageDraw, ImageFilter

# The nine ball colours in piece-type order, and the symbol each carries so
# that the types differ by shape as well as by colour.
BALL_COLOURS = [
    (0.93, 0.20, 0.18),
    (1.00, 0.82, 0.15),
    (0.20, 0.45, 0.95),
    (0.25, 0.78, 0.25),
    (0.62, 0.30, 0.90),
    (1.00, 0.55, 0.10),
    (0.15, 0.85, 0.90),
    (1.00, 0.45, 0.72),
    (0.85, 0.87, 0.92),
]
BALL_SYMBOLS = ["star", "sun", "drop", "leaf", "diamond", "triangle", "moon", "heart", "square"]

PIECE_NAMES = ([str(i) for i in range(1, 10)] +
               ["vise", "bomb", "lightning", "wild_card", "scorpion", "vise_flare",
                "frenzy_bullet", "segment_bullet"] +
               ["color_cloud_%d" % i for i in range(1, 10)] + ["lightning_bolt"])

POWERUP_NAMES = (["reverse", "slow", "stop", "speed_shot", "lightning", "bomb"] +
                 ["color_bomb_%d" % i for i in range(1, 10)] +
                 ["wild_card", "scorpion", "powerup_net", "frenzy", "destroy_segment"] +
                 ["color_cloud_%d" % i for i in range(1, 10)] +
                 ["lightning_storm", "reward_coin"] + ["reward_gem_%d" % i for i in range(1, 16)])

NINE_PIECE = ["TopLeft", "Top", "TopRight", "Left", "Center", "Right", "BotLeft", "Bot", "BotRight"]


# ---------------------------------------------------------------- output

WRITTEN = []  # every file this process wrote or confirmed


def write_if_changed(path, data):
    """Writes bytes only when they differ, so unchanged assets keep their times."""
    WRITTEN.append(os.path.abspath(path))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if os.path.exists(path):
        with open(path, "rb") as f:
            if f.read() == data:
                return
    with open(path, "wb") as f:
        f.write(data)


def to_image(rgba):
    """float RGBA (h, w, 4) in 0..1 → PIL image."""
    a = np.clip(rgba * 255.0 + 0.5, 0, 255).astype(np.uint8, order="C")  # PIL copies any other layout first
    return Image.fromarray(a, "RGBA" if a.shape[2] == 4 else "RGB")


def save_png(out_root, arc_path, image):
    import io
    buf = io.BytesIO()
    image.save(buf, "PNG", optimize=False, compress_level=6)
    write_if_changed(os.path.join(out_root, arc_path), buf.getvalue())


def save_jpg(out_root, arc_path, image, quality=90):
    import io
    buf = io.BytesIO()
    image.convert("RGB").save(buf, "JPEG", quality=quality)
    write_if_changed(os.path.join(out_root, arc_path), buf.getvalue())


def _next_pow2(v):
    p = 1
    while p < v:
        p *= 2
    return p


def bleed_edges(img):
    """Gives fully transparent pixels the colour of the nearest opaque ones,
    so that bilinear filtering does not pull dark fringes into the edges."""
    arr = np.asarray(img, dtype=float) / 255.0
    alpha = arr[..., 3]
    if alpha.min() > 0.0 or alpha.max() == 0.0:
        return img
    rgb = arr[..., :3]
    clear = alpha < 1.0 / 255
    acc = np.zeros_like(rgb)
    wsum = np.zeros_like(alpha)
    # The weighted colour and the weight are blurred as one four-band image:
    # the blur treats each band as it would a picture of its own.
    bands = np.concatenate([rgb * alpha[..., None], alpha[..., None]], axis=2)
    bands = Image.fromarray(np.clip(bands * 255, 0, 255).astype(np.uint8), "RGBA")
    for radius in (1, 3, 8):
        blurred = np.asarray(bands.filter(ImageFilter.GaussianBlur(radius)), dtype=float) / 255.0
        pa, pw = blurred[..., :3], blurred[..., 3]
        take = (wsum < 1e-4) & (pw > 1e-4)
        acc[take] = pa[take] / pw[take][:, None]
        wsum[take] = 1
        if not (clear & (wsum < 1e-4)).any():
            break  # wider blurs would only reach pixels that keep their colour
    rgb = np.where(clear[..., None] & (wsum[..., None] > 0), acc, rgb)
    out = np.concatenate([rgb, alpha[..., None]], axis=2)
    return Image.fromarray(np.clip(out * 255 + 0.5, 0, 255).astype(np.uint8), "RGBA")


# The largest texture side the driver takes.
MAX_SHEET = 1024


def pack_frames(frames, pad=1):
    """Shelf-packs frames (PIL RGBA images) into one power-of-two sheet.
    Each frame is extruded by its own edge pixels into the padding so that
    filtering and stretching never bleed a neighbour in. → (sheet, rects)."""
    order = sorted(range(len(frames)), key=lambda i: (-frames[i].size[1], -frames[i].size[0]))

    def shelves(width):
        places = {}
        x = y = shelf = 0
        for i in order:
            w, h = frames[i].size[0] + 2 * pad, frames[i].size[1] + 2 * pad
            if x + w > width:
                x, y, shelf = 0, y + shelf, 0
            places[i] = (x + pad, y + pad)
            x += w
            shelf = max(shelf, h)
        return places, _next_pow2(y + shelf)

    area = sum((f.size[0] + 2 * pad) * (f.size[1] + 2 * pad) for f in frames)
    widest = _next_pow2(max(f.size[0] for f in frames) + 2 * pad)
    width = max(_next_pow2(int(math.sqrt(area))), widest)
    while True:
        places, height = shelves(width)
        if height <= width * 2:
            break
        width *= 2
    # A near-square sheet can be twice the texels a narrower one needs (a
    # single tall frame, a column of digits): the smallest sheet wins.
    narrow = widest
    best = (places, width, height)
    while narrow < width:
        p, h = shelves(narrow)
        if h <= MAX_SHEET and narrow * h < best[1] * best[2]:
            best = (p, narrow, h)
        narrow *= 2
    places, width, height = best
    sheet = Image.new("RGBA", (width, height), (0, 0, 0, 0))
    rects = [None] * len(frames)
    for i, f in enumerate(frames):
        px, py = places[i]
        w, h = f.size
        if pad:
            big = f.resize((w + 2 * pad, h + 2 * pad), Image.NEAREST)
            big.paste(f, (pad, pad))
            # edges: copy the border rows and columns outward
            arr = np.array(big)
            arr[:pad, :] = arr[pad:pad + 1, :]
            arr[-pad:, :] = arr[-pad - 1:-pad, :]
            arr[:, :pad] = arr[:, pad:pad + 1]
            arr[:, -pad:] = arr[:, -pad - 1:-pad]
            sheet.paste(Image.fromarray(arr, "RGBA"), (px - pad, py - pad))
        else:
            sheet.paste(f, (px, py))
        rects[i] = (px / width, py / height, (px + w) / width, (py + h) / height)
    return sheet, rects


def _fmt(v):
    return ("%.6f" % v).rstrip("0").rstrip(".") if v != int(v) else "%d" % int(v)


def write_sprite(out_root, arc_path, anims, filter=True, mipmap=False, pad=1):
    """anims: [(anim name, [(sub name, [frame images])])]. Writes the sheet
    beside the sprite file (same name, .png) and the sprite file itself."""
    frames = [f for _, subs in anims for _, fs in subs for f in fs]
    frames = [bleed_edges(f if isinstance(f, Image.Image) else to_image(f)) for f in frames]
    sheet, rects = pack_frames(frames, pad)
    png_path = os.path.splitext(arc_path)[0] + ".png"
    save_png(out_root, png_path, sheet)
    lines = ["// Generated by tools/art; do not edit.",
             "Filter = %s" % ("true" if filter else "false"),
             "Mipmap = %s" % ("true" if mipmap else "false"),
             "Material_0 = ~%s" % png_path]
    k = 0
    for anim, subs in anims:
        lines += ["Anim %s" % anim, "{"]
        for sub, fs in subs:
            lines += ["\tSubAnim %s" % sub, "\t{"]
            for _ in fs:
                r = rects[k]
                k += 1
                lines += ["\t\tFrame", "\t\t{", "\t\t\tMaterial = 0",
                          "\t\t\tRect = [ %s ]" % ", ".join(_fmt(v) for v in r), "\t\t}"]
            lines += ["\t}"]
        lines += ["}"]
    write_if_changed(os.path.join(out_root, arc_path), ("\n".join(lines) + "\n").encode())


def gvf_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def write_font(out_root, arc_path, glyphs, pad=1):
    """glyphs: [(character, image)], every image the character's advance ×
    the line height. The sheet is filtered without mipmaps: text is drawn 1:1."""
    frames = [bleed_edges(g) for _, g in glyphs]
    sheet, rects = pack_frames(frames, pad)
    png_path = os.path.splitext(arc_path)[0] + ".png"
    save_png(out_root, png_path, sheet)
    lines = ["// Generated by tools/art; do not edit.", "Filter = true", "Mipmap = false",
             "Material_0 = ~%s" % png_path, "Anim Glyphs", "{"]
    for (ch, _), r in zip(glyphs, rects):
        lines += ["\tSubAnim Char %s" % gvf_string(ch), "\t{", "\t\tFrame", "\t\t{",
                  "\t\t\tMaterial = 0", "\t\t\tRect = [ %s ]" % ", ".join(_fmt(v) for v in r),
                  "\t\t}", "\t}"]
    lines += ["}"]
    write_if_changed(os.path.join(out_root, arc_path), ("\n".join(lines) + "\n").encode("utf-8"))


# ---------------------------------------------------------------- maths

def downsample(arr, factor):
    """Box-filters a (h*f, w*f, c) array down by factor, weighting colour by alpha."""
    h, w, c = arr.shape
    a = arr.reshape(h // factor, factor, w // factor, factor, c)
    if c == 4:
        alpha = a[..., 3:4]
        rgb = (a[..., :3] * alpha).mean(axis=(1, 3))
        al = alpha.mean(axis=(1, 3))
        rgb = np.where(al > 1e-6, rgb / np.maximum(al, 1e-6), 0.0)
        return np.concatenate([rgb, al], axis=2)
    return a.mean(axis=(1, 3))


def grid(size, factor=1):
    """Pixel-centre coordinates in -1..1 for a square of size pixels."""
    n = size * factor
    c = (np.arange(n) + 0.5) / n * 2.0 - 1.0
    x, y = np.meshgrid(c, c)
    return x, y


def smoothstep(e0, e1, x):
    t = np.clip((x - e0) / (e1 - e0), 0.0, 1.0)
    if np.ndim(t) == 0:
        return t * t * (3 - 2 * t)
    # t·t·(3 − 2t) in place: whole-frame temporaries cost more than the sums.
    s = np.multiply(t, 2)
    np.subtract(3, s, out=s)
    t *= t
    t *= s
    return t


def _noise_grid(shape, cells, rng, wrap):
    """The random grid of value_noise, and for each row and column the grid
    line before it and the eased fraction towards the next."""
    h, w = shape
    cy, cx = cells
    g = rng.random((cy + 1, cx + 1))
    if wrap:
        g[-1, :] = g[0, :]
        g[:, -1] = g[:, 0]
    ys = np.linspace(0, cy, h, endpoint=False) if wrap else np.linspace(0, cy, h)
    xs = np.linspace(0, cx, w, endpoint=False) if wrap else np.linspace(0, cx, w)
    y0 = np.minimum(ys.astype(int), cy - 1)
    x0 = np.minimum(xs.astype(int), cx - 1)
    fy = smoothstep(0, 1, ys - y0)[:, None]
    fx = smoothstep(0, 1, xs - x0)[None, :]
    return g, y0, x0, fy, fx


def value_noise(shape, cells, rng, wrap=False):
    """Smooth value noise of shape (h, w) from a random grid of cells (cy, cx)."""
    g, y0, x0, fy, fx = _noise_grid(shape, cells, rng, wrap)
    # Along x on the grid's few rows first, then along y: the same sums as
    # blending the four corners per pixel, at a fraction of the gathers.
    rows = g[:, x0] * (1 - fx) + g[:, x0 + 1] * fx
    out = rows[y0]
    out *= 1 - fy
    below = rows[y0 + 1]
    below *= fy
    out += below
    return out


def fbm(shape, base_cells, octaves, rng, gain=0.5):
    total = None
    amp, norm = 1.0, 0.0
    for o in range(octaves):
        k = 2 ** o
        cells = (max(1, int(base_cells[0] * k)), max(1, int(base_cells[1] * k)))
        layer = value_noise(shape, cells, rng)
        if total is None:
            total = layer  # the first at full weight: what adding it to zeros gives
        else:
            layer *= amp
            total += layer
        norm += amp
        amp *= gain
    total /= norm
    return total


def hsv_to_rgb(h, s, v):
    import colorsys
    return colorsys.hsv_to_rgb(h % 1.0, s, v)


def planes(colour, field):
    """colour × field (h, w) → an (h, w, 3) picture kept a colour plane at a
    time. Sums over such a picture, and between it and a field or a colour,
    run along whole rows; on a picture that keeps each pixel's three values
    together numpy steps three values at a time, several times slower."""
    field = np.asarray(field, dtype=float)
    out = np.empty((3,) + field.shape).transpose(tuple(range(1, field.ndim + 1)) + (0,))
    for i in range(3):
        np.multiply(colour[i], field, out=out[..., i])
    return out


def mix(a, b, t):
    a = np.asarray(a, dtype=float)
    b = np.asarray(b, dtype=float)
    d = b - a
    if d.ndim == 1 and len(d) == 3 and np.ndim(t) > 1 and np.shape(t)[-1] == 1:
        # two colours across a field: the picture kept a plane at a time
        out = planes(d, t[..., 0])
        out += a
        return out
    if d.ndim == 0 or np.broadcast_shapes(d.shape, np.shape(t)) != d.shape:
        return a + d * t
    d *= t
    d += a
    return d


# ---------------------------------------------------------------- symbols

def _star_points(cx, cy, r_out, r_in, n=5, rot=-math.pi / 2):
    pts = []
    for i in range(2 * n):
        r = r_out if i % 2 == 0 else r_in
        a = rot + i * math.pi / n
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


import functools


@functools.lru_cache(maxsize=None)
def symbol_mask(name, size=128):
    """A white-on-black mask (float array size×size, 0..1) of a named symbol,
    drawn large and filtered down so its edges are smooth."""
    s = size * 4
    img = Image.new("L", (s, s), 0)
    d = ImageDraw.Draw(img)
    c = s / 2
    u = s / 100.0  # drawing unit

    def P(points):
        return [(c + x * u, c + y * u) for x, y in points]

    if name == "star":
        d.polygon(_star_points(c, c + 3 * u, 46 * u, 19 * u), fill=255)
    elif name == "sun":
        d.ellipse([c - 24 * u, c - 24 * u, c + 24 * u, c + 24 * u], fill=255)
        for i in range(8):
            a = i * math.pi / 4
            pts = [(math.cos(a) * 46, math.sin(a) * 46),
                   (math.cos(a + 0.22) * 30, math.sin(a + 0.22) * 30),
                   (math.cos(a - 0.22) * 30, math.sin(a - 0.22) * 30)]
            d.polygon(P(pts), fill=255)
    elif name == "drop":
        d.ellipse([c - 30 * u, c - 8 * u, c + 30 * u, c + 46 * u], fill=255)
        d.polygon(P([(0, -46), (27, 8), (-27, 8)]), fill=255)
    elif name == "leaf":
        d.chord([c - 62 * u, c - 40 * u, c + 30 * u, c + 52 * u], 270, 90, fill=255)
        d.chord([c - 30 * u, c - 52 * u, c + 62 * u, c + 40 * u], 90, 270, fill=255)
        img2 = Image.new("L", (s, s), 0)
        d2 = ImageDraw.Draw(img2)
        d2.ellipse([c - 32 * u, c - 46 * u, c + 32 * u, c + 46 * u], fill=255)
        from PIL import ImageChops
        img = ImageChops.multiply(img, img2).rotate(-35, resample=Image.BICUBIC)
        d = ImageDraw.Draw(img)
        d.line(P([(-22, 30), (20, -28)]), fill=0, width=int(5 * u))
    elif name == "diamond":
        d.polygon(P([(0, -46), (36, 0), (0, 46), (-36, 0)]), fill=255)
    elif name == "triangle":
        d.polygon(P([(0, -42), (44, 36), (-44, 36)]), fill=255)
    elif name == "moon":
        d.ellipse([c - 44 * u, c - 44 * u, c + 44 * u, c + 44 * u], fill=255)
        d.ellipse([c - 22 * u, c - 56 * u, c + 58 * u, c + 24 * u], fill=0)
    elif name == "heart":
        d.ellipse([c - 44 * u, c - 34 * u, c + 2 * u, c + 12 * u], fill=255)
        d.ellipse([c - 2 * u, c - 34 * u, c + 44 * u, c + 12 * u], fill=255)
        d.polygon(P([(-42, -2), (42, -2), (0, 44)]), fill=255)
    elif name == "square":
        d.rounded_rectangle([c - 34 * u, c - 34 * u, c + 34 * u, c + 34 * u], radius=8 * u, fill=255)
    elif name == "bolt":
        d.polygon(P([(10, -48), (-26, 6), (-2, 6), (-12, 48), (26, -8), (2, -8)]), fill=255)
    elif name == "bolts":
        for dx in (-28, 0, 28):
            d.polygon(P([(dx + 6, -44), (dx - 12, 2), (dx, 2), (dx - 6, 44), (dx + 13, -6), (dx + 1, -6)]),
                      fill=255)
    elif name == "reverse":
        d.arc([c - 38 * u, c - 38 * u, c + 38 * u, c + 38 * u], 200, 520, fill=255, width=int(14 * u))
        d.polygon(P([(-54, -4), (-20, -4), (-37, 26)]), fill=255)
    elif name == "hourglass":
        d.polygon(P([(-30, -44), (30, -44), (4, 0), (30, 44), (-30, 44), (-4, 0)]), fill=255)
        d.rectangle([c - 36 * u, c - 48 * u, c + 36 * u, c - 40 * u], fill=255)
        d.rectangle([c - 36 * u, c + 40 * u, c + 36 * u, c + 48 * u], fill=255)
    elif name == "pause":
        d.rounded_rectangle([c - 32 * u, c - 38 * u, c - 8 * u, c + 38 * u], radius=4 * u, fill=255)
        d.rounded_rectangle([c + 8 * u, c - 38 * u, c + 32 * u, c + 38 * u], radius=4 * u, fill=255)
    elif name == "play":
        d.polygon(P([(-26, -40), (40, 0), (-26, 40)]), fill=255)
    elif name == "arrow_up":
        d.polygon(P([(0, -48), (34, -6), (12, -6), (12, 44), (-12, 44), (-12, -6), (-34, -6)]), fill=255)
    elif name == "bomb":
        d.ellipse([c - 34 * u, c - 22 * u, c + 34 * u, c + 46 * u], fill=255)
        d.rectangle([c - 10 * u, c - 32 * u, c + 10 * u, c - 16 * u], fill=255)
        d.line(P([(0, -32), (10, -42), (22, -40)]), fill=255, width=int(6 * u))
        d.polygon(_star_points(c + 26 * u, c - 40 * u, 12 * u, 5 * u, 6), fill=255)
    elif name == "question":
        d.arc([c - 28 * u, c - 46 * u, c + 28 * u, c + 6 * u], 180, 430, fill=255, width=int(13 * u))
        d.rectangle([c - 7 * u, c + 0 * u, c + 7 * u, c + 18 * u], fill=255)
        d.ellipse([c - 9 * u, c + 26 * u, c + 9 * u, c + 44 * u], fill=255)
    elif name == "claw":
        d.pieslice([c - 44 * u, c - 40 * u, c + 4 * u, c + 30 * u], 120, 340, fill=255)
        d.pieslice([c - 4 * u, c - 40 * u, c + 44 * u, c + 30 * u], 200, 60, fill=255)
        d.ellipse([c - 16 * u, c + 10 * u, c + 16 * u, c + 46 * u], fill=255)
    elif name == "net":
        w = int(6 * u)
        for i in range(-2, 3):
            d.line(P([(i * 18 - 30, -44), (i * 18 + 30, 44)]), fill=255, width=w)
            d.line(P([(i * 18 + 30, -44), (i * 18 - 30, 44)]), fill=255, width=w)
        mask = Image.new("L", (s, s), 0)
        ImageDraw.Draw(mask).ellipse([c - 44 * u, c - 44 * u, c + 44 * u, c + 44 * u], fill=255)
        from PIL import ImageChops
        img = ImageChops.multiply(img, mask)
        d = ImageDraw.Draw(img)
        d.ellipse([c - 46 * u, c - 46 * u, c + 46 * u, c + 46 * u], outline=255, width=int(7 * u))
    elif name == "flame":
        d.ellipse([c - 30 * u, c - 6 * u, c + 30 * u, c + 46 * u], fill=255)
        d.polygon(P([(-30, 20), (-14, -30), (-2, -8), (8, -48), (30, 20)]), fill=255)
        d.ellipse([c - 12 * u, c + 12 * u, c + 12 * u, c + 40 * u], fill=90)
    elif name == "cross":
        w = int(16 * u)
        d.line(P([(-34, -34), (34, 34)]), fill=255, width=w)
        d.line(P([(34, -34), (-34, 34)]), fill=255, width=w)
    elif name == "cloud":
        for (x, y, r) in [(-24, 8, 22), (0, -8, 28), (24, 6, 22), (0, 16, 24)]:
            d.ellipse([c + (x - r) * u, c + (y - r) * u, c + (x + r) * u, c + (y + r) * u], fill=255)
        d.rectangle([c - 24 * u, c + 8 * u, c + 24 * u, c + 30 * u], fill=255)
    elif name == "music":
        d.ellipse([c - 38 * u, c + 14 * u, c - 8 * u, c + 40 * u], fill=255)
        d.ellipse([c + 6 * u, c + 4 * u, c + 36 * u, c + 30 * u], fill=255)
        d.rectangle([c - 14 * u, c - 40 * u, c - 6 * u, c + 26 * u], fill=255)
        d.rectangle([c + 28 * u, c - 50 * u, c + 36 * u, c + 16 * u], fill=255)
        d.polygon(P([(-14, -40), (36, -50), (36, -34), (-14, -24)]), fill=255)
    elif name == "speaker":
        d.polygon(P([(-44, -14), (-24, -14), (0, -38), (0, 38), (-24, 14), (-44, 14)]), fill=255)
        for r in (20, 36):
            d.arc([c - r * u, c - r * u, c + r * u, c + r * u], -50, 50, fill=255, width=int(7 * u))
    elif name == "back":
        d.polygon(P([(-44, 0), (-8, -36), (-8, -14), (40, -14), (40, 14), (-8, 14), (-8, 36)]), fill=255)
    elif name == "gear":
        for i in range(8):
            a = i * math.pi / 4
            pts = [(math.cos(a + o) * r, math.sin(a + o) * r) for o, r in
                   [(-0.2, 30), (-0.14, 46), (0.14, 46), (0.2, 30)]]
            d.polygon(P(pts), fill=255)
        d.ellipse([c - 34 * u, c - 34 * u, c + 34 * u, c + 34 * u], fill=255)
        d.ellipse([c - 13 * u, c - 13 * u, c + 13 * u, c + 13 * u], fill=0)
    elif name == "lock":
        d.rounded_rectangle([c - 34 * u, c - 6 * u, c + 34 * u, c + 44 * u], radius=6 * u, fill=255)
        d.arc([c - 24 * u, c - 46 * u, c + 24 * u, c + 10 * u], 180, 360, fill=255, width=int(10 * u))
        d.rectangle([c - 24 * u, c - 20 * u, c - 14 * u, c - 4 * u], fill=255)
        d.rectangle([c + 14 * u, c - 20 * u, c + 24 * u, c - 4 * u], fill=255)
        d.ellipse([c - 7 * u, c + 8 * u, c + 7 * u, c + 22 * u], fill=0)
    elif name == "check":
        d.line(P([(-36, 2), (-10, 28), (38, -30)]), fill=255, width=int(16 * u), joint="curve")
    elif name == "coin":
        d.ellipse([c - 44 * u, c - 44 * u, c + 44 * u, c + 44 * u], fill=255)
        d.ellipse([c - 32 * u, c - 32 * u, c + 32 * u, c + 32 * u], fill=150)
        d.polygon(_star_points(c, c + 2 * u, 24 * u, 10 * u), fill=255)
    elif name == "trophy":
        d.pieslice([c - 34 * u, c - 60 * u, c + 34 * u, c + 16 * u], 0, 180, fill=255)
        d.rectangle([c - 34 * u, c - 40 * u, c + 34 * u, c - 20 * u], fill=255)
        d.arc([c - 48 * u, c - 36 * u, c - 20 * u, c - 4 * u], 90, 270, fill=255, width=int(6 * u))
        d.arc([c + 20 * u, c - 36 * u, c + 48 * u, c - 4 * u], 270, 90, fill=255, width=int(6 * u))
        d.rectangle([c - 6 * u, c + 14 * u, c + 6 * u, c + 30 * u], fill=255)
        d.rounded_rectangle([c - 26 * u, c + 30 * u, c + 26 * u, c + 44 * u], radius=3 * u, fill=255)
    elif name == "skull":
        d.ellipse([c - 38 * u, c - 44 * u, c + 38 * u, c + 26 * u], fill=255)
        d.rounded_rectangle([c - 22 * u, c + 10 * u, c + 22 * u, c + 42 * u], radius=6 * u, fill=255)
        d.ellipse([c - 26 * u, c - 16 * u, c - 4 * u, c + 8 * u], fill=0)
        d.ellipse([c + 4 * u, c - 16 * u, c + 26 * u, c + 8 * u], fill=0)
        d.polygon(P([(0, 10), (-6, 20), (6, 20)]), fill=0)
        for x in (-12, 0, 12):
            d.line(P([(x, 30), (x, 42)]), fill=0, width=int(4 * u))
    elif name == "blade":
        for i in range(8):
            a = i * math.pi / 4
            pts = [(0, 0), (math.cos(a) * 46, math.sin(a) * 46), (math.cos(a + 0.5) * 30, math.sin(a + 0.5) * 30)]
            d.polygon(P(pts), fill=255)
        d.ellipse([c - 26 * u, c - 26 * u, c + 26 * u, c + 26 * u], fill=255)
        d.ellipse([c - 8 * u, c - 8 * u, c + 8 * u, c + 8 * u], fill=0)
    elif name == "gem":
        d.polygon(P([(-40, -14), (-20, -38), (20, -38), (40, -14), (0, 44)]), fill=255)
    elif name == "rainbow":
        for i, r in enumerate((46, 36, 26)):
            d.pieslice([c - r * u, c - r * u + 16 * u, c + r * u, c + r * u + 16 * u], 180, 360,
                       fill=255 if i % 2 == 0 else 0)
        d.pieslice([c - 16 * u, c, c + 16 * u, c + 32 * u], 180, 360, fill=255)
    else:
        raise ValueError("unknown symbol " + name)
    img = img.resize((size, size), Image.LANCZOS)
    # Cached for the whole worker, shared by every part it runs: read-only,
    # so that no part can change what a later one draws.
    mask = np.asarray(img, dtype=float) / 255.0
    mask.setflags(write=False)
    return mask


def sample(mask, u, v):
    """Bilinear sample of a square mask at u, v in -1..1 (outside: 0)."""
    n = mask.shape[0]
    fx = (u + 1) * 0.5 * (n - 1)
    fy = (v + 1) * 0.5 * (n - 1)
    inside = (fx >= 0) & (fx <= n - 1) & (fy >= 0) & (fy <= n - 1)
    fx = np.clip(fx, 0, n - 1.001)
    fy = np.clip(fy, 0, n - 1.001)
    x0 = fx.astype(int)
    y0 = fy.astype(int)
    tx = fx - x0
    ty = fy - y0
    a = mask[y0, x0] * (1 - tx) + mask[y0, x0 + 1] * tx
    b = mask[y0 + 1, x0] * (1 - tx) + mask[y0 + 1, x0 + 1] * tx
    return np.where(inside, a * (1 - ty) + b * ty, 0.0)


def mask_image(mask, colour, size=None):
    """A tinted RGBA float image of a mask."""
    if size is not None and mask.shape[0] != size:
        mask = np.asarray(Image.fromarray((mask * 255).astype(np.uint8)).resize((size, size), Image.LANCZOS),
                          dtype=float) / 255.0
    out = np.zeros(mask.shape + (4,))
    out[..., :3] = colour
    out[..., 3] = mask
    return out


def blur_alpha(alpha, radius):
    img = Image.fromarray(np.clip(alpha * 255, 0, 255).astype(np.uint8))
    return np.asarray(img.filter(ImageFilter.GaussianBlur(radius)), dtype=float) / 255.0


def _box_half_width(radius):
    """The half-width of each of blur_float's three box passes."""
    return max(1, int(round(radius * 0.8)))


def _box_reach(radius):
    """How far blur_float spreads a pixel."""
    return 3 * _box_half_width(radius) if radius > 0 else 0


def _box_rows(src, k):
    """One box pass down the rows of src: each row the mean of the 2k + 1
    rows round it, the edge rows repeated."""
    n = len(src)
    if src.size < 4096:
        pad = [(k + 1, k)] + [(0, 0)] * (src.ndim - 1)
        c = np.cumsum(np.pad(src, pad, mode="edge"), axis=0)
    else:
        # The running sums a whole row at a time, in the order cumsum adds
        # them, so they round alike: cumsum down the rows of a large frame
        # walks it a column at a time, several times slower.
        c = np.empty((n + 2 * k + 1,) + src.shape[1:])
        add = np.add
        c[0] = src[0]
        for j in range(1, k + 1):
            add(c[j - 1], src[0], out=c[j])
        for j in range(n):
            add(c[k + j], src[j], out=c[k + 1 + j])
        last = src[n - 1]
        for j in range(n + k + 1, n + 2 * k + 1):
            add(c[j - 1], last, out=c[j])
    out = np.subtract(c[2 * k + 1:], c[:n])
    out /= 2 * k + 1
    return out


def blur_float(arr, radius):
    """Gaussian-like blur in full precision: three box passes per axis."""
    if radius <= 0:
        return arr
    k = _box_half_width(radius)
    out = np.asarray(arr, dtype=float)
    for _ in range(3):
        out = _box_rows(out, k)
    # across: the same passes down the rows of the transposed frame
    out = _transposed(out)
    for _ in range(3):
        out = _box_rows(out, k)
    return _transposed(out)


def _transposed(a):
    """a with its first two axes swapped, laid out anew. On a large frame
    numpy's own copy reads or writes across whole columns; strips of 16
    rows keep both sides in the cache."""
    if a.ndim != 2 or a.size < 65536:
        return np.ascontiguousarray(a.swapaxes(0, 1))
    h, w = a.shape
    out = np.empty((w, h))
    for i in range(0, h, 16):
        out[:, i:i + 16] = a[i:i + 16].T
    return out


def dilate(alpha, px):
    img = Image.fromarray(np.clip(alpha * 255, 0, 255).astype(np.uint8))
    return np.asarray(img.filter(ImageFilter.MaxFilter(2 * px + 1)), dtype=float) / 255.0


def over(dst, src):
    """Porter-Duff 'over' of float RGBA arrays."""
    sa = src[..., 3:4]
    da = dst[..., 3:4]
    oa = sa + da * (1 - sa)
    rgb = (src[..., :3] * sa + dst[..., :3] * da * (1 - sa)) / np.maximum(oa, 1e-6)
    return np.concatenate([rgb, oa], axis=2)


def sphere(size, factor, radius=0.94):
    """Normals of a sphere on a size×size frame (supersampled by factor):
    x, y, z arrays and the coverage (1 inside)."""
    x, y = grid(size, factor)
    x = x / radius
    y = y / radius
    r2 = x * x + y * y
    inside = r2 <= 1.0
    z = np.sqrt(np.clip(1.0 - r2, 0.0, 1.0))
    return x, y, z, inside.astype(float)


LIGHT = np.array([-0.45, -0.6, 0.66])
LIGHT = LIGHT / np.linalg.norm(LIGHT)


def shade_glossy(base, x, y, z, inside, gloss=1.0, rim=0.35):
    """Glossy shading of a sphere whose surface colour is base (h, w, 3):
    diffuse, ambient, a sharp specular spot, a soft sky reflection at the
    top and a coloured rim light at the bottom. → RGBA."""
    ndl = np.clip(x * LIGHT[0] + y * LIGHT[1] + z * LIGHT[2], 0, 1)
    hv = LIGHT + np.array([0, 0, 1.0])
    hv = hv / np.linalg.norm(hv)
    ndh = np.clip(x * hv[0] + y * hv[1] + z * hv[2], 0, 1)
    spec = gloss * (ndh ** 60) * 1.1
    sheen = gloss * 0.5 * (ndh ** 8)
    fres = (1 - z) ** 2.5
    sky = np.clip(-y, 0, 1) * fres * 0.35 * gloss
    bounce = np.clip(y, 0, 1) * fres * rim
    col = base * (0.28 + 0.85 * ndl)[..., None]
    col = col + bounce[..., None] * base * 1.2
    col = col + (sky + sheen * 0.25)[..., None] * np.array([0.9, 0.95, 1.0])
    col = col + spec[..., None]
    # darker silhouette for a crisp outline
    edge = smoothstep(0.82, 1.0, 1 - z)
    col = col * (1 - 0.35 * edge)[..., None]
    out = np.zeros(x.shape + (4,))
    out[..., :3] = np.clip(col, 0, 1)
    out[..., 3] = inside
    return out


def rotate_x(x, y, z, angle):
    """Rotates view-space points about the horizontal axis (the roll)."""
    c, s = math.cos(angle), math.sin(angle)
    return x, c * y - s * z, s * y + c * z


def _bevel_terms(h, depth, radius, spec, shine, ambient):
    """The light on a height field: colour × the first term + the second."""
    gy, gx = np.gradient(h)
    nx, ny = -gx * depth * radius, -gy * depth * radius
    nz = np.ones_like(nx)
    norm = np.sqrt(nx * nx + ny * ny + nz * nz)
    nx, ny, nz = nx / norm, ny / norm, nz / norm
    ndl = np.clip(nx * LIGHT[0] + ny * LIGHT[1] + nz * LIGHT[2], 0, 1)
    hv = LIGHT + np.array([0, 0, 1.0])
    hv = hv / np.linalg.norm(hv)
    ndh = np.clip(nx * hv[0] + ny * hv[1] + nz * hv[2], 0, 1)
    return ambient + (1 - ambient) * ndl / max(LIGHT[2], 1e-3) * 0.8, spec * ndh ** shine


def bevel_light(mask, radius=6.0, depth=3.0, spec=0.6, shine=40, ambient=0.35):
    """The light bevel() puts on each pixel of a shape: (lit, shine), the
    colour there × lit + shine. For a shape lit once and coloured anew."""
    mask = np.asarray(mask, dtype=float)
    flat_lit, flat_shine = _bevel_terms(np.zeros((3, 3)), depth, radius, spec, shine, ambient)
    lit, shine_term = np.full(mask.shape, flat_lit[1, 1]), np.full(mask.shape, flat_shine[1, 1])
    # Beyond the shape's box grown by the blur's reach and the gradient's
    # step the ground is flat: lit once, it gives there what lighting the
    # whole frame would, to the last bit.
    rows, cols = np.nonzero(mask.any(axis=1))[0], np.nonzero(mask.any(axis=0))[0]
    if len(rows):
        m = _box_reach(radius) + 2
        box = (slice(max(rows[0] - m, 0), min(rows[-1] + 1 + m, mask.shape[0])),
               slice(max(cols[0] - m, 0), min(cols[-1] + 1 + m, mask.shape[1])))
        part = mask[box]
        h = blur_float(part, radius) if radius > 0 else part
        lit[box], shine_term[box] = _bevel_terms(h, depth, radius, spec, shine, ambient)
    return lit, shine_term


def bevel(mask, colour, radius=6.0, depth=3.0, spec=0.6, shine=40, ambient=0.35):
    """Lights a flat shape as if raised: the blurred mask is its height.
    colour is an RGB triple or an (h, w, 3) array. → RGBA float."""
    mask = np.asarray(mask, dtype=float)
    lit, shine_term = bevel_light(mask, radius, depth, spec, shine, ambient)
    out = np.zeros((4,) + mask.shape).transpose(1, 2, 0)  # a plane at a time, as planes() keeps pictures
    col = np.asarray(colour, dtype=float)
    rgb = planes(col, lit) if col.ndim == 1 else col * lit[..., None]
    rgb += shine_term[..., None]
    out[..., :3] = np.clip(rgb, 0, 1)
    out[..., 3] = mask
    return out


def shape(size, draw, factor=4):
    """A mask drawn by draw(ImageDraw, unit) on a size (w, h) canvas at factor× and
    filtered down. unit maps 0..100 drawing units to the width."""
    w, h = size
    img = Image.new("L", (w * factor, h * factor), 0)
    draw(ImageDraw.Draw(img), w * factor / 100.0)
    img = img.resize((w, h), Image.LANCZOS)
    return np.asarray(img, dtype=float) / 255.0


def vgradient(h, w, top, bottom):
    t = np.linspace(0, 1, h)[:, None, None]
    return np.broadcast_to(np.asarray(top) * (1 - t) + np.asarray(bottom) * t, (h, w, 3)).copy()


def rgba(rgb, alpha):
    out = np.zeros(alpha.shape + (4,))
    out[..., :3] = rgb
    out[..., 3] = alpha
    return out


def gold(h, w):
    """A warm metallic gradient, light at the top. → (h, w, 3)."""
    t = np.linspace(0, 1, h)[:, None]
    band = 0.5 + 0.5 * np.cos(t * 2 * math.pi * 1.2 + 0.4)
    top = np.array([[1.0, 0.93, 0.6]])
    mid = np.array([[0.85, 0.6, 0.18]])
    low = np.array([[0.55, 0.32, 0.08]])
    c = mid * band + low * (1 - band)
    k = np.clip(1 - t * 3, 0, 1)
    c = c * (1 - k) + top * k
    return np.broadcast_to(c[:, None, :], (h, w, 3)).copy()
