#!/usr/bin/env python3
"""Writes the project's own ER Mapper style LUT palettes (16-bit components, CRLF lines).

Each table is built here from what its name says (grey and colour ramps, hue wheels, rainbows,
steps); run once by hand when a table changes:
  python3 tools/palettes/make_lut_palettes.py src/resources/lut
"""
import colorsys
import os
import sys

FULL = 65535


def lerp(a, b, t):
    return a + (b - a) * t


def ramp(stops, n):
    """n colours through evenly spaced (r, g, b) stops given as 0..1 fractions."""
    out = []
    segments = len(stops) - 1
    for i in range(n):
        x = i / (n - 1) * segments
        k = min(int(x), segments - 1)
        t = x - k
        out.append(tuple(lerp(stops[k][c], stops[k + 1][c], t) for c in range(3)))
    return out


def hue_wheel(n, start, end, s=1.0, v=1.0):
    """Hues from start to end degrees (either way round) at saturation s and value v."""
    return [colorsys.hsv_to_rgb(((start + (end - start) * i / (n - 1)) % 360.0) / 360.0, s, v)
            for i in range(n)]


def steps(colours, n):
    """n entries in len(colours) flat bands."""
    bands = len(colours)
    return [colours[min(bands - 1, i * bands // n)] for i in range(n)]


def to16(x):
    return max(0, min(FULL, int(round(x * FULL))))


# Named colours as fractions.
BLACK, WHITE = (0, 0, 0), (1, 1, 1)
RED, GREEN, BLUE = (1, 0, 0), (0, 1, 0), (0, 0, 1)
YELLOW, CYAN, MAGENTA = (1, 1, 0), (0, 1, 1), (1, 0, 1)


def rainbow():
    # Violet through blue, cyan, green and yellow to red; the top entry repeats so the highest
    # values keep the full red. Held on the 8-bit grid (each 16-bit value a multiple of 256).
    body = ramp([(229 / 255, 0, 1), BLUE, CYAN, GREEN, YELLOW, (1, 0.5, 0), RED], 255)
    body = [tuple(round(c * 255) * 256 / FULL for c in rgb) for rgb in body]
    return body + [body[-1]]


def lutramp():
    # Black to red, red to yellow, yellow to white: 85 steps a channel, 255 rows.
    rows = []
    for channel in range(3):
        for k in range(85):
            v = k / 84
            rgb = [1.0 if c < channel else 0.0 for c in range(3)]
            rgb[channel] = v
            rows.append(tuple(rgb))
    return rows


def rgb_reduce():
    # The 6 x 6 x 6 colour cube, blue fastest.
    levels = [i / 5 for i in range(6)]
    return [(r, g, b) for r in levels for g in levels for b in levels]


def saw():
    # Four grey teeth, each dark to light.
    return [((i % 64) / 63,) * 3 for i in range(256)]


def unique():
    # Sixteen well separated colours repeated, one per class value.
    base = [
        (0.90, 0.10, 0.10), (0.10, 0.45, 0.85), (0.20, 0.70, 0.20), (1.00, 0.60, 0.00),
        (0.55, 0.25, 0.75), (0.00, 0.75, 0.75), (0.95, 0.85, 0.10), (0.60, 0.35, 0.15),
        (1.00, 0.45, 0.70), (0.45, 0.45, 0.45), (0.60, 0.80, 0.10), (0.00, 0.30, 0.45),
        (0.85, 0.55, 0.45), (0.30, 0.10, 0.50), (0.50, 0.85, 0.60), (0.10, 0.10, 0.10),
    ]
    return [base[i % len(base)] for i in range(256)]


def contour():
    # Sixteen bands through a rainbow so contour intervals read as separate colours.
    return steps(ramp([BLUE, CYAN, GREEN, YELLOW, RED, MAGENTA], 16), 256)


TABLES = {
    # name: (description, colours, load method)
    "ampphase": ("Cyclic phase wheel at moderate brightness", hue_wheel(256, 240, -120, 0.75, 0.9), None),
    "azimuth": ("Cyclic hue wheel for directions, same colour at both ends", hue_wheel(256, 0, 360, 0.65, 0.95), None),
    "blue": ("Black to blue", ramp([BLACK, BLUE], 256), None),
    "brown_green": ("Brown through pale cream to green", ramp([(0.40, 0.22, 0.05), (0.75, 0.55, 0.30), (0.96, 0.94, 0.85), (0.45, 0.70, 0.40), (0.05, 0.35, 0.10)], 256), None),
    "contour": ("Sixteen colour bands", contour(), None),
    "elevation": ("Topographic: lowland green through tan and brown to white peaks", ramp([(0.05, 0.35, 0.15), (0.35, 0.60, 0.25), (0.85, 0.85, 0.50), (0.75, 0.55, 0.30), (0.50, 0.30, 0.15), (0.95, 0.95, 0.95)], 256), None),
    "green": ("Black to green", ramp([BLACK, GREEN], 256), None),
    "greyscale": ("Black to white", ramp([BLACK, WHITE], 256), None),
    "hue": ("Full hue wheel from red at full saturation", hue_wheel(256, 0, 360), None),
    "lutramp": ("Black to red to yellow to white", lutramp(), None),
    "newgrey": ("Dark grey to white, lifted shadows", [((0.12 + 0.88 * (i / 255) ** 0.8),) * 3 for i in range(256)], None),
    "pseudocolor": ("Blue through cyan, green and yellow to red", ramp([BLUE, CYAN, GREEN, YELLOW, RED], 256), None),
    "rainbow": ("Violet through blue, green and yellow to red", rainbow(), None),
    "rainbow1": ("Blue through green to red", hue_wheel(256, 240, 0), None),
    "rainbow2": ("Soft rainbow, magenta to red", hue_wheel(256, 300, 0, 0.6, 1.0), None),
    "rainbow_reversed": ("Red through yellow and green to violet", list(reversed(rainbow())), None),
    "red": ("Black to red", ramp([BLACK, RED], 256), None),
    "red_blue": ("Red through white to blue", ramp([(0.70, 0.05, 0.10), WHITE, (0.10, 0.20, 0.70)], 256), None),
    "red_yellow_SAR": ("Black through red to yellow", ramp([BLACK, (0.75, 0.0, 0.0), (1.0, 0.45, 0.0), YELLOW], 256), None),
    "rgb": ("Red to green to blue", ramp([RED, GREEN, BLUE], 256), None),
    "rgb_reduce": ("Six levels a channel, 216 colours", rgb_reduce(), None),
    "rtshade": ("Shaded relief: cool dark grey to warm light grey", ramp([(0.15, 0.17, 0.22), (0.55, 0.55, 0.55), (0.98, 0.96, 0.90)], 256), None),
    "saw": ("Four repeating grey ramps", saw(), None),
    "spectrum": ("Visible spectrum, dark violet to dark red", ramp([(0.30, 0.0, 0.45), BLUE, CYAN, GREEN, YELLOW, (1.0, 0.5, 0.0), RED, (0.45, 0.0, 0.0)], 256), None),
    "step": ("Eight flat bands, blue to red", steps(ramp([BLUE, CYAN, GREEN, YELLOW, RED], 8), 256), None),
    "unique": ("Sixteen distinct class colours, repeated", unique(), "Truncate"),
    "waterlevel": ("Shallow pale cyan to deep navy", ramp([(0.85, 0.97, 1.0), (0.30, 0.70, 0.90), (0.05, 0.30, 0.60), (0.0, 0.05, 0.25)], 256), None),
    "yellow_blue": ("Yellow through white to blue", ramp([(0.95, 0.80, 0.0), WHITE, (0.0, 0.25, 0.75)], 256), None),
}


def write(folder, name, description, colours, load_method):
    lines = [
        "LookUpTable Begin",
        '\tVersion\t\t= "6.0"',
        '\tName\t\t= "%s"' % name,
        '\tDescription\t= "%s"' % description,
    ]
    if load_method:
        lines.append("\tLoadMethod\t= %s" % load_method)
    lines.append("\tNrEntries\t= %d" % len(colours))
    lines.append("\tLUT = {")
    if name == "unique":
        lines.append("\t\t# one colour per class; classes past the last entry are not coloured")
    for i, (r, g, b) in enumerate(colours):
        lines.append("\t\t%d\t%d\t%d\t%d" % (i, to16(r), to16(g), to16(b)))
    lines.append("\t}")
    lines.append("LookUpTable End")
    with open(os.path.join(folder, name + ".lut"), "w", newline="") as f:
        f.write("\r\n".join(lines) + "\r\n")


def main():
    folder = sys.argv[1]
    for name, (description, colours, load_method) in TABLES.items():
        write(folder, name, description, colours, load_method)
    print("wrote %d tables" % len(TABLES))


if __name__ == "__main__":
    main()
