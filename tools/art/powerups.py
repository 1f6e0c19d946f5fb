"""Powerup and reward tokens: glossy medallions with a symbol each, a
spinning coin and fifteen gems."""

import math

import numpy as np

import artlib as A

SIZE = 48
SS = 3
FRAMES = 8

KINDS = {
    "reverse": ("reverse", (0.2, 0.5, 1.0)),
    "slow": ("hourglass", (0.2, 0.75, 0.7)),
    "stop": ("pause", (0.9, 0.2, 0.2)),
    "speed_shot": ("arrow_up", (1.0, 0.55, 0.1)),
    "lightning": ("bolt", (0.95, 0.8, 0.1)),
    "bomb": ("bomb", (0.35, 0.35, 0.4)),
    "wild_card": ("question", None),
    "scorpion": ("claw", (0.6, 0.15, 0.1)),
    "powerup_net": ("net", (0.25, 0.65, 0.3)),
    "frenzy": ("flame", (0.95, 0.3, 0.1)),
    "destroy_segment": ("blade", (0.6, 0.65, 0.75)),
    "lightning_storm": ("bolts", (0.5, 0.25, 0.85)),
}

GEM_COLOURS = [(0.15, 0.85, 0.35), (0.2, 0.5, 1.0), (0.95, 0.15, 0.25)]
GEM_CUTS = ["round", "square", "heart", "marquise", "triangle"]


def _rainbow(h, w):
    x, y = np.meshgrid(np.linspace(-1, 1, w), np.linspace(-1, 1, h))
    hue = (np.arctan2(y, x) / (2 * math.pi)) % 1.0
    rgb = np.zeros((h, w, 3))
    for k in range(6):
        c = np.array(A.hsv_to_rgb(k / 6.0, 0.8, 1.0))
        wgt = np.exp(-(((hue - k / 6.0 + 0.5) % 1.0 - 0.5) / 0.1) ** 2)
        rgb += wgt[..., None] * c
    return rgb / np.maximum(rgb.max(axis=2, keepdims=True), 1e-3)


def medallion(symbol, colour, frames):
    """The token drawn once, then a shine swept across it for each frame."""
    n = SIZE * SS
    disc = A.shape((n, n), lambda d, u: d.ellipse([4 * u, 4 * u, 96 * u, 96 * u], fill=255))
    inner = A.shape((n, n), lambda d, u: d.ellipse([16 * u, 16 * u, 84 * u, 84 * u], fill=255))
    rim = A.bevel(disc, A.gold(n, n), radius=4, depth=4, spec=0.9)
    face_col = _rainbow(n, n) if colour is None else np.broadcast_to(np.asarray(colour), (n, n, 3))
    gx, gy = A.grid(SIZE, SS)
    dome = np.clip(1.05 - 0.45 * np.sqrt((gx + 0.25) ** 2 + (gy + 0.3) ** 2), 0.4, 1.2)
    face = A.bevel(inner, face_col * dome[..., None], radius=6, depth=-3, spec=0.3)
    sym = A.symbol_mask(symbol, n)
    sym = A.sample(sym, gx / 0.62, gy / 0.62)
    shadow = A.rgba(np.array([0.0, 0.0, 0.0]), A.blur_alpha(sym, 2.5) * 0.6)
    symbol_layer = A.bevel(sym, (1.0, 1.0, 0.97), radius=2.5, depth=3, spec=0.5, ambient=0.7)
    base = A.over(A.over(A.over(rim, face), shadow), symbol_layer)
    gloss = np.exp(-(((gx + 0.3) ** 2 + (gy + 0.45) ** 2) / 0.08)) * inner * 0.35
    out = []
    for frame in range(frames):
        t = frame / frames
        band = np.exp(-((gx + gy - (-2.2 + 4.4 * t)) / 0.18) ** 2) * disc * 0.55
        lit = base.copy()
        lit[..., :3] = np.clip(lit[..., :3] + (band + gloss)[..., None], 0, 1)
        out.append(A.downsample(lit, SS))
    return out


def coin(frame, frames=12):
    n = SIZE * SS
    squash = abs(math.cos(frame * math.pi / frames))
    squash = max(squash, 0.08)
    half = 46 * squash

    def disc_draw(d, u):
        d.ellipse([(50 - half) * u, 4 * u, (50 + half) * u, 96 * u], fill=255)

    disc = A.shape((n, n), disc_draw)
    edge = A.shape((n, n), lambda d, u: d.ellipse([(50 - half - 3) * u, 4 * u, (50 + half + 3) * u, 96 * u],
                                                  fill=255))
    out = A.bevel(edge, (0.6, 0.38, 0.08), radius=2, depth=2, spec=0.6)
    face = A.bevel(disc, A.gold(n, n), radius=5, depth=4, spec=1.0)
    out = A.over(out, face)
    gx, gy = A.grid(SIZE, SS)
    star = A.symbol_mask("star", n)
    sym = A.sample(star, gx / (0.55 * squash), gy / 0.55)
    out = A.over(out, A.bevel(sym * disc, A.gold(n, n) * 0.8, radius=2, depth=4, spec=0.8))
    return A.downsample(out, SS)


def _gem_polys(cut):
    if cut == "round":
        outer = [(50 + 44 * math.cos(a), 52 + 42 * math.sin(a)) for a in np.linspace(0, 2 * math.pi, 9)[:-1]]
        return outer, (50, 45)
    if cut == "square":
        return [(14, 14), (86, 14), (86, 86), (14, 86)], (50, 46)
    if cut == "heart":
        pts = []
        for a in np.linspace(0, 2 * math.pi, 12, endpoint=False):
            x = 16 * math.sin(a) ** 3
            y = -(13 * math.cos(a) - 5 * math.cos(2 * a) - 2 * math.cos(3 * a) - math.cos(4 * a))
            pts.append((50 + x * 2.6, 48 + y * 2.6))
        return pts, (50, 44)
    if cut == "marquise":
        pts = [(50 + 46 * math.cos(a) * abs(math.cos(a)) ** 0.1, 50 + 30 * math.sin(a))
               for a in np.linspace(0, 2 * math.pi, 10, endpoint=False)]
        return pts, (50, 44)
    return [(50, 8), (92, 86), (8, 86)], (50, 58)


def gem(index, frames):
    """The gem cut once, then a twinkle wandering over it for each frame."""
    cut = GEM_CUTS[index % 5]
    colour = np.asarray(GEM_COLOURS[index // 5])
    n = SIZE * SS
    outer, centre = _gem_polys(cut)
    table = [(centre[0] + (x - centre[0]) * 0.45, centre[1] + (y - centre[1]) * 0.45) for x, y in outer]
    out = np.zeros((n, n, 4))
    k = len(outer)
    for i in range(k):
        a, b = outer[i], outer[(i + 1) % k]
        ta, tb = table[i], table[(i + 1) % k]
        mid = ((a[0] + b[0]) / 2 - 50, (a[1] + b[1]) / 2 - 50)
        facing = -(mid[0] * 0.6 + mid[1] * 0.8) / (math.hypot(*mid) + 1e-3)
        bright = 0.55 + 0.45 * facing
        m = A.shape((n, n), lambda d, u: d.polygon([(p[0] * u, p[1] * u) for p in (a, b, tb, ta)], fill=255))
        out = A.over(out, A.rgba(np.clip(colour * bright + 0.1 * max(facing, 0), 0, 1), m))
    tm = A.shape((n, n), lambda d, u: d.polygon([(p[0] * u, p[1] * u) for p in table], fill=255))
    out = A.over(out, A.rgba(np.clip(colour * 1.15 + 0.15, 0, 1), tm))
    lines = A.shape((n, n), lambda d, u: [d.line([(outer[i][0] * u, outer[i][1] * u),
                                                  (table[i][0] * u, table[i][1] * u)], fill=255, width=int(u))
                                           for i in range(k)] + [d.polygon([(p[0] * u, p[1] * u) for p in table],
                                                                           outline=255)])
    out[..., :3] = np.clip(out[..., :3] + lines[..., None] * 0.35, 0, 1)
    gx, gy = A.grid(SIZE, SS)
    result = []
    for frame in range(frames):
        t = frame / frames
        px, py = -0.35 + 0.5 * math.cos(t * 2 * math.pi), -0.3 + 0.3 * math.sin(t * 2 * math.pi)
        x, y = gx - px, gy - py
        tw = (np.exp(-np.abs(x) * np.abs(y) / 0.002) * np.clip(1 - np.sqrt(x * x + y * y) / 0.35, 0, 1)
              + np.exp(-(x * x + y * y) / 0.004))
        tw = tw * (0.4 + 0.6 * math.sin(t * math.pi) ** 2)
        lit = out.copy()
        lit[..., :3] = np.clip(lit[..., :3] + tw[..., None], 0, 1)
        lit[..., 3] = np.clip(np.maximum(lit[..., 3], np.clip(tw, 0, 1)), 0, 1)
        result.append(A.downsample(lit, SS))
    return result


def token_frames(kind):
    if kind == "reward_coin":
        return [coin(f) for f in range(12)]
    if kind.startswith("reward_gem_"):
        return gem(int(kind.rsplit("_", 1)[1]) - 1, FRAMES)
    if kind.startswith("color_bomb_") or kind.startswith("color_cloud_"):
        colour = A.BALL_COLOURS[int(kind[-1]) - 1]
        symbol = "bomb" if kind.startswith("color_bomb_") else "cloud"
        return medallion(symbol, colour, FRAMES)
    symbol, colour = KINDS[kind]
    return medallion(symbol, colour, FRAMES)


PARTS = 2


def generate(out, part=0):
    for kind in A.POWERUP_NAMES[part::PARTS]:
        A.write_sprite(out, "data/sprites/powerups/pu_%s.spr" % kind, [("Powerup", [("Idle", token_frames(kind))])])
