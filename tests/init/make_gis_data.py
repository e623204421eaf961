# Draws the GIS data of the tests of orvane-init with GDAL's Python: a
# land-use map of 2010 in EPSG:32631 (with no-data, a colour table and
# category names), the maps of 2000 and 2005, drivers in other grids and
# reference systems, and the mask and the roads as GeoJSON for ogr2ogr.
#   python3 make_gis_data.py FOLDER
import array
import json
import math
import os
import sys

from osgeo import gdal, osr

gdal.UseExceptions()
folder = sys.argv[1]
cols, rows, size, west, north = 40, 30, 100.0, 500000.0, 4503000.0
utm = osr.SpatialReference()
utm.ImportFromEPSG(32631)
utm.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
geographic = osr.SpatialReference()
geographic.ImportFromEPSG(4326)
geographic.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)


def path(name):
    return os.path.join(folder, name)


def write(name, values, width, height, origin_x, origin_y, cell, data_type, no_data=None, system=utm):
    driver = gdal.GetDriverByName("GTiff")
    dataset = driver.Create(path(name), width, height, 1, data_type)
    dataset.SetGeoTransform((origin_x, cell, 0, origin_y, 0, -cell))
    dataset.SetProjection(system.ExportToWkt())
    band = dataset.GetRasterBand(1)
    if no_data is not None:
        band.SetNoDataValue(no_data)
    kind = {gdal.GDT_Byte: "B", gdal.GDT_Float32: "f", gdal.GDT_Int16: "h"}[data_type]
    buffer = array.array(kind, [values(r, c) for r in range(height) for c in range(width)])
    band.WriteRaster(0, 0, width, height, buffer.tobytes())
    return dataset


# Types: 0 forest, 1 grass, 2 crop, 3 urban, 4 water; 255 no data.
def land_use(year):
    def value(r, c):
        if r < 2 and c < 2:
            return 255
        if c == 20:
            return 4
        urban = (r < 8 and c < 10) if year == 2010 else (r < 7 and c < 9) if year == 2005 else (r < 6 and c < 8)
        if urban:
            return 3
        if c >= (25 if year == 2010 else 27 if year == 2005 else 28):
            return 2
        if r >= (20 if year == 2010 else 21 if year == 2005 else 22) and c < 20:
            return 1
        return 0
    return value


for year in (2000, 2005, 2010):
    dataset = write("landuse%d.tif" % year, land_use(year), cols, rows, west, north, size, gdal.GDT_Byte, 255)
    if year == 2010:
        band = dataset.GetRasterBand(1)
        table = gdal.ColorTable()
        for value, colour in enumerate([(34, 139, 34), (124, 252, 0), (255, 215, 0), (178, 34, 34), (30, 144, 255)]):
            table.SetColorEntry(value, colour + (255,))
        band.SetRasterColorTable(table)
        band.SetRasterCategoryNames(["Forest", "Grass", "Crop", "Urban", "Water"])
    dataset = None

# The same map with its values 10, 20, ... for --classes.
write("landuse-coded.tif", lambda r, c: 255 if land_use(2010)(r, c) == 255 else 10 * (land_use(2010)(r, c) + 1),
      cols, rows, west, north, size, gdal.GDT_Byte, 255)

# Elevation: smooth, on a larger grid, then in EPSG:4326.
write("elevation-utm.tif", lambda r, c: 100 + 0.8 * c + 20 * math.sin(r / 9.0) + 0.05 * r * c, 150, 130, 495000.0,
      4508000.0, 100.0, gdal.GDT_Float32, -9999)
gdal.Warp(path("elevation.tif"), path("elevation-utm.tif"), dstSRS="EPSG:4326", resampleAlg="bilinear")
# Soil classes, in the next UTM zone.
write("soil-utm.tif", lambda r, c: 1 + (r // 11 + c // 13) % 3, 150, 130, 495000.0, 4508000.0, 100.0, gdal.GDT_Int16)
gdal.Warp(path("soil.tif"), path("soil-utm.tif"), dstSRS="EPSG:32632", resampleAlg="near", xRes=70, yRes=70)
# A driver that covers the western half of the study alone.
write("partial.tif", lambda r, c: float(r + c), 20, 30, west, north, size, gdal.GDT_Float32, -9999)
# The land use in a geographic system.
gdal.Warp(path("landuse-geographic.tif"), path("landuse2010.tif"), dstSRS="EPSG:4326", resampleAlg="near")

to_geographic = osr.CoordinateTransformation(utm, geographic)


def lon_lat(points):
    return [list(to_geographic.TransformPoint(x, y)[:2]) for x, y in points]


mask = [(500350, 4500250), (503650, 4500250), (503650, 4502650), (501800, 4502950), (500350, 4502650),
        (500350, 4500250)]
roads = [[(500000, 4500850), (504000, 4502150)], [(502550, 4503000), (502550, 4500000)]]
with open(path("mask.geojson"), "w") as out:
    json.dump({"type": "FeatureCollection", "features": [
        {"type": "Feature", "properties": {"name": "study"},
         "geometry": {"type": "Polygon", "coordinates": [lon_lat(mask)]}}]}, out)
with open(path("roads.geojson"), "w") as out:
    json.dump({"type": "FeatureCollection", "features": [
        {"type": "Feature", "properties": {"id": i}, "geometry": {"type": "LineString", "coordinates": lon_lat(line)}}
        for i, line in enumerate(roads)]}, out)

# Two maps of two types for the Markov chain: 100 cells of each in 2008;
# by 2010, 17 of type 0 became 1 and 34 of type 1 became 0.
def markov(year):
    def value(r, c):
        cell = r * 20 + c
        if year == 2008:
            return 0 if cell < 100 else 1
        if cell < 100:
            return 1 if cell < 17 else 0
        return 0 if cell < 134 else 1
    return value


for year in (2008, 2010):
    write("two%d.tif" % year, markov(year), 20, 10, west, north, size, gdal.GDT_Byte)
