"""Draws the GIS data of the tutorial (docs/tutorial/) with GDAL's Python:
a valley of 100 x 90 cells of 100 m in ETRS89 / UTM zone 32N (EPSG:25832),
its land use observed in 2010 and 2016, the elevation on a coarser grid, the
soil classes, the roads and the outline of the study area.

    python3 make_data.py FOLDER

The landscape and its change are drawn from one seeded generator, so the
files are the same on every machine: a river with a lake (water), two towns
on the valley floor joined by roads (built-up), fields on the flat and good
soils (cropland), pastures between them (grassland) and forest on the
slopes. From 2010 to 2016 the towns grow along the roads and into the
fields next to them, cropland takes pastures on the flat, and pastures high
up are left to the forest: each change more likely where the drivers say,
so that a fit finds them and a run can repeat them.
"""

import math
import os
import sys

import numpy
from osgeo import gdal, ogr, osr

gdal.UseExceptions()
ogr.UseExceptions()

COLUMNS, ROWS, CELL = 100, 90, 100.0
WEST, NORTH = 480000.0, 5290000.0
# The map's codes are the model's types, so that a map of either year is
# read as it is; 255 is no data.
FOREST, GRASSLAND, CROPLAND, BUILT_UP, WATER = 0, 1, 2, 3, 4
NO_DATA = 255
NAMES = ["Forest", "Grassland", "Cropland", "Built-up", "Water"]
COLOURS = [(27, 120, 55), (166, 219, 160), (254, 224, 139), (215, 48, 39), (69, 117, 180)]

folder = sys.argv[1] if len(sys.argv) > 1 else "gis"
os.makedirs(folder, exist_ok=True)
random = numpy.random.default_rng(20101)
system = osr.SpatialReference()
system.ImportFromEPSG(25832)
system.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)


def path(name):
    return os.path.join(folder, name)


def centres(rows, columns, west, north, cell):
    """The x and y of the centre of each cell of a grid."""
    x = west + (numpy.arange(columns) + 0.5) * cell
    y = north - (numpy.arange(rows) + 0.5) * cell
    return numpy.meshgrid(x, y)


def write(name, values, west, north, cell, data_type, no_data=None, categories=False):
    rows, columns = values.shape
    dataset = gdal.GetDriverByName("GTiff").Create(path(name), columns, rows, 1, data_type)
    dataset.SetGeoTransform((west, cell, 0, north, 0, -cell))
    dataset.SetProjection(system.ExportToWkt())
    band = dataset.GetRasterBand(1)
    if no_data is not None:
        band.SetNoDataValue(no_data)
    if categories:
        table = gdal.ColorTable()
        for code, colour in enumerate(COLOURS):
            table.SetColorEntry(code, colour + (255,))
        band.SetRasterColorTable(table)
        band.SetRasterCategoryNames(NAMES)
    band.WriteArray(values)
    dataset = None


def smooth(field, passes):
    """A field smoothed by repeated means of each cell and its four
    neighbours (edges repeated)."""
    for _ in range(passes):
        padded = numpy.pad(field, 1, mode="edge")
        field = (padded[1:-1, 1:-1] + padded[:-2, 1:-1] + padded[2:, 1:-1] + padded[1:-1, :-2] + padded[1:-1, 2:]) / 5
    return field


def elevation_at(x, y):
    """Metres above the sea: a valley running west to east between two
    ridges, with a side valley from the south."""
    u = (x - WEST) / (COLUMNS * CELL)  # 0 at the west edge, 1 at the east
    v = (NORTH - y) / (ROWS * CELL)  # 0 at the north edge, 1 at the south
    floor = 0.45 + 0.08 * numpy.sin(3.0 * u)
    valley = 420 + 120 * u + 900 * (v - floor) ** 2
    side = -160 * numpy.exp(-((u - 0.62) / 0.07) ** 2) * numpy.clip((v - floor) / 0.5, 0, 1)
    return valley + side + 40 * numpy.sin(9 * u + 2) * numpy.cos(7 * v)


# The elevation, drawn on a coarser grid of 200 m that reaches beyond the
# study area, as a digital elevation model bought for a region would.
x, y = centres(50, 56, WEST - 600.0, NORTH + 400.0, 200.0)
elevation = elevation_at(x, y) + smooth(random.normal(0, 25, x.shape), 3)
write("elevation.tif", elevation.astype(numpy.float32), WEST - 600.0, NORTH + 400.0, 200.0, gdal.GDT_Float32, -9999)

# The same at the cells of the land-use map, for drawing the land use.
x, y = centres(ROWS, COLUMNS, WEST, NORTH, CELL)
height = elevation_at(x, y) + smooth(random.normal(0, 25, x.shape), 3)
slope = numpy.hypot(*numpy.gradient(height, CELL)) * 100  # per cent
row, column = numpy.mgrid[0:ROWS, 0:COLUMNS]

# The river along the valley floor, the lake where the side valley joins.
u, v = column / COLUMNS, row / ROWS
river_row = ROWS * (0.45 + 0.08 * numpy.sin(3.0 * u))
water = (numpy.abs(row - river_row) < 0.8) | (((column - 62) / 6.0) ** 2 + ((row - 55) / 4.0) ** 2 < 1)

# Soils: 1 alluvial (the valley floor), 2 loam, 3 stony (the slopes), with
# patches.
soil = numpy.where(numpy.abs(row - river_row) < 9, 1, numpy.where(slope < 12, 2, 3))
patches = smooth(random.normal(0, 1, soil.shape), 4)
soil = numpy.clip(soil + (patches > 0.35) - (patches < -0.35), 1, 3).astype(numpy.int16)
write("soil.tif", soil, WEST, NORTH, CELL, gdal.GDT_Int16)

# Two towns on the valley floor and the roads that join them and lead out
# of the valley, in metres.
towns = [(15, 35), (78, 42)]  # (column, row) of each centre
to_metres = lambda c, r: (WEST + (c + 0.5) * CELL, NORTH - (r + 0.5) * CELL)
roads = [
    [to_metres(-1, 36), to_metres(15, 35), to_metres(40, 40), to_metres(62, 47), to_metres(78, 42), to_metres(101, 44)],
    [to_metres(62, 47), to_metres(62, 91)],
    [to_metres(15, 35), to_metres(22, -1)],
]


def distance_to_segment(px, py, a, b):
    ax, ay = a
    bx, by = b
    t = numpy.clip(((px - ax) * (bx - ax) + (py - ay) * (by - ay)) / ((bx - ax) ** 2 + (by - ay) ** 2), 0, 1)
    return numpy.hypot(px - ax - t * (bx - ax), py - ay - t * (by - ay))


road_distance = numpy.min([distance_to_segment(x, y, line[i], line[i + 1])
                           for line in roads for i in range(len(line) - 1)], axis=0)
town_distance = numpy.min([numpy.hypot(column - c, row - r) for c, r in towns], axis=0) * CELL


# The land use of 2010: each cell goes to the type whose score is highest,
# the scores made of the drivers and a smooth random field per type, so
# that the patches are as large as fields and woods are.
def field(passes=5, spread=1.5):
    return smooth(random.normal(0, spread, (ROWS, COLUMNS)), passes) * 4


score = {
    FOREST: (height - 520) / 60 + slope / 10 + field(),
    GRASSLAND: 0.8 + field(),
    CROPLAND: 1.8 - slope / 6 - (soil - 1) * 0.9 - numpy.abs(height - 470) / 60 + field(),
    BUILT_UP: 3.2 - town_distance / 350 - road_distance / 400 + field(2, 0.5),
}
codes = list(score)
land_use_2010 = numpy.array(codes)[numpy.argmax(numpy.stack([score[k] for k in codes]), axis=0)]
land_use_2010[water] = WATER


# The changes to 2016, a cell at a time with probabilities from the drivers
# and the land use around the cell (its share of the 8 neighbours).
def share_around(land_use, code):
    padded = numpy.pad((land_use == code).astype(float), 1, mode="edge")
    total = sum(padded[1 + dr:ROWS + 1 + dr, 1 + dc:COLUMNS + 1 + dc]
                for dr in (-1, 0, 1) for dc in (-1, 0, 1) if (dr, dc) != (0, 0))
    return total / 8


def logistic(z):
    return 1 / (1 + numpy.exp(-z))


# The draws are uniform but smooth in space, so that a change takes a
# patch of neighbouring cells more often than a cell alone.
noise = smooth(random.normal(0, 1, (ROWS, COLUMNS)), 2) + random.normal(0, 0.08, (ROWS, COLUMNS))
draw = (numpy.argsort(numpy.argsort(noise, axis=None)).reshape(ROWS, COLUMNS) + 0.5) / noise.size
land_use_2016 = land_use_2010.copy()
built = share_around(land_use_2010, BUILT_UP)
to_built_up = logistic(-2.0 + 7 * built - road_distance / 250 - slope / 8)
to_cropland = logistic(-0.8 - slope / 5 - (soil - 1) * 1.2 + 2 * share_around(land_use_2010, CROPLAND))
to_forest = logistic(-4 + (height - 560) / 50 + 3 * share_around(land_use_2010, FOREST))
changeable = (land_use_2010 == GRASSLAND) | (land_use_2010 == CROPLAND)
land_use_2016[changeable & (draw < to_built_up)] = BUILT_UP
left = (land_use_2016 == GRASSLAND) & (land_use_2010 == GRASSLAND)
land_use_2016[left & (draw > 1 - to_cropland)] = CROPLAND
left = (land_use_2016 == GRASSLAND) & (land_use_2010 == GRASSLAND)
land_use_2016[left & (draw > 0.55) & (draw < 0.55 + to_forest)] = FOREST

# The corners beyond the surveyed area have no data.
outside = (row + column < 6) | ((ROWS - 1 - row) + (COLUMNS - 1 - column) < 4)
for year, land_use in ((2010, land_use_2010), (2016, land_use_2016)):
    land_use = land_use.astype(numpy.uint8)
    land_use[outside] = NO_DATA
    write(f"landuse{year}.tif", land_use, WEST, NORTH, CELL, gdal.GDT_Byte, NO_DATA, categories=True)


# The vector layers as GeoPackages: the roads and the study area, an
# outline that leaves out the north-eastern corner of the map.
def geopackage(name, kind, geometries):
    source = ogr.GetDriverByName("GPKG").CreateDataSource(path(name))
    layer = source.CreateLayer(name.split(".")[0], system, kind)
    for geometry in geometries:
        feature = ogr.Feature(layer.GetLayerDefn())
        feature.SetGeometry(geometry)
        layer.CreateFeature(feature)
    source = None


def line(points):
    geometry = ogr.Geometry(ogr.wkbLineString)
    for px, py in points:
        geometry.AddPoint_2D(px, py)
    return geometry


outline = ogr.Geometry(ogr.wkbLinearRing)
for c, r in [(0, 0), (70, 0), (100, 25), (100, 90), (0, 90), (0, 0)]:
    outline.AddPoint_2D(WEST + c * CELL, NORTH - r * CELL)
area = ogr.Geometry(ogr.wkbPolygon)
area.AddGeometry(outline)
geopackage("roads.gpkg", ogr.wkbLineString, [line(points) for points in roads])
geopackage("study_area.gpkg", ogr.wkbPolygon, [area])

changed = (land_use_2010 != land_use_2016) & ~outside
print(f"{folder}: {ROWS} rows, {COLUMNS} columns of {CELL:g} m; {int(changed.sum())} cells changed from 2010 to 2016")
