"""The view the maps are laid out for, read from the files the game shares:
viewrule.txt (the view, the layouts and their fields, the heads-up bar, the
ball, the entry) and the shooter's rail the game loads
(data/shooter_path.obj). The map check, the path sheet and the pictures
read it here, so none of them keeps a copy of a number."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
RAIL_FILE = os.path.join(HERE, "..", "..", "data", "shooter_path.obj")


def read(path):
    """The rule as {key: numbers}, with "layouts" a list of (name, piece
    scale, field width, field height)."""
    rule = {"layouts": []}
    with open(path) as f:
        for line in f:
            words = line.split("#")[0].split()
            if not words:
                continue
            if words[0] == "layout":
                rule["layouts"].append((words[1],) + tuple(float(v) for v in words[2:5]))
            else:
                rule[words[0]] = tuple(float(v) for v in words[1:])
    return rule


def read_rail(path=RAIL_FILE):
    """The shooter's rail in field units: (left x, right x, y). The file
    keeps y upwards."""
    pts = []
    with open(path) as f:
        for line in f:
            if line.startswith("v "):
                x, y = (float(v) for v in line.split()[1:3])
                pts.append((x, -y))
    xs = [p[0] for p in pts]
    return min(xs), max(xs), pts[0][1]


_RULE = read(os.path.join(HERE, "viewrule.txt"))
VIEW = _RULE["view"]
# (name, piece scale) of each layout, and each one's field.
LAYOUTS = tuple((name, scale) for name, scale, _, _ in _RULE["layouts"])
FIELDS = {name: (w, h) for name, _, w, h in _RULE["layouts"]}
# The widest field any layout shows: what a player may see of a path; and
# the field every layout shows, where maps are compared.
FIELD = (max(w for w, _ in FIELDS.values()), max(h for _, h in FIELDS.values()))
COMMON = (min(w for w, _ in FIELDS.values()), min(h for _, h in FIELDS.values()))
HUD_BAR = _RULE["bar"]
BALL_RADIUS = _RULE["ball"][0]
ENTRY = _RULE["entry"][0]
# The pictures are laid out as the view at the first layout's scale:
# picture pixels per field unit.
PICTURE_SCALE = LAYOUTS[0][1]
RAIL = read_rail()
