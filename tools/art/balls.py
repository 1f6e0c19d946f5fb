"""Balls of every piece type, their bullets, shadows, reflections and the
small balls the shooter holds."""

import math

import numpy as np
from PIL import Image, ImageDraw

import artlib as A

SS = 4  # supersampling factor
ROLL_FRAMES = 16

# Frames are sized to the pieces' spacing on the path (a ball of radius 16
# path units at the tablet's piece scale of 1.28 is about 41 px across).
BALL = 44
SIZES = {"vise": 56, "lightning": 88, "scorpion": 56, "vise_flare": 64, "frenzy_bullet": 24}

# Vise states in order; the flare shows one frame per state.
FLARE_COLOURS = [(1.0, 0.8, 0.3), (1.0, 0.25, 0.2), (0.3, 1.0, 0.4), (0.3, 0.6, 1.0), (0.4, 0.95, 1.0),
                 (0.75, 0.45, 1.0), (1.0, 1.0, 1.0), (1.0, 0.55, 0.1), (0.6, 0.6, 0.6)]


def _decals(qx, qy, qz, mask, count=4, radius=0.5):
    """Symbol decals spread round the rolling great circle; → coverage 0..1."""
    cover = np.zeros_like(qx)
    for k in range(count):
        phi = k * 2 * math.pi / count
        cy, cz = math.sin(phi), math.cos(phi)
        facing = qy * cy + qz * cz
        u = qx / radius
        v = (qy * math.cos(phi) - qz * math.sin(phi)) / radius
        m = A.sample(mask, u, v) * (facing > 0.3)
        cover = np.maximum(cover, m)
    return cover


def _marble(qx, qy, qz, seed):
    rng = np.random.default_rng(seed)
    n = np.zeros_like(qx)
    for _ in range(5):
        d = rng.normal(size=3)
        d = d / np.linalg.norm(d) * rng.uniform(2.0, 6.0)
        n += np.sin(qx * d[0] + qy * d[1] + qz * d[2] + rng.uniform(0, 6.28))
    return n / 5.0


def colour_ball(size, colour, symbol, angle, seed, gloss=1.0, radius=0.94):
    x, y, z, inside = A.sphere(size, SS, radius)
    qx, qy, qz = A.rotate_x(x, y, z, -angle)
    col = np.asarray(colour)
    marble = _marble(qx, qy, qz, seed)
    base = col[None, None, :] * (0.88 + 0.16 * marble)[..., None]
    # two fine gold rings mark the roll
    ring = np.exp(-((np.abs(qx) - 0.66) / 0.035) ** 2)
    base = A.mix(base, np.array([1.0, 0.9, 0.55]), (0.55 * ring)[..., None])
    deco = _decals(qx, qy, qz, A.symbol_mask(symbol))
    light = np.clip(col * 0.35 + 0.72, 0, 1)
    base = A.mix(base, light, (0.85 * deco)[..., None])
    out = A.shade_glossy(base, x, y, z, inside, gloss)
    return A.downsample(out, SS)


def wild_ball(size, angle, frame):
    x, y, z, inside = A.sphere(size, SS)
    qx, qy, qz = A.rotate_x(x, y, z, -angle)
    hue = np.arctan2(qy, qx) / (2 * math.pi) + qz * 0.25
    rgb = np.zeros(x.shape + (3,))
    for i, h in enumerate(np.linspace(0, 1, 7)[:-1]):
        r, g, b = A.hsv_to_rgb(h, 0.85, 1.0)
        w = np.exp(-(((hue - h + 0.5) % 1.0 - 0.5) / 0.09) ** 2)
        rgb += w[..., None] * np.array([r, g, b])
    rgb = rgb / np.maximum(rgb.max(axis=2, keepdims=True), 1e-3)
    tint = np.asarray(A.BALL_COLOURS[frame % 9])
    rgb = A.mix(rgb, tint, 0.45)
    deco = _decals(qx, qy, qz, A.symbol_mask("star"), radius=0.45)
    rgb = A.mix(rgb, np.array([1.0, 1.0, 1.0]), (0.9 * deco)[..., None])
    return A.downsample(A.shade_glossy(rgb, x, y, z, inside), SS)


def bomb_ball(size, angle, frame):
    x, y, z, inside = A.sphere(size, SS, 0.86)
    qx, qy, qz = A.rotate_x(x, y, z, -angle)
    base = np.zeros(x.shape + (3,)) + np.array([0.13, 0.13, 0.17])
    band = np.exp(-(qx / 0.12) ** 2)
    rivets = (np.cos(np.arctan2(qy, qz) * 8) > 0.7) * np.exp(-(qx / 0.06) ** 2)
    base = A.mix(base, np.array([0.55, 0.45, 0.25]), (0.8 * band)[..., None])
    base = A.mix(base, np.array([0.95, 0.85, 0.5]), rivets[..., None])
    deco = _decals(qx, qy, qz, A.symbol_mask("flame"), count=2, radius=0.42)
    base = A.mix(base, np.array([1.0, 0.45, 0.1]), (0.95 * deco * (np.abs(qx) > 0.0))[..., None])
    out = A.downsample(A.shade_glossy(base, x, y, z, inside, 1.2), SS)
    img = A.to_image(out)
    # fuse and its spark stay on top whatever the roll
    d = ImageDraw.Draw(img)
    s = size / 36.0
    d.line([(18 * s, 4 * s), (22 * s, 1.5 * s)], fill=(150, 120, 80, 255), width=max(1, int(2 * s)))
    flicker = 0.7 + 0.3 * math.sin(frame * 2.1)
    spark = Image.new("RGBA", img.size, (0, 0, 0, 0))
    sd = ImageDraw.Draw(spark)
    r = 3.2 * s * flicker
    sd.polygon(A._star_points(22.5 * s, 1.8 * s, r + 1.5, r * 0.35, 6, frame * 0.4), fill=(255, 230, 120, 255))
    img = Image.alpha_composite(img, spark)
    return img


def lightning_ball(size, angle, frame):
    rng = np.random.default_rng(100 + frame)
    x, y, z, inside = A.sphere(size, SS, 0.6)
    qx, qy, qz = A.rotate_x(x, y, z, -angle)
    base = np.zeros(x.shape + (3,)) + np.array([0.12, 0.2, 0.55])
    n = _marble(qx, qy, qz, 7 + frame)
    arcs = np.exp(-(n / 0.06) ** 2)
    base = A.mix(base, np.array([0.75, 0.9, 1.0]), arcs[..., None])
    core = A.shade_glossy(base, x, y, z, inside, 1.0)
    # halo with crackling rays outside the orb
    gx, gy = A.grid(size, SS)
    r = np.sqrt(gx * gx + gy * gy)
    ang = np.arctan2(gy, gx)
    rays = np.zeros_like(r)
    for _ in range(6):
        a0 = rng.uniform(-math.pi, math.pi)
        wob = 0.12 * np.sin(r * rng.uniform(10, 25) + rng.uniform(0, 6))
        rays = np.maximum(rays, np.exp(-(((ang - a0 + wob + math.pi) % (2 * math.pi) - math.pi) / 0.05) ** 2)
                          * (r > 0.55) * np.clip(1.0 - (r - 0.55) / 0.42, 0, 1))
    halo = np.clip(np.exp(-((r - 0.55) / 0.16) ** 2) * 0.8 + rays, 0, 1) * (r > 0.5)
    glow = np.zeros(r.shape + (4,))
    glow[..., :3] = np.array([0.55, 0.8, 1.0])
    glow[..., 3] = halo
    return A.downsample(A.over(glow, core), SS)


def cloud_ball(size, colour, angle, frame):
    x, y, z, inside = A.sphere(size, SS, 0.9)
    qx, qy, qz = A.rotate_x(x, y, z, -angle)
    n = _marble(qx * 1.3, qy * 1.3, qz * 1.3, 31)
    col = np.asarray(colour)
    base = A.mix(col * 0.75, np.array([1.0, 1.0, 1.0]), np.clip(0.35 + 0.5 * n, 0, 1)[..., None] * 0.6)
    out = A.shade_glossy(base, x, y, z, inside, 0.35, rim=0.6)
    gx, gy = A.grid(size, SS)
    r = np.sqrt(gx * gx + gy * gy)
    ang = np.arctan2(gy, gx)
    puff = 0.86 + 0.07 * np.sin(ang * 7 + frame * 2 * math.pi / ROLL_FRAMES) + 0.03 * np.sin(ang * 13 - frame)
    soft = A.smoothstep(puff + 0.06, puff - 0.08, r)
    out[..., 3] = np.maximum(out[..., 3] * soft, soft * 0.0)
    fluff = np.zeros(r.shape + (4,))
    fluff[..., :3] = np.clip(col * 0.6 + 0.45, 0, 1)
    fluff[..., 3] = soft * (1 - inside) * 0.9
    return A.downsample(A.over(fluff, out), SS)


def vise_ball(size, angle, reverse):
    x, y, z, inside = A.sphere(size, SS, 0.74)
    qx, qy, qz = A.rotate_x(x, y, z, -angle)
    gold = np.array([0.85, 0.62, 0.22])
    base = gold[None, None, :] * (0.85 + 0.2 * _marble(qx, qy, qz, 3))[..., None]
    deco = _decals(qx, qy, qz, A.symbol_mask("sun"), radius=0.5)
    base = A.mix(base, np.array([0.35, 0.18, 0.05]), (0.8 * deco)[..., None])
    if reverse:
        base = A.mix(base, np.array([0.35, 0.6, 1.0]), 0.35)
    body = A.shade_glossy(base, x, y, z, inside, 1.1)
    # a toothed ring round the body turns with the roll
    gx, gy = A.grid(size, SS)
    r = np.sqrt(gx * gx + gy * gy)
    ang = np.arctan2(gy, gx) + angle * (1 if not reverse else -1) * 0.5
    teeth = 0.86 + 0.09 * (np.cos(ang * 12) > 0.0)
    ring = (r < teeth) & (r > 0.7)
    metal = np.array([0.55, 0.42, 0.3]) if not reverse else np.array([0.35, 0.45, 0.65])
    shade = 0.6 + 0.5 * np.clip(-(gx * 0.6 + gy * 0.8) / np.maximum(r, 1e-3), -0.6, 1)
    gear = np.zeros(r.shape + (4,))
    gear[..., :3] = np.clip(metal[None, None, :] * shade[..., None], 0, 1)
    gear[..., 3] = ring
    return A.downsample(A.over(gear, body), SS)


def flare(size, colour):
    gx, gy = A.grid(size, SS)
    r = np.sqrt(gx * gx + gy * gy)
    ang = np.arctan2(gy, gx)
    rays = np.clip(np.cos(ang * 8) * 0.5 + 0.5, 0, 1) ** 6 * np.clip(1 - r, 0, 1)
    glow = np.exp(-(r / 0.35) ** 2) + 0.5 * np.exp(-(r / 0.7) ** 2) * (1 - r)
    a = np.clip(glow + rays * 0.8, 0, 1)
    out = np.zeros(r.shape + (4,))
    col = np.asarray(colour)
    out[..., :3] = A.mix(col, np.array([1.0, 1.0, 1.0]), np.clip(np.exp(-(r / 0.2) ** 2), 0, 1)[..., None])
    out[..., 3] = a
    return A.downsample(out, SS)


def fireball(size, frame):
    rng = np.random.default_rng(40 + frame)
    gx, gy = A.grid(size, SS)
    r = np.sqrt(gx * gx + gy * gy)
    n = A.value_noise(r.shape, (4, 4), rng)
    heat = np.clip(1.15 - r * (1.0 + 0.5 * n), 0, 1)
    col = np.zeros(r.shape + (4,))
    col[..., 0] = np.clip(heat * 2.0, 0, 1)
    col[..., 1] = np.clip(heat * 1.6 - 0.3, 0, 1)
    col[..., 2] = np.clip(heat * 2.0 - 1.2, 0, 1)
    col[..., 3] = np.clip(heat * 2.5, 0, 1)
    return A.downsample(col, SS)


def blade_ball(size, angle):
    mask = A.symbol_mask("blade", 256)
    img = Image.fromarray((mask * 255).astype(np.uint8)).rotate(math.degrees(angle), resample=Image.BICUBIC)
    m = np.asarray(img, dtype=float) / 255.0
    gx, gy = A.grid(size, SS)
    cover = A.sample(m, gx / 0.92, gy / 0.92)
    r = np.sqrt(gx * gx + gy * gy)
    shade = 0.55 + 0.45 * np.cos(np.arctan2(gy, gx) * 2 - angle * 2 + 0.8)
    steel = np.array([0.78, 0.82, 0.88])
    rgb = steel[None, None, :] * shade[..., None]
    rgb = A.mix(rgb, np.array([1.0, 0.35, 0.25]), (np.exp(-(r / 0.22) ** 2))[..., None])
    out = np.concatenate([np.clip(rgb, 0, 1), cover[..., None]], axis=2)
    return A.downsample(out, SS)


def bolt_ball(size, angle, frame):
    x, y, z, inside = A.sphere(size, SS)
    qx, qy, qz = A.rotate_x(x, y, z, -angle)
    base = np.zeros(x.shape + (3,)) + np.array([0.3, 0.16, 0.55])
    base = base * (0.85 + 0.2 * _marble(qx, qy, qz, 9))[..., None]
    deco = _decals(qx, qy, qz, A.symbol_mask("bolt"), radius=0.55)
    glow = 0.8 + 0.2 * math.sin(frame * 1.7)
    base = A.mix(base, np.array([1.0, 0.92, 0.3]) * glow, deco[..., None])
    return A.downsample(A.shade_glossy(base, x, y, z, inside), SS)


def scorpion(size, frame):
    s = size * SS
    img = Image.new("RGBA", (s, s), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    u = s / 48.0
    shell = (140, 40, 30, 255)
    dark = (70, 18, 12, 255)
    wig = math.sin(frame * 2 * math.pi / ROLL_FRAMES)
    # legs
    for i, yy in enumerate((20, 25, 30)):
        off = wig * (1.5 if i % 2 == 0 else -1.5)
        d.line([(14 * u, yy * u), (5 * u, (yy + 3 + off) * u)], fill=dark, width=int(2 * u))
        d.line([(34 * u, yy * u), (43 * u, (yy + 3 - off) * u)], fill=dark, width=int(2 * u))
    # claws
    for sx in (-1, 1):
        cx = 24 + sx * 12
        d.line([(24 + sx * 5) * u, 18 * u, cx * u, 10 * u], fill=dark, width=int(3 * u))
        open_ = 25 + 10 * wig * sx
        d.pieslice([(cx - 6) * u, 2 * u, (cx + 6) * u, 14 * u], 200 + open_, 340 - open_ + 360, fill=shell)
    # tail curling over the back
    pts = [(24, 36), (24 + 2 * wig, 41), (27, 45), (31, 43), (31, 38)]
    for i in range(len(pts) - 1):
        d.line([(pts[i][0] * u, pts[i][1] * u), (pts[i + 1][0] * u, pts[i + 1][1] * u)], fill=shell,
               width=int(4.5 * u))
    d.polygon([(29 * u, 37 * u), (34 * u, 36 * u), (31 * u, 33 * u)], fill=(240, 220, 120, 255))
    # body plates
    d.ellipse([14 * u, 14 * u, 34 * u, 38 * u], fill=shell, outline=dark, width=int(1.2 * u))
    for yy in (21, 27, 33):
        d.arc([15 * u, (yy - 6) * u, 33 * u, (yy + 4) * u], 20, 160, fill=dark, width=int(1.2 * u))
    d.ellipse([18 * u, 12 * u, 30 * u, 21 * u], fill=(160, 55, 40, 255), outline=dark, width=int(1.2 * u))
    d.ellipse([20.5 * u, 14 * u, 22.5 * u, 16 * u], fill=(255, 240, 120, 255))
    d.ellipse([25.5 * u, 14 * u, 27.5 * u, 16 * u], fill=(255, 240, 120, 255))
    arr = np.asarray(img, dtype=float) / 255.0
    # a soft sheen from the top left
    gx, gy = A.grid(size, SS)
    sheen = np.clip(1.0 - np.sqrt((gx + 0.15) ** 2 + (gy + 0.2) ** 2) / 0.4, 0, 1) ** 2 * 0.45
    arr[..., :3] = np.clip(arr[..., :3] + sheen[..., None] * arr[..., 3:4], 0, 1)
    return A.downsample(arr, SS)


def ball_frames(name):
    """→ [(anim, [(sub, frames)])] of one piece type's ball."""
    size = SIZES.get(name, BALL)
    angles = [i * 2 * math.pi / ROLL_FRAMES for i in range(ROLL_FRAMES)]
    if name.isdigit():
        i = int(name) - 1
        frames = [colour_ball(size, A.BALL_COLOURS[i], A.BALL_SYMBOLS[i], a, i) for a in angles]
        return [("Ball", [("Roll", frames)])]
    if name == "vise":
        fwd = [vise_ball(size, a, False) for a in angles]
        rev = [vise_ball(size, a, True) for a in angles]
        return [("Vise", [("Forward", fwd), ("Reverse", rev)])]
    if name == "bomb":
        return [("Ball", [("Roll", [bomb_ball(size, a, k) for k, a in enumerate(angles)])])]
    if name == "lightning":
        return [("Ball", [("Roll", [lightning_ball(size, a, k) for k, a in enumerate(angles)])])]
    if name == "wild_card":
        wild = [wild_ball(size, k * 2 * math.pi / 18, k) for k in range(18)]
        return [("Ball", [("Roll", wild)])]
    if name == "scorpion":
        return [("Ball", [("Roll", [scorpion(size, k) for k in range(ROLL_FRAMES)])])]
    if name == "vise_flare":
        return [("Flare", [("Kind", [flare(size, c) for c in FLARE_COLOURS])])]
    if name == "frenzy_bullet":
        return [("Ball", [("Roll", [fireball(size, k) for k in range(ROLL_FRAMES)])])]
    if name == "segment_bullet":
        return [("Ball", [("Roll", [blade_ball(size, a / 2) for a in angles])])]
    if name.startswith("color_cloud_"):
        c = A.BALL_COLOURS[int(name[-1]) - 1]
        return [("Ball", [("Roll", [cloud_ball(size, c, a, k) for k, a in enumerate(angles)])])]
    if name == "lightning_bolt":
        return [("Ball", [("Roll", [bolt_ball(size, a, k) for k, a in enumerate(angles)])])]
    raise ValueError(name)


def _type_colour(name):
    if name.isdigit():
        return A.BALL_COLOURS[int(name) - 1]
    if name.startswith("color_cloud_"):
        return A.BALL_COLOURS[int(name[-1]) - 1]
    return {"vise": (1.0, 0.75, 0.3), "bomb": (1.0, 0.5, 0.15), "lightning": (0.5, 0.8, 1.0),
            "wild_card": (1.0, 1.0, 1.0), "scorpion": (1.0, 0.35, 0.25), "vise_flare": (1.0, 0.8, 0.3),
            "frenzy_bullet": (1.0, 0.6, 0.1), "segment_bullet": (0.85, 0.9, 1.0),
            "lightning_bolt": (1.0, 0.9, 0.3)}[name]


def with_glow(frame, colour):
    """Shrinks the ball a little inside its frame and puts a glowing rim round it."""
    img = frame if isinstance(frame, Image.Image) else A.to_image(frame)
    w, h = img.size
    small = img.resize((int(w * 0.8), int(h * 0.8)), Image.LANCZOS)
    base = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    base.paste(small, ((w - small.size[0]) // 2, (h - small.size[1]) // 2))
    arr = np.asarray(base, dtype=float) / 255.0
    halo = A.blur_alpha(A.dilate(arr[..., 3], max(1, w // 24)), max(1.0, w / 14.0))
    glow = np.zeros_like(arr)
    glow[..., :3] = np.clip(np.asarray(colour) * 0.7 + 0.35, 0, 1)
    glow[..., 3] = np.clip(halo * 1.1, 0, 1) * 0.85
    return A.over(glow, arr)


def shadow(size):
    gx, gy = A.grid(size, 2)
    r = np.sqrt((gx - 0.05) ** 2 + ((gy - 0.08) * 1.1) ** 2)
    dark = 0.55 * A.smoothstep(0.95, 0.35, r)
    out = np.ones(gx.shape + (4,))
    out[..., :3] = (1 - dark)[..., None]
    return A.downsample(out, 2)


def reflect(size, count, angle_step):
    frames = []
    for k in range(count):
        x, y, z, inside = A.sphere(size, SS)
        a = k * angle_step
        glint = np.exp(-(((x + 0.35 * math.cos(a)) ** 2 + (y + 0.45) ** 2) / 0.08)) * 0.9
        arc = np.exp(-((np.sqrt(x * x + y * y) - 0.8) / 0.08) ** 2) * np.clip(y, 0, 1) * 0.6
        out = np.zeros(x.shape + (4,))
        out[..., :3] = 1.0
        out[..., 3] = np.clip(glint + arc, 0, 1) * inside
        frames.append(A.downsample(out, SS))
    return frames


def small_ball(anims, size):
    first = anims[0][1][0][1][0]
    img = first if isinstance(first, Image.Image) else A.to_image(first)
    return img.resize((size, size), Image.LANCZOS)


def cradle(size):
    gx, gy = A.grid(size, SS)
    r = np.sqrt(gx * gx + gy * gy)
    ring = np.exp(-((r - 0.78) / 0.09) ** 2)
    inner = A.smoothstep(0.75, 0.55, r) * 0.55
    out = np.zeros(r.shape + (4,))
    out[..., :3] = A.mix(np.array([0.2, 0.12, 0.05]), np.array([0.95, 0.78, 0.35]),
                         np.clip(ring * (0.7 - 0.5 * gy), 0, 1)[..., None])
    out[..., 3] = np.clip(ring + inner, 0, 1)
    return A.downsample(out, SS)


PARTS = 3


def generate(out, part=0):
    for name in A.PIECE_NAMES[part::PARTS]:
        anims = ball_frames(name)
        A.write_sprite(out, "data/sprites/balls/ball_%s.spr" % name, anims)
        colour = _type_colour(name)
        bullet = [(a.replace("Ball", "Bullet").replace("Vise", "Bullet").replace("Flare", "Bullet"),
                   [(s, [with_glow(f, colour) for f in fs]) for s, fs in subs][:1])
                  for a, subs in anims]
        A.write_sprite(out, "data/sprites/bullets/bullet_%s.spr" % name,
                       [(bullet[0][0], [("Roll", bullet[0][1][0][1])])])
        A.write_sprite(out, "data/sprites/shooter/next_%s.spr" % name, [("Foot", [("Ball", [small_ball(anims, 28)])])])
    if part != 0:
        return
    A.write_sprite(out, "data/sprites/balls/ball_shadow.spr", [("Shadow", [("Shadow", [shadow(BALL + 4)])])])
    A.write_sprite(out, "data/sprites/balls/ball_reflect.spr",
                   [("Reflect", [("Roll", reflect(BALL, 18, 2 * math.pi / 18))])])
    vr = reflect(SIZES["vise"], 16, 2 * math.pi / 16)
    A.write_sprite(out, "data/sprites/balls/ball_vise_reflect.spr", [("Vise", [("Forward", vr), ("Reverse", vr)])])
    A.write_sprite(out, "data/sprites/shooter/foot.spr", [("Foot", [("Empty", [cradle(28)])])])
