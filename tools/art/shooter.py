"""The shooter: a golden idol cannon on a stone pedestal, its shadow, the
speed-shot beam and the aiming reticles."""

import math

import numpy as np
from PIL import Image

import artlib as A

SIZE = 96
LEAN_FRAMES = 9
MAX_LEAN = 24.0  # degrees at either end


def _pedestal():
    s = SIZE * 2
    mask = A.shape((s, s), lambda d, u: d.ellipse([8 * u, 46 * u, 92 * u, 96 * u], fill=255))
    rng = np.random.default_rng(5)
    stone = A.fbm((s, s), (6, 6), 4, rng)
    rgb = np.stack([0.42 + 0.2 * stone, 0.38 + 0.18 * stone, 0.33 + 0.15 * stone], axis=2)
    ped = A.bevel(mask, rgb, radius=5, depth=4, spec=0.2)
    rim = A.shape((s, s), lambda d, u: d.ellipse([14 * u, 50 * u, 86 * u, 90 * u], outline=255, width=int(3 * u)))
    ped = A.over(ped, A.bevel(rim, (0.95, 0.75, 0.3), radius=2, depth=3, spec=0.8))
    return ped


def _turret(lean):
    """The idol turned by lean degrees about the shooter's pivot, where the
    ball ready to fire sits in an open socket: the ball is drawn over the
    idol, so the socket stays clear of anything that would cover it."""
    s = SIZE * 2
    cx, cy = 50, 50
    ring_out, ring_in = 28, 20.5

    def barrel_draw(d, u):
        d.rounded_rectangle([42 * u, 10 * u, 58 * u, (cy - ring_in + 4) * u], radius=5 * u, fill=255)
        d.polygon([(38 * u, 2 * u), (62 * u, 2 * u), (58 * u, 12 * u), (42 * u, 12 * u)], fill=255)

    def fins_draw(d, u):
        for side in (-1, 1):
            d.polygon([((cx + side * 20) * u, (cy - 8) * u), ((cx + side * 44) * u, (cy - 12) * u),
                       ((cx + side * 36) * u, (cy + 2) * u), ((cx + side * 46) * u, (cy + 14) * u),
                       ((cx + side * 20) * u, (cy + 18) * u)], fill=255)

    def disc(r):
        return A.shape((s, s), lambda d, u: d.ellipse([(cx - r) * u, (cy - r) * u, (cx + r) * u, (cy + r) * u],
                                                     fill=255))

    barrel = A.shape((s, s), barrel_draw)
    bands = A.shape((s, s), lambda d, u: [d.rectangle([40 * u, y * u, 60 * u, (y + 3.5) * u], fill=255)
                                          for y in (13, 21)])
    muzzle = A.shape((s, s), lambda d, u: d.ellipse([41 * u, 1 * u, 59 * u, 7 * u], fill=255))
    fins = A.shape((s, s), fins_draw)
    ring = np.clip(disc(ring_out) - disc(ring_in), 0, 1)
    socket = disc(ring_in)

    def studs_draw(d, u):
        for k in range(12):
            a = k * 2 * math.pi / 12
            x, y = cx + 24.3 * math.cos(a), cy + 24.3 * math.sin(a)
            d.ellipse([(x - 1.8) * u, (y - 1.8) * u, (x + 1.8) * u, (y + 1.8) * u], fill=255)

    studs = A.shape((s, s), studs_draw)
    goldc = A.gold(s, s)
    jade = (0.1, 0.62, 0.45)
    layer = A.bevel(fins, np.asarray(jade) * 0.8, radius=3, depth=4, spec=0.6)
    layer = A.over(layer, A.bevel(barrel, goldc, radius=4, depth=5, spec=0.9))
    layer = A.over(layer, A.bevel(bands * barrel, jade, radius=1.5, depth=3, spec=0.7))
    layer = A.over(layer, A.rgba(np.array([0.08, 0.05, 0.02]), muzzle * 0.95))
    layer = A.over(layer, A.rgba(np.array([0.0, 0.0, 0.0]), A.blur_float(disc(ring_out), 4) * 0.5))
    # The socket: a dark hollow, lit from its lower rim, empty while reloading.
    layer = A.over(layer, A.bevel(socket, (0.16, 0.1, 0.05), radius=6, depth=-4, spec=0.15))
    layer = A.over(layer, A.bevel(ring, goldc, radius=3, depth=5, spec=0.9))
    layer = A.over(layer, A.bevel(studs, (1.0, 0.9, 0.55), radius=1.2, depth=4, spec=1.0))
    img = A.to_image(layer).rotate(-lean, resample=Image.BICUBIC, center=(s * cx / 100, s * cy / 100))
    return np.asarray(img, dtype=float) / 255.0


def shooter_frames():
    ped = _pedestal()
    frames = []
    for i in range(LEAN_FRAMES):
        lean = -MAX_LEAN + 2 * MAX_LEAN * i / (LEAN_FRAMES - 1)
        frame = A.over(ped, _turret(lean))
        frames.append(A.downsample(frame, 2))
    return frames


def shadow():
    x, y = np.meshgrid(np.linspace(-1, 1, 96), np.linspace(-1, 1, 48))
    r = np.sqrt(x * x + y * y)
    dark = 0.5 * A.smoothstep(1.0, 0.3, r)
    out = np.ones((48, 96, 4))
    out[..., :3] = (1 - dark)[..., None]
    return out


def beam():
    w, h = 32, 256
    x = np.linspace(-1, 1, w)[None, :]
    y = np.linspace(0, 1, h)[:, None]
    core = np.exp(-(x / 0.12) ** 2)
    glow = np.exp(-(x / 0.45) ** 2) * 0.5
    fade = A.smoothstep(0.0, 0.25, y)
    ripple = 0.85 + 0.15 * np.sin(y * 60)
    alpha = np.clip((core + glow) * fade * ripple, 0, 1)
    out = np.ones((h, w, 4))
    out[..., :3] = np.clip(0.75 + 0.25 * core, 0, 1)[..., None] * np.ones((h, w, 1))
    out[..., 3] = alpha * np.ones((h, w))
    return out


def reticle(size, width):
    def draw(d, u):
        d.ellipse([12 * u, 12 * u, 88 * u, 88 * u], outline=255, width=int(width * u))
        for a in range(4):
            ang = a * math.pi / 2 + math.pi / 4
            c, s = math.cos(ang), math.sin(ang)
            d.line([(50 + 30 * c) * u, (50 + 30 * s) * u, (50 + 48 * c) * u, (50 + 48 * s) * u], fill=255,
                   width=int(width * u))
        d.ellipse([46 * u, 46 * u, 54 * u, 54 * u], fill=255)

    mask = A.shape((size, size), draw)
    halo = A.blur_alpha(mask, 1.5) * 0.6
    out = A.rgba(np.array([0.1, 0.1, 0.1]), halo)
    return A.over(out, A.rgba(np.array([1.0, 1.0, 1.0]), mask))


def generate(out):
    A.write_sprite(out, "data/sprites/shooter/shooter.spr", [("Shooter", [("Lean", shooter_frames())])])
    A.write_sprite(out, "data/sprites/shooter/shooter_shadow.spr", [("Shadow", [("Shadow", [shadow()])])])
    A.write_sprite(out, "data/sprites/shooter/beam.spr", [("Beam", [("Beam", [beam()])])])
    A.write_sprite(out, "data/sprites/shooter/reticle.spr", [("Reticle", [("Reticle", [reticle(40, 7)])])])
    A.write_sprite(out, "data/sprites/shooter/reticle_next.spr", [("Reticle", [("Reticle", [reticle(28, 8)])])])
