"""The 25 maps of the level set: number, folder, names and chain paths.

Each map's number is written in its entry and never changes: records,
statistics and players' progress are kept under it. 51 to 54 are the four
first maps (the temple, the cavern, the lagoon and the volcano); 55 to 75
are further places of the four themes. The adventure plays every map once
(ADVENTURE below), so one adventure played through opens every map in the
map games. The pictures (tools/art/backgrounds.py), the map names in both
languages' strings, the statistics page and the reverb rooms name the same
maps; checkmaps.py checks that they agree.

Paths are given as control points of the play field (800 x 600, y down, the
shooter's rail at y 560); makepaths.py turns them into path files. Once a
chain has come into the field its balls stay whole on the screen and clear
of the heads-up bar, no two stretches of a map's paths in the open lie within
a ball's width of each other, no two maps' paths lie close together and no
two maps share a shape, moved, scaled or mirrored (checkmaps.py).
"""
import argparse
import math
import os

# The lowest map number: the map games grow quicker from it on.
FIRST_MAP = 51

# Stage captions of the adventure: one theme per stage.
THEMES = ["temple", "cavern", "lagoon", "volcano"]


def rounded(corners, r=36):
    """Straight runs between corners, each inner corner rounded off over r
    units: the spline through the points keeps to the runs."""
    pts = [corners[0]]
    for a, b, c in zip(corners, corners[1:], corners[2:]):
        def towards(p, q, d):
            length = math.dist(p, q)
            t = min(d / length, 0.45) if length else 0.0
            return (p[0] + (q[0] - p[0]) * t, p[1] + (q[1] - p[1]) * t)
        before, after = towards(b, a, r), towards(b, c, r)
        pts += [before, ((before[0] + after[0]) * 0.35 + b[0] * 0.3, (before[1] + after[1]) * 0.35 + b[1] * 0.3),
                after]
    pts.append(corners[-1])
    return pts


def arc(cx, cy, rx, ry, start, stop, step=30):
    """Points of an ellipse from the angle start to stop (degrees, 0 to the
    right, 90 down), both included, about step degrees apart."""
    n = max(1, int(math.ceil(abs(stop - start) / step)))
    return [(cx + rx * math.cos(math.radians(start + (stop - start) * k / n)),
             cy + ry * math.sin(math.radians(start + (stop - start) * k / n))) for k in range(n + 1)]


def spiral(cx, cy, rx, ry, turns, inner, start, clockwise=True, entry=None, steps_per_turn=8):
    """An ellipse shrinking towards its centre over turns, from the angle start
    (degrees, 0 to the right, 90 down) to an inner fraction of the radii;
    entry is an outside point the chain comes from."""
    pts = [entry] if entry else []
    n = int(turns * steps_per_turn)
    for k in range(n + 1):
        t = k / n
        ang = math.radians(start) + (1 if clockwise else -1) * t * turns * 2 * math.pi
        r = 1.0 - (1.0 - inner) * t
        pts.append((cx + rx * r * math.cos(ang), cy + ry * r * math.sin(ang)))
    return pts


def star(cx, cy, outer, inner, points, turns, shrink, start, entry=None):
    """A star's outline round (cx, cy), tips at outer and notches at inner
    radius, shrinking by the fraction shrink over turns."""
    pts = [entry] if entry else []
    n = int(round(turns * points * 2))
    for k in range(n + 1):
        r = (outer if k % 2 == 0 else inner) * (1.0 - shrink * k / n)
        ang = math.radians(start + 180.0 * k / points)
        pts.append((cx + r * math.cos(ang), cy + r * math.sin(ang)))
    return pts


def zigzag(a, b, teeth, depth):
    """A saw's edge from a to b: teeth points standing depth off the line,
    alternately to either side."""
    dx, dy = b[0] - a[0], b[1] - a[1]
    length = math.hypot(dx, dy)
    nx, ny = -dy / length, dx / length
    pts = [a]
    for k in range(1, teeth * 2):
        t = k / (teeth * 2)
        side = depth if k % 2 else -depth
        pts.append((a[0] + dx * t + nx * side, a[1] + dy * t + ny * side))
    pts.append(b)
    return pts


def mirror(points):
    return [(800 - x, y) for x, y in points]


# One map: its number (kept by records, statistics and players' progress:
# never renumber a map), folder, theme, English and French names,
# reflections, scale range of the chain's balls and its paths as (file,
# comment, control points, tunnel stretch as fractions of the path's length
# or None).
def _map(map_id, folder, theme, english, french, paths, reflections=False, scale=(0.8, 1.0)):
    return {"id": map_id, "folder": folder, "theme": theme, "english": english, "french": french, "paths": paths,
            "reflections": reflections, "scale": scale, "key": "MAP_" + folder.upper()}


# The top rows keep their balls below the heads-up bar.
TEMPLE_PATH = [(-60, 104), (120, 100), (400, 110), (680, 100), (740, 166), (690, 228), (400, 245), (120, 228),
               (60, 298), (120, 370), (380, 384), (560, 364), (610, 320), (560, 300), (450, 320)]
CAVERN_LEFT = [(-60, 110), (50, 130), (90, 330), (200, 440), (340, 420), (380, 290), (330, 150), (210, 130),
               (160, 230), (200, 320), (270, 320), (280, 250)]
CAVERN_RIGHT = [(860, 110), (750, 130), (710, 330), (600, 440), (460, 420), (420, 290), (470, 150), (590, 130),
                (640, 230), (600, 320), (530, 320), (520, 250)]
LAGOON_SHORE = [(860, 108), (700, 100), (420, 98), (150, 106), (60, 190), (80, 340), (200, 425), (420, 442),
                (640, 412), (730, 310), (690, 200), (520, 160), (330, 176), (250, 260), (320, 336), (470, 326),
                (500, 260)]
VOLCANO_WEST = [(-50, 470), (120, 440), (240, 390), (120, 320), (60, 240), (170, 170), (290, 190), (300, 120),
                (360, 100), (400, 146)]
VOLCANO_EAST = [(850, 470), (680, 440), (560, 390), (680, 320), (740, 240), (630, 170), (510, 190), (500, 120),
                (440, 100), (400, 146)]

COVE_WEST = [(-60, 100), (140, 100), (300, 110), (330, 190), (230, 230), (180, 330), (200, 430), (300, 460),
             (370, 400), (340, 320)]
MINE_WEST = rounded([(-60, 110), (100, 110), (100, 466), (220, 466), (220, 150), (340, 150), (340, 400)], 36)
CRATER_WEST = [(-60, 480), (120, 470), (90, 330), (110, 180), (240, 110), (360, 160), (370, 280), (290, 340),
               (210, 300), (230, 230)]
OBSIDIAN_WEST = [(-60, 120)] + zigzag((40, 120), (370, 410), 3, 40)

MAPS = [
    # The first four maps.
    _map(51, "temple", "temple", "Sun Temple", "Temple du Soleil",
         [("path1.obj", "A serpentine from beyond the left edge in three sweeps down to the hole\n"
           "# left of the middle.", TEMPLE_PATH, None)], scale=(0.8, 1.2)),
    _map(52, "cavern", "cavern", "Crystal Cavern", "Caverne de cristal",
         [("left.obj", "From beyond the left edge in a spiral round the left cave to its centre.", CAVERN_LEFT, None),
          ("right.obj", "From beyond the right edge in a spiral round the right cave, through a tunnel\n"
           "# on its way back up.", CAVERN_RIGHT, (0.52, 0.62))], reflections=True),
    _map(53, "lagoon", "lagoon", "Jade Lagoon", "Lagon de jade",
         [("shore.obj", "From beyond the top right edge round the lagoon's shore, under the\n"
           "# bridge, and in a last curl to the island in the middle.", LAGOON_SHORE, (0.36, 0.44))],
         reflections=True, scale=(0.8, 1.1)),
    _map(54, "volcano", "volcano", "Ember Peak", "Pic des braises",
         [("west.obj", "From the lower left up the western slope in switchbacks to the crater.", VOLCANO_WEST, None),
          ("east.obj", "From the lower right up the eastern slope in switchbacks to the crater.",
           VOLCANO_EAST, None)]),
    # The temple's places.
    _map(55, "temple_court", "temple", "Temple Court", "Cour du temple",
         [("path1.obj", "From beyond the right edge round the cloister's walks, square by square\n"
           "# inwards, to the court's well.",
           rounded([(870, 120), (250, 120), (250, 450), (720, 450), (720, 185), (315, 185), (315, 385), (655, 385),
                    (655, 250), (380, 250), (380, 320), (560, 320)], 36), None)], scale=(0.8, 1.1)),
    _map(56, "temple_dusk", "temple", "Dusk Shrine", "Sanctuaire du soir",
         [("path1.obj", "From beyond the lower left edge along the lantern walk, up round the\n"
           "# shrine and in a last turn to its altar.",
           [(-60, 440), (150, 450), (350, 430), (500, 450), (640, 380), (720, 250), (650, 130), (500, 100),
            (380, 170), (360, 280), (440, 350), (560, 320), (590, 230), (520, 190)], None)], scale=(0.8, 1.1)),
    _map(57, "temple_moon", "temple", "Moon Altar", "Autel de la Lune",
         [("path1.obj", "From beyond the right edge round the crescent's outer edge, over its\n"
           "# upper horn and back along its inner edge towards the lower horn.",
           [(880, 300)] + arc(400, 310, 330, 190, -5, 265) + [(450, 96), (545, 112)] +
           arc(470, 270, 180, 100, 300, 15)[1:], None)], scale=(0.8, 1.1)),
    _map(58, "temple_stair", "temple", "Golden Stairs", "Escalier d’or",
         [("path1.obj", "From beyond the left edge down a flight of golden steps to the right,\n"
           "# and up the lower flight back to the left landing.",
           rounded([(-60, 100), (150, 100), (150, 150), (300, 150), (300, 200), (450, 200), (450, 250), (600, 250),
                    (600, 300), (740, 300), (740, 460), (620, 460), (620, 420), (470, 420), (470, 380), (320, 380),
                    (320, 340), (170, 340), (170, 300), (60, 300), (60, 220)], 20), None)]),
    _map(59, "temple_jungle", "temple", "Jungle Ruins", "Ruines de la jungle",
         [("path1.obj", "From beyond the top right edge along a liana winding down through the\n"
           "# ruins to the broken gate.",
           [(870, 130), (690, 100), (560, 130), (520, 230), (610, 310), (700, 400), (600, 460), (460, 430),
            (330, 360), (380, 270), (300, 190), (180, 150), (90, 220), (70, 350), (150, 450), (250, 420),
            (230, 320)], None)],
         scale=(0.8, 1.1)),
    _map(60, "temple_dawn", "temple", "Dawn Gate", "Porte de l’aube",
         [("path1.obj", "From beyond the lower left edge up the left pillar, over the gate's arch and down its right\n"
           "# pillar, under the inner arch and up into the gateway.",
           [(-60, 470), (90, 460), (150, 300)] + arc(400, 300, 250, 150, 180, 360)[1:-1] +
           [(650, 300), (650, 460), (560, 460), (560, 320)] + arc(400, 320, 160, 90, 0, -180)[1:-1] +
           [(240, 320), (240, 450), (330, 440), (330, 360)], None)], scale=(0.8, 1.1)),
    _map(61, "cavern_twin", "cavern", "Twin Grottoes", "Grottes jumelles",
         [("upper.obj", "From beyond the left edge along the upper grotto's ribbed wall, bay after bay,\n"
           "# to its far end.",
           [(-60, 130), (90, 120), (150, 230), (250, 250), (290, 140), (390, 120), (450, 230), (550, 250),
            (590, 140), (680, 130)], None),
          ("lower.obj", "From beyond the right edge along the lower grotto's ribbed wall, bay after bay,\n"
           "# to its far end.",
           [(860, 470), (710, 480), (650, 370), (550, 350), (510, 460), (410, 480), (350, 370), (250, 350),
            (210, 460), (120, 470)], None)], reflections=True),
    _map(62, "cavern_amethyst", "cavern", "Amethyst Hollow", "Antre d’améthyste",
         [("path1.obj", "From beyond the lower left edge up a ridge of crystal teeth, and round\n"
           "# the geode's facets inwards to its heart.",
           zigzag((-60, 470), (400, 250), 4, 40)[:-1] +
           [(590, 96), (762, 260), (590, 440), (480, 280), (600, 170), (690, 260), (600, 360), (540, 280),
            (600, 240)], None)], reflections=True),
    _map(63, "cavern_spring", "cavern", "Hidden Spring", "Source cachée",
         [("path1.obj", "From beyond the right edge, where the spring wells up, down its stream\n"
           "# in bends to the pool, and once round the pool.",
           [(870, 120), (620, 110), (520, 150), (560, 240), (470, 300), (330, 270), (230, 200), (110, 230),
            (80, 350), (170, 450), (330, 460), (440, 400), (440, 350), (330, 350), (280, 400)], None)], reflections=True),
    _map(64, "cavern_deep", "cavern", "Deep Mine", "Mine profonde",
         [("left.obj", "From beyond the left edge down the left shafts and through their galleries\n"
           "# to the seam.",
           MINE_WEST, None),
          ("right.obj", "From beyond the right edge down the right shafts and through their\n"
           "# galleries to the seam.",
           mirror(MINE_WEST), None)], reflections=True),
    _map(65, "cavern_glow", "cavern", "Glowworm Grotto", "Grotte des lucioles",
         [("path1.obj", "From beyond the right edge along the roof and down round the two\n"
           "# hollows where the glowworms hang, to the left one's floor.",
           [(870, 130), (690, 130), (740, 290), (650, 440), (500, 420), (440, 300), (400, 230), (360, 300), (300, 420),
            (150, 440), (60, 290), (110, 170), (220, 180), (250, 290)], None)],
         reflections=True),
    _map(66, "lagoon_reef", "lagoon", "Coral Reef", "Récif de corail",
         [("shore.obj", "From beyond the lower left edge up, across and down the reef's rippled\n"
           "# crest round the bay, to the gap at its foot.",
           [(-60, 470), (90, 440), (60, 340), (130, 260), (80, 180), (160, 110), (280, 150), (400, 110),
            (520, 150), (640, 110), (720, 180), (670, 260), (740, 340), (700, 440), (580, 450)], None)],
         reflections=True, scale=(0.8, 1.1)),
    _map(67, "lagoon_sunset", "lagoon", "Sunset Bay", "Baie du couchant",
         [("shore.obj", "From beyond the top left edge along the bay's shore, round its far end\n"
           "# and back along the beach to the pier.",
           [(-60, 130), (120, 140), (200, 260), (330, 320), (480, 300), (600, 200), (700, 230), (720, 360),
            (620, 450), (420, 470), (220, 450), (120, 380)], None)],
         reflections=True, scale=(0.8, 1.1)),
    _map(68, "lagoon_moon", "lagoon", "Moonlit Cove", "Crique de lune",
         [("west.obj", "From beyond the left edge along the western cliff, hooking down into the cove.",
           COVE_WEST, None),
          ("east.obj", "From beyond the right edge along the eastern cliff, hooking down into the cove.",
           mirror(COVE_WEST), None)], reflections=True),
    _map(69, "lagoon_isles", "lagoon", "Palm Isles", "Îles aux palmiers",
         [("shore.obj", "From beyond the left edge down between the isles, up and down the channels that\n"
           "# weave through them, to the last isle's beach.",
           [(-60, 110), (120, 110), (90, 200), (210, 300), (90, 400), (200, 460), (300, 400), (400, 300),
            (300, 200), (400, 110), (500, 120), (600, 200), (500, 300), (600, 400), (700, 450), (730, 330),
            (700, 230)], None)], reflections=True, scale=(0.8, 1.1)),
    _map(70, "lagoon_mist", "lagoon", "Misty Shallows", "Lagune brumeuse",
         [("shore.obj", "From beyond the upper right edge down the shallows in a long lazy S\n"
           "# standing up, to the sandbank in the mist.",
           [(870, 140), (650, 120), (560, 200), (570, 360), (480, 460), (340, 440), (300, 330), (300, 210),
            (220, 120), (110, 150), (90, 300), (150, 420)], None)], reflections=True, scale=(0.8, 1.1)),
    _map(71, "volcano_twin", "volcano", "Twin Craters", "Cratères jumeaux",
         [("west.obj", "From beyond the lower left edge up and round the left crater.",
           CRATER_WEST, None),
          ("east.obj", "From beyond the lower right edge up and round the right crater.",
           mirror(CRATER_WEST), None)]),
    _map(72, "volcano_ash", "volcano", "Ash Plains", "Plaines de cendre",
         [("path1.obj", "From beyond the left edge round the wedge of lava channels that points\n"
           "# across the plain, and once more inside it towards its foot.",
           rounded([(-60, 110), (110, 110), (730, 290), (110, 480), (110, 180), (600, 290), (200, 420)], 70), None)]),
    _map(73, "volcano_night", "volcano", "Night Fire", "Feu de nuit",
         [("path1.obj", "From beyond the top right edge round the fire's flames, star-like,\n"
           "# inwards to its heart.",
           star(400, 310, 210, 130, 5, 1.3, 0.5, -18, entry=(860, 140)), None)]),
    _map(74, "volcano_obsidian", "volcano", "Obsidian Ridge", "Crête d’obsidienne",
         [("west.obj", "From beyond the left edge along the western ridge's teeth down to the pass.",
           OBSIDIAN_WEST, None),
          ("east.obj", "From beyond the right edge along the eastern ridge's teeth down to the pass.",
           mirror(OBSIDIAN_WEST), None)]),
    _map(75, "volcano_summit", "volcano", "Molten Summit", "Sommet en fusion",
         [("path1.obj", "From the summit at the top down the cone in widening switchbacks to its\n"
           "# foot.",
           rounded([(330, -60), (330, 110), (470, 110), (520, 190), (280, 190), (220, 270), (580, 270),
                    (640, 350), (160, 350), (100, 430), (700, 430)], 36), None)]),
]

BY_FOLDER = {m["folder"]: m for m in MAPS}

# The adventure's stages: one theme each, one map per level, every map once.
# Level 2 of stages 2 to 4 is the bonus level.
ADVENTURE = [
    ["temple", "temple_court", "temple_dusk", "temple_moon", "temple_stair", "temple_jungle", "temple_dawn"],
    ["cavern", "cavern_twin", "cavern_deep", "cavern_amethyst", "cavern_spring", "cavern_glow"],
    ["lagoon", "lagoon_reef", "lagoon_sunset", "lagoon_moon", "lagoon_isles", "lagoon_mist"],
    ["volcano", "volcano_twin", "volcano_ash", "volcano_night", "volcano_obsidian", "volcano_summit"],
]

# The challenge: three stages over maps of the later themes, each opening on
# its theme's first map.
CHALLENGE = [
    ["cavern", "cavern_deep", "cavern_glow"],
    ["volcano", "volcano_obsidian", "volcano_summit"],
    ["lagoon", "lagoon_isles", "lagoon_mist"],
]


def levels_dir_argument(doc):
    """The folder a level script writes into: its one optional argument."""
    parser = argparse.ArgumentParser(description=doc, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("root", metavar="LEVELS_DIR", nargs="?", help="the folder to write into",
                        default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "data", "levels"))
    root = parser.parse_args().root
    if not os.path.isdir(root):
        parser.error("%s is not a folder" % root)
    return root
