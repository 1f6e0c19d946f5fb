"""The 25 maps of the level set: folder, number, name and chain paths.

Map numbers 51 to 54 keep the four first maps (the temple, the cavern, the
lagoon and the volcano), so records kept under those numbers stay theirs;
55 to 75 are variants of the four themes. The adventure plays every map once
(ADVENTURE below), so one adventure played through opens every map in the
map games.

Paths are given as control points of the play field (800 x 600, y down, the
shooter's rail at y 560); makepaths.py turns them into path files.
"""
import math

FIRST_MAP = 51

# Stage captions of the adventure: one theme per stage.
THEMES = ["temple", "cavern", "lagoon", "volcano"]


def serpentine(rows, left, right, entry, end, bulge=45):
    """Horizontal sweeps at the heights in rows, turning outside [left, right],
    from beyond the edge on the entry side ("left" or "right") to end."""
    pts = []
    going_right = entry == "left"
    pts.append((left - 130, rows[0]) if going_right else (right + 130, rows[0]))
    for i, y in enumerate(rows):
        a, b = (left, right) if going_right else (right, left)
        pts += [(a + (b - a) * 0.1, y), (a + (b - a) * 0.5, y + (8 if i % 2 else -8)), (a + (b - a) * 0.9, y)]
        if i + 1 < len(rows):
            turn_x = b + bulge if going_right else b - bulge
            pts.append((turn_x, (y + rows[i + 1]) / 2))
        going_right = not going_right
    pts.append(end)
    return pts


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


def columns(cols, top, bottom, entry_top, end, bulge=40):
    """Vertical sweeps at the x positions in cols, down and up in turn, from
    beyond the top edge (entry_top) or from below the first column."""
    pts = [(cols[0], -120) if entry_top else (cols[0], bottom + 40)]
    going_down = entry_top
    for i, x in enumerate(cols):
        a, b = (top, bottom) if going_down else (bottom, top)
        pts += [(x, a + (b - a) * 0.15), (x + (6 if i % 2 else -6), a + (b - a) * 0.5), (x, a + (b - a) * 0.85)]
        if i + 1 < len(cols):
            turn_y = b + bulge if going_down else b - bulge
            pts.append(((x + cols[i + 1]) / 2, turn_y))
        going_down = not going_down
    pts.append(end)
    return pts


def wave(y0, y1, amplitude, waves, entry, end):
    """A wave across the field and back: from beyond the entry side along y0,
    back along y1, then to end."""
    pts = []
    xs = [i / (waves * 4) for i in range(waves * 4 + 1)]
    row0 = [(40 + 720 * t, y0 + amplitude * math.sin(t * waves * 2 * math.pi)) for t in xs]
    row1 = [(40 + 720 * t, y1 + amplitude * math.sin(t * waves * 2 * math.pi + 1.5)) for t in xs]
    if entry == "right":
        row0 = [(800 - x, y) for x, y in row0]
        row1 = [(800 - x, y) for x, y in row1]
    pts.append((row0[0][0] - 130 if entry == "left" else row0[0][0] + 130, row0[0][1]))
    pts += row0
    mid = (y0 + y1) / 2
    pts.append((row0[-1][0] + (50 if entry == "left" else -50), mid))
    pts += list(reversed(row1))
    pts.append(end)
    return pts


def mirror(points):
    return [(800 - x, y) for x, y in points]


# One map: folder, theme, English and French names, reflections, scale range
# of the chain's balls and its paths as (file, comment, control points,
# tunnel stretch or None).
def _map(folder, theme, english, french, paths, reflections=False, scale=(0.8, 1.0)):
    return {"folder": folder, "theme": theme, "english": english, "french": french, "paths": paths,
            "reflections": reflections, "scale": scale}


TEMPLE_PATH = [(-60, 70), (120, 60), (400, 80), (680, 60), (740, 140), (690, 215), (400, 235), (120, 215),
               (60, 290), (120, 365), (380, 380), (560, 360), (600, 300), (540, 260), (430, 290)]
CAVERN_LEFT = [(40, -40), (60, 120), (90, 330), (200, 440), (340, 420), (380, 290), (330, 150), (210, 130),
               (160, 230), (200, 320), (270, 320), (280, 250)]
CAVERN_RIGHT = [(760, -40), (740, 120), (710, 330), (600, 440), (460, 420), (420, 290), (470, 150), (590, 130),
                (640, 230), (600, 320), (530, 320), (520, 250)]
LAGOON_SHORE = [(860, 80), (700, 50), (420, 40), (150, 60), (60, 170), (80, 330), (200, 420), (420, 440),
                (640, 410), (730, 300), (690, 180), (520, 140), (330, 160), (250, 250), (320, 330), (470, 320),
                (500, 250)]
VOLCANO_WEST = [(-50, 470), (120, 440), (240, 390), (120, 320), (60, 240), (170, 170), (300, 200), (330, 110),
                (250, 50), (380, 30), (400, 120)]
VOLCANO_EAST = [(850, 470), (680, 440), (560, 390), (680, 320), (740, 240), (630, 170), (500, 200), (470, 110),
                (550, 50), (420, 30), (400, 120)]

MAPS = [
    # 51-54: the first four maps, unchanged.
    _map("temple", "temple", "Sun Temple", "Temple du Soleil",
         [("path1.obj", "A serpentine from beyond the left edge in three sweeps down to the hole\n"
           "# left of the middle.", TEMPLE_PATH, None)], scale=(0.8, 1.2)),
    _map("cavern", "cavern", "Crystal Cavern", "Caverne de cristal",
         [("left.obj", "From the top left in a spiral round the left cave to its centre.", CAVERN_LEFT, None),
          ("right.obj", "From the top right in a spiral round the right cave, through a tunnel\n"
           "# on its way back up.", CAVERN_RIGHT, (0.52, 0.62))], reflections=True),
    _map("lagoon", "lagoon", "Jade Lagoon", "Lagon de jade",
         [("shore.obj", "From beyond the top right edge round the lagoon's shore, under the\n"
           "# bridge, and in a last curl to the island in the middle.", LAGOON_SHORE, (0.36, 0.44))],
         reflections=True, scale=(0.8, 1.1)),
    _map("volcano", "volcano", "Ember Peak", "Pic des braises",
         [("west.obj", "From the lower left up the western slope in switchbacks to the crater.", VOLCANO_WEST, None),
          ("east.obj", "From the lower right up the eastern slope in switchbacks to the crater.",
           VOLCANO_EAST, None)]),
    # 55-60: the temple's variants.
    _map("temple_court", "temple", "Temple Court", "Cour du temple",
         [("path1.obj", "From beyond the right edge in four sweeps down to the court's middle.",
           serpentine([60, 150, 240, 330], 90, 710, "right", (400, 410)), None)], scale=(0.8, 1.1)),
    _map("temple_dusk", "temple", "Dusk Shrine", "Sanctuaire du soir",
         [("path1.obj", "From the top left in a wide spiral round the shrine to its altar.",
           spiral(400, 230, 340, 200, 1.6, 0.3, 200, True, entry=(-80, 120)), None)], scale=(0.8, 1.1)),
    _map("temple_moon", "temple", "Moon Altar", "Autel de la Lune",
         [("path1.obj", "From beyond the top edge down and up the hall in five columns.",
           columns([90, 240, 400, 560, 710], 60, 420, True, (620, 300)), None)], scale=(0.8, 1.1)),
    _map("temple_stair", "temple", "Golden Stairs", "Escalier d’or",
         [("left.obj", "From the top left in sweeps down the left stair to the landing.",
           serpentine([70, 190, 310], 50, 320, "left", (200, 400), bulge=35), None),
          ("right.obj", "From the top right in sweeps down the right stair to the landing.",
           mirror(serpentine([70, 190, 310], 50, 320, "left", (200, 400), bulge=35)), None)]),
    _map("temple_jungle", "temple", "Jungle Ruins", "Ruines de la jungle",
         [("path1.obj", "Two waves across the ruins from the left and back, to the broken gate.",
           wave(90, 300, 55, 2, "left", (190, 410)), None)], reflections=False, scale=(0.8, 1.1)),
    _map("temple_dawn", "temple", "Dawn Gate", "Porte de l’aube",
         [("path1.obj", "From the bottom right round the gate anticlockwise, inwards to its keystone.",
           spiral(400, 220, 330, 190, 1.7, 0.25, 20, False, entry=(880, 420)), None)], scale=(0.8, 1.1)),
    # 61-65: the cavern's variants.
    _map("cavern_twin", "cavern", "Twin Grottoes", "Grottes jumelles",
         [("left.obj", "From the top left in a spiral round the left grotto.",
           spiral(210, 240, 170, 180, 1.5, 0.3, 270, False, entry=(160, -80)), None),
          ("right.obj", "From the top right in a spiral round the right grotto, through a tunnel.",
           spiral(590, 240, 170, 180, 1.5, 0.3, 270, True, entry=(640, -80)), (0.5, 0.6))], reflections=True),
    _map("cavern_amethyst", "cavern", "Amethyst Hollow", "Antre d’améthyste",
         [("path1.obj", "From beyond the left edge in four sweeps through the hollow.",
           serpentine([50, 150, 250, 350], 80, 720, "left", (400, 430)), None)], reflections=True),
    _map("cavern_spring", "cavern", "Hidden Spring", "Source cachée",
         [("path1.obj", "From the top right in a spiral round the spring to its pool.",
           spiral(420, 240, 330, 200, 1.6, 0.3, 300, True, entry=(700, -80)), None)], reflections=True),
    _map("cavern_deep", "cavern", "Deep Mine", "Mine profonde",
         [("left.obj", "Down the left shafts in columns to the seam.",
           columns([60, 170, 280], 40, 430, True, (360, 250)), None),
          ("right.obj", "Down the right shafts in columns to the seam.",
           mirror(columns([60, 170, 280], 40, 430, True, (360, 250))), None)], reflections=True),
    _map("cavern_glow", "cavern", "Glowworm Grotto", "Grotte des lucioles",
         [("path1.obj", "Three waves under the glowing roof from the right and back, to the pool.",
           wave(100, 300, 45, 3, "right", (610, 410)), None)], reflections=True),
    # 66-70: the lagoon's variants.
    _map("lagoon_reef", "lagoon", "Coral Reef", "Récif de corail",
         [("shore.obj", "From beyond the left edge round the reef, inwards to its heart.",
           spiral(400, 230, 340, 200, 1.7, 0.25, 180, True, entry=(-90, 230)), None)],
         reflections=True, scale=(0.8, 1.1)),
    _map("lagoon_sunset", "lagoon", "Sunset Bay", "Baie du couchant",
         [("shore.obj", "From beyond the right edge in four sweeps along the bay to the pier.",
           serpentine([50, 145, 240, 335], 70, 730, "right", (400, 430)), None)],
         reflections=True, scale=(0.8, 1.1)),
    _map("lagoon_moon", "lagoon", "Moonlit Cove", "Crique de lune",
         [("west.obj", "From the top left in a spiral round the west of the cove.",
           spiral(220, 250, 180, 170, 1.2, 0.35, 270, False, entry=(120, -80)), None),
          ("east.obj", "From the top right in a spiral round the east of the cove.",
           spiral(580, 250, 180, 170, 1.2, 0.35, 270, True, entry=(680, -80)), None)], reflections=True),
    _map("lagoon_isles", "lagoon", "Palm Isles", "Îles aux palmiers",
         [("shore.obj", "From beyond the top edge between the isles in five columns.",
           columns([80, 240, 400, 560, 720], 50, 410, True, (640, 300)), None)],
         reflections=True, scale=(0.8, 1.1)),
    _map("lagoon_mist", "lagoon", "Misty Shallows", "Lagune brumeuse",
         [("shore.obj", "Three waves over the shallows from the left and back, to the sandbank.",
           wave(80, 290, 40, 3, "left", (200, 400)), None)], reflections=True, scale=(0.8, 1.1)),
    # 71-75: the volcano's variants.
    _map("volcano_twin", "volcano", "Twin Craters", "Cratères jumeaux",
         [("west.obj", "From the lower left round the western crater.",
           spiral(210, 220, 170, 170, 1.4, 0.3, 90, True, entry=(-60, 460)), None),
          ("east.obj", "From the lower right round the eastern crater.",
           spiral(590, 220, 170, 170, 1.4, 0.3, 90, False, entry=(860, 460)), None)]),
    _map("volcano_ash", "volcano", "Ash Plains", "Plaines de cendre",
         [("path1.obj", "From beyond the left edge in four sweeps over the ash to the vent.",
           serpentine([60, 155, 250, 345], 80, 720, "left", (400, 430)), None)]),
    _map("volcano_night", "volcano", "Night Fire", "Feu de nuit",
         [("path1.obj", "From the top right in a spiral down round the fire to its heart.",
           spiral(400, 230, 330, 200, 1.6, 0.3, 330, False, entry=(860, 60)), None)]),
    _map("volcano_obsidian", "volcano", "Obsidian Ridge", "Crête d’obsidienne",
         [("west.obj", "Up and down the western ridge in columns to the pass.",
           columns([50, 160, 270], 50, 420, True, (350, 200)), None),
          ("east.obj", "Up and down the eastern ridge in columns to the pass.",
           mirror(columns([50, 160, 270], 50, 420, True, (350, 200))), None)]),
    _map("volcano_summit", "volcano", "Molten Summit", "Sommet en fusion",
         [("path1.obj", "Two waves round the summit from the right and back, to the crater.",
           wave(85, 290, 60, 2, "right", (600, 410)), None)]),
]

for _i, _m in enumerate(MAPS):
    _m["id"] = FIRST_MAP + _i
    _m["key"] = "MAP_" + _m["folder"].upper()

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
