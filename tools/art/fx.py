"""Effect sprites: collapse bursts, explosion, sparkles, glows, rings,
smoke, sparks and lightning."""

import math

import numpy as np

import artlib as A

SS = 2
# The coloured collapse bursts' frame size; drawn at 96 pixels.
BURST_SHEET = 83


def burst(size, colour, frames=12, seed=1):
    rng = np.random.default_rng(seed)
    shards = [(rng.uniform(0, 2 * math.pi), rng.uniform(0.6, 1.0), rng.uniform(0.5, 1.0)) for _ in range(14)]
    gx, gy = A.grid(size, SS)
    r = np.sqrt(gx * gx + gy * gy)
    ang = np.arctan2(gy, gx)
    col = np.asarray(colour)
    out = []
    for f in range(frames):
        t = (f + 1) / frames
        flash = np.exp(-(r / (0.25 + 0.25 * t)) ** 2) * (1 - t) ** 1.5
        ring_r = 0.2 + 0.7 * t
        ring = np.exp(-((r - ring_r) / (0.05 + 0.05 * t)) ** 2) * (1 - t)
        bits = np.zeros_like(r)
        for a, speed, sz in shards:
            d = ring_r * speed * 1.05
            px, py = math.cos(a) * d, math.sin(a) * d
            rad = 0.07 * sz * (1 - 0.6 * t)
            bits = np.maximum(bits, np.exp(-(((gx - px) ** 2 + (gy - py) ** 2) / (rad * rad))) * (1 - t * 0.8))
        rays = (np.cos(ang * 6 + t * 2) * 0.5 + 0.5) ** 8 * np.exp(-(r / (0.3 + 0.5 * t)) ** 2) * (1 - t)
        alpha = np.clip(flash + ring * 0.9 + bits + rays * 0.6, 0, 1)
        white = np.clip(flash * 1.4 + bits * 0.4, 0, 1)
        rgb = A.mix(col, np.array([1.0, 1.0, 1.0]), white[..., None])
        out.append(A.downsample(A.rgba(rgb, alpha), SS))
    return out


def _radial(size, cells, octaves, seed):
    """Pixel coordinates, radius and a noise field for a billowing puff."""
    gx, gy = A.grid(size, 1)
    noise = A.fbm((size, size), (cells, cells), octaves, np.random.default_rng(seed))
    return gx, gy, np.sqrt(gx * gx + gy * gy), noise


def explosion(size=128, frames=16):
    gx, gy, r, noise = _radial(size, 5, 4, 77)
    out = []
    for f in range(frames):
        t = (f + 0.5) / frames
        radius = 0.25 + 0.7 * math.sqrt(t)
        edge = radius * (0.75 + 0.45 * noise)
        body = A.smoothstep(edge, edge - 0.15, r)
        heat = np.clip((1 - r / np.maximum(edge, 1e-3)) * (1.6 - 1.8 * t) + noise * 0.3, 0, 1)
        rgb = np.stack([np.clip(0.25 + heat * 1.8, 0, 1), np.clip(heat * 1.4 - 0.15, 0, 1),
                        np.clip(heat * 1.6 - 0.9, 0, 1)], axis=2)
        smoke = np.array([0.25, 0.22, 0.2])
        rgb = A.mix(smoke, rgb, np.clip(heat * 2.5, 0, 1)[..., None])
        alpha = body * np.clip(1.3 - t, 0, 1)
        out.append(A.rgba(rgb, alpha))
    return out


def sparkle(size=32, frames=8):
    gx, gy = A.grid(size, SS)
    out = []
    for f in range(frames):
        t = f / frames
        k = 0.35 + 0.65 * math.sin(t * math.pi)
        rot = t * math.pi / 4
        x = gx * math.cos(rot) - gy * math.sin(rot)
        y = gx * math.sin(rot) + gy * math.cos(rot)
        cross = np.exp(-(np.abs(x) * np.abs(y)) / (0.004 * k)) * np.clip(1 - np.sqrt(x * x + y * y) / k, 0, 1)
        core = np.exp(-((x * x + y * y) / (0.03 * k)))
        out.append(A.downsample(A.rgba(np.array([1.0, 1.0, 1.0]), np.clip(cross + core, 0, 1)), SS))
    return out


def star(size=32):
    mask = A.shape((size, size), lambda d, u: d.polygon(A._star_points(50 * u, 52 * u, 44 * u, 19 * u), fill=255))
    halo = A.blur_alpha(mask, 2.0) * 0.6
    base = A.rgba(np.array([1.0, 1.0, 1.0]), halo)
    return A.over(base, A.bevel(mask, (1.0, 1.0, 1.0), radius=1.5, depth=2, spec=0.3, ambient=0.75))


def glow(size=64):
    gx, gy = A.grid(size, 1)
    r = np.sqrt(gx * gx + gy * gy)
    return A.rgba(np.array([1.0, 1.0, 1.0]), np.clip(np.exp(-(r / 0.45) ** 2) * (1 - r), 0, 1))


def ring(size=128, frames=8):
    gx, gy = A.grid(size, 1)
    r = np.sqrt(gx * gx + gy * gy)
    out = []
    for f in range(frames):
        t = (f + 1) / frames
        rr = 0.15 + 0.8 * t
        a = np.exp(-((r - rr) / (0.04 + 0.04 * t)) ** 2) * (1 - t * 0.85)
        out.append(A.rgba(np.array([1.0, 1.0, 1.0]), a))
    return out


def smoke(size=64, frames=8):
    gx, gy, r, noise = _radial(size, 4, 3, 12)
    out = []
    for f in range(frames):
        t = (f + 1) / frames
        rr = 0.4 + 0.5 * t
        a = A.smoothstep(rr, rr * 0.4, r * (0.8 + 0.4 * noise)) * (1 - t) * 0.85
        shade = 0.45 + 0.35 * noise - 0.2 * gy
        out.append(A.rgba(np.stack([shade, shade * 0.97, shade * 0.94], axis=2), a))
    return out


def spark():
    x = np.linspace(-1, 1, 8)[None, :]
    y = np.linspace(0, 1, 32)[:, None]
    a = np.exp(-(x / 0.4) ** 2) * (y ** 1.5)
    return A.rgba(np.array([1.0, 1.0, 1.0]), a * np.ones((32, 8)))


def lightning(frames=4):
    w, h = 64, 256
    out = []
    for f in range(frames):
        rng = np.random.default_rng(900 + f)
        pts = [(0.0, 0.0), (0.0, 1.0)]
        disp = 0.35
        for _ in range(7):
            nxt = [pts[0]]
            for (x0, y0), (x1, y1) in zip(pts, pts[1:]):
                nxt.append(((x0 + x1) / 2 + rng.uniform(-disp, disp), (y0 + y1) / 2))
                nxt.append((x1, y1))
            pts = nxt
            disp *= 0.55
        xs = np.interp(np.linspace(0, 1, h), [p[1] for p in pts], [p[0] for p in pts])
        x = np.linspace(-1, 1, w)[None, :]
        d = np.abs(x - xs[:, None] * 0.6)
        core = np.exp(-(d / 0.04) ** 2)
        glowa = np.exp(-(d / 0.25) ** 2) * 0.6
        rgb = A.mix(np.array([0.55, 0.75, 1.0]), np.array([1.0, 1.0, 1.0]), core[..., None])
        out.append(A.rgba(rgb, np.clip(core + glowa, 0, 1)))
    return out


def generate(out):
    w = "data/sprites/fx/"
    A.write_sprite(out, w + "burst.spr", [("Burst", [("Burst", burst(96, (1.0, 0.95, 0.8)))])])
    # Twelve 96-pixel frames pack into a half-empty 512 x 512 sheet; at 83
    # pixels they fill a 512 x 256 one, and the effects draw them 96/83 as
    # large, which looks the same (a soft glow) at half the texture memory.
    for i, c in enumerate(A.BALL_COLOURS):
        A.write_sprite(out, w + "burst_%d.spr" % (i + 1), [("Burst", [("Burst", burst(BURST_SHEET, c, seed=i + 2))])])
    A.write_sprite(out, w + "explosion.spr", [("Explosion", [("Explosion", explosion())])])
    A.write_sprite(out, w + "sparkle.spr", [("Sparkle", [("Twinkle", sparkle())])])
    A.write_sprite(out, w + "star.spr", [("Star", [("Star", [star()])])])
    A.write_sprite(out, w + "glow.spr", [("Glow", [("Glow", [glow()])])])
    A.write_sprite(out, w + "ring.spr", [("Ring", [("Expand", ring())])])
    A.write_sprite(out, w + "smoke.spr", [("Smoke", [("Puff", smoke())])])
    A.write_sprite(out, w + "spark.spr", [("Spark", [("Spark", [spark()])])])
    A.write_sprite(out, w + "lightning.spr", [("Lightning", [("Arc", lightning())])])
