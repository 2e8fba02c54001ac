#!/usr/bin/env python3
"""Writes the zip seeds of the fuzz corpora (pack imports, KMZ and MilX zips) from the committed text
seeds. Run by hand from the tree's root when those change: fuzz/make_archive_seeds.py"""
import io
import json
import zipfile

corpus = "fuzz/corpus/"


def zip_of(entries, method):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", method) as z:
        for name, data in entries:
            z.writestr(name, data)
    return out.getvalue()


archive = open(corpus + "pmtiles/root.pmtiles", "rb").read()
places = open(corpus + "pack_places/places.json", "rb").read()
manifest = {"v": 1, "id": "seed-aaaaaa", "name": "Seed", "kind": "file", "bounds": [0, 0, 1, 1],
            "basemap": {"file": "basemap.pmtiles", "minZoom": 0, "maxZoom": 0}}
open(corpus + "pack_zip/stored.zip", "wb").write(
    zip_of([("manifest.json", json.dumps(manifest)), ("basemap.pmtiles", archive)], zipfile.ZIP_STORED))
manifest["places"] = {"file": "places.json", "count": 1, "bytes": 60}
open(corpus + "pack_zip/deflated.zip", "wb").write(
    zip_of([("manifest.json", json.dumps(manifest)), ("basemap.pmtiles", archive), ("places.json", places)],
           zipfile.ZIP_DEFLATED))
open(corpus + "pack_zip/archive.pmtiles", "wb").write(archive)
for name, entry, source in [("sample.kmz", "doc.kml", "sample.kml"), ("sample.milxlyz", "layer.milxly", "sample.milxly")]:
    layer = open(corpus + "overlay/" + source, "rb").read()
    open(corpus + "overlay/" + name, "wb").write(zip_of([(entry, layer)], zipfile.ZIP_DEFLATED))
