#!/usr/bin/env python3
"""Writes the bundled example study area into examples/basic.

A hilly catchment of 80 x 100 one-hectare cells around a small town: five
land-use types (0 forest, 1 shrubland, 2 grassland, 3 cropland, 4 built-up),
five driving factors (0 elevation in km, 1 slope in tens of percent,
2 distance to the main road in km, which changes when a bypass opens in 2016,
3 distance to the town centre in km, 4 a zoning map: 1 where building is
permitted), a nature reserve whose cells are fixed, neighbourhood functions,
and natural succession of shrubland to forest after 12 years as an
autonomous change. Deterministic: the same files on every run of this script.
"""
import math
import os
import random

ROWS, COLS = 80, 100
START, END = 2010, 2025
YEARS = END - START
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples", "basic")
XLL, YLL, CELL = 512000.0, 4205000.0, 100.0

rng = random.Random(20101)


def header():
    return (f"ncols    {COLS}\nnrows    {ROWS}\nxllcorner  {XLL:f}\nyllcorner  {YLL:f}\n"
            f"cellsize   {CELL:f}\nNODATA_value   -9999\n")


def write_grid(name, grid, fmt):
    with open(os.path.join(OUT, name), "w") as f:
        f.write(header())
        for row in grid:
            f.write(" ".join(fmt(v) for v in row) + "\n")


def seg_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def polyline_distance(r, c, points):
    return min(seg_distance(c, r, *points[i], *points[i + 1]) for i in range(len(points) - 1))


os.makedirs(OUT, exist_ok=True)

# Study area: an ellipse; outside -9999; a nature reserve in the north-east is fixed.
region = [[0] * COLS for _ in range(ROWS)]
for r in range(ROWS):
    for c in range(COLS):
        inside = ((r - 39.5) / 39) ** 2 + ((c - 49.5) / 49) ** 2 <= 1.0
        region[r][c] = 0 if inside else -9999
        if inside and 8 <= r < 22 and 62 <= c < 80:
            region[r][c] = -9998

# Elevation: a ridge in the north, hills, a valley floor in the south-west.
hills = [(10, 70, 1.1, 14), (18, 25, 0.8, 12), (45, 85, 0.6, 10), (60, 15, 0.35, 9)]
elev = [[0.0] * COLS for _ in range(ROWS)]
for r in range(ROWS):
    for c in range(COLS):
        e = 0.25 + 0.55 * (1 - r / ROWS)
        for hr, hc, h, w in hills:
            e += h * math.exp(-((r - hr) ** 2 + (c - hc) ** 2) / (2 * w * w))
        elev[r][c] = e + rng.uniform(-0.02, 0.02)
slope = [[0.0] * COLS for _ in range(ROWS)]
for r in range(ROWS):
    for c in range(COLS):
        r0, r1 = max(r - 1, 0), min(r + 1, ROWS - 1)
        c0, c1 = max(c - 1, 0), min(c + 1, COLS - 1)
        gy = (elev[r1][c] - elev[r0][c]) * 1000 / ((r1 - r0) * CELL)
        gx = (elev[r][c1] - elev[r][c0]) * 1000 / ((c1 - c0) * CELL)
        slope[r][c] = math.hypot(gx, gy) * 10  # tens of percent

town = (58, 38)
road = [(0, 70), (30, 62), (45, 58), (60, 52), (99, 40)]
bypass = [(38, 79), (50, 55), (70, 30), (90, 20)]
dist_road = [[polyline_distance(r, c, road) * CELL / 1000 for c in range(COLS)] for r in range(ROWS)]
dist_road_new = [[min(dist_road[r][c], polyline_distance(r, c, bypass) * CELL / 1000) for c in range(COLS)]
                 for r in range(ROWS)]
dist_town = [[math.hypot(r - town[0], c - town[1]) * CELL / 1000 for c in range(COLS)] for r in range(ROWS)]
zoning = [[1.0 if dist_town[r][c] < 2.6 and elev[r][c] < 0.9 else 0.0 for c in range(COLS)] for r in range(ROWS)]

drivers = [elev, slope, dist_road, dist_town, zoning]

# Regression: logistic models of the five types on the drivers.
alloc1 = [
    (0, -3.2, [(3.0, 0), (0.9, 1), (0.35, 3)]),
    (1, -1.6, [(1.2, 0), (0.3, 1)]),
    (2, -0.6, [(-0.8, 0), (0.25, 2)]),
    (3, 1.4, [(-2.6, 0), (-1.1, 1), (-0.25, 2)]),
    (4, 1.8, [(-2.2, 3), (-1.6, 2), (-1.5, 1)]),
]


def probability(t, r, c):
    _, const, terms = alloc1[t]
    z = const + sum(coef * drivers[d][r][c] for coef, d in terms)
    return 1 / (1 + math.exp(-z))


# Initial land use: target shares, filled type by type with the cells that
# suit each type best (with some noise), built-up first around the town.
cells = [(r, c) for r in range(ROWS) for c in range(COLS) if region[r][c] != -9999]
shares = [(4, 0.07), (3, 0.24), (0, 0.38), (2, 0.21)]
land = [[-9999] * COLS for _ in range(ROWS)]
free = set(cells)
for t, share in shares:
    ranked = sorted(free, key=lambda rc: -(probability(t, *rc) + rng.uniform(0, 0.15)))
    for rc in ranked[:round(share * len(cells))]:
        land[rc[0]][rc[1]] = t
        free.discard(rc)
for r, c in free:
    land[r][c] = 1

write_grid("region.fil", region, str)
write_grid("cov_all.0", land, str)
for n, grid in enumerate(drivers):
    write_grid(f"sc1gr{n}.fil", grid, lambda v: f"{v:.4f}")
for y in range(1, YEARS + 1):
    write_grid(f"sc1gr2.{y}", dist_road if START + y < 2016 else dist_road_new, lambda v: f"{v:.4f}")

# Demand: built-up grows 3 % a year, cropland 0.8 %, forest gives way slowly,
# grassland takes the rest; shrubland shrinks as it turns into forest.
counts = [sum(1 for row in land for v in row if v == t) for t in range(5)]
total = sum(counts)
rows = []
for y in range(YEARS + 1):
    built = round(counts[4] * 1.03 ** y)
    crop = round(counts[3] * 1.008 ** y)
    shrub = round(counts[1] * 0.985 ** y)
    forest = round(counts[0] * 1.002 ** y)
    grass = total - built - crop - shrub - forest
    rows.append([forest, shrub, grass, crop, built])
with open(os.path.join(OUT, "demand.in1"), "w") as f:
    f.write(f"{YEARS}\n")
    for row in rows:
        f.write(" ".join(f"{v:.1f}" for v in row) + "\n")

with open(os.path.join(OUT, "alloc1.reg"), "w") as f:
    for t, const, terms in alloc1:
        f.write(f"{t}\n{const}\n{len(terms)}\n")
        for coef, d in terms:
            f.write(f"{coef} {d}\n")

# Neighbourhood regression on the neighbourhood layers of the types.
alloc2 = [(0, -1.0, [(0.6, 0)]), (1, -1.5, [(0.4, 1)]), (2, -0.8, [(0.3, 2)]),
          (3, -0.9, [(0.5, 3), (-0.2, 4)]), (4, -2.0, [(0.9, 4)])]
with open(os.path.join(OUT, "alloc2.reg"), "w") as f:
    for t, const, terms in alloc2:
        f.write(f"{t}\n{const}\n{len(terms)}\n")
        for coef, v in terms:
            f.write(f"{coef} {v}\n")

with open(os.path.join(OUT, "neighmat.txt"), "w") as f:
    f.write("0.30 0.00 0.10 0.20 0.40\n")
    for t in range(5):
        size = 2 if t == 4 else 1
        f.write(f"{size}\n")
        for i in range(2 * size + 1):
            f.write(" ".join("1" for _ in range(2 * size + 1)) + "\n")

# Conversion matrix: built-up stays; forest is cleared for cropland only from
# age 5; shrubland becomes forest by itself after 12 years; building follows
# the zoning map (driving factor 4).
with open(os.path.join(OUT, "allow.txt"), "w") as f:
    f.write("1 1 1 105 4\n"
            "1012 1 1 1 4\n"
            "1 1 1 1 4\n"
            "0 1 1 1 4\n"
            "0 0 0 0 1\n")

with open(os.path.join(OUT, "main.1"), "w") as f:
    f.write("5 1 3 5\n")
    f.write(f"{ROWS} {COLS}\n")
    f.write(f"1.0 {XLL} {YLL}\n")
    f.write("0 1 2 3 4\n")
    f.write("0.6 0.2 0.3 0.5 1.0\n")
    f.write("0 0.5 2.0\n")
    f.write(f"{START} {END}\n")
    f.write("1 2\n")
    f.write("1 0\n")
    f.write("1 20\n")
    f.write("1\n")
    f.write("0\n")
    f.write("0.05\n")
print("initial cells per type:", counts, "total", total)
