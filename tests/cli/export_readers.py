#!/usr/bin/env python3
"""The exports as other tools read them: networkx reads the GraphML, Graphviz lays out the DOT,
the schema takes the JSON document, Python's csv module reads the tables; the document, the CSV
links table and the GeoJSON carry the same link figures, and the document comes back as the same
map with its figures, without them, and in its first form.

Usage: export_readers.py CLI SCHEMA MAP [MAP...]
The first MAP is also the source of a map with odd texts and links."""

import copy
import csv
import io
import json
import os
import subprocess
import sys
import tempfile

import jsonschema
import networkx

cli, schema_path, example_map = sys.argv[1:4]
other_maps = sys.argv[4:]
FIGURES = ("length_km", "bearing_deg", "bearing_back_deg", "path_loss_db")
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def run(*args, stdin=None):
    return subprocess.run([cli, *args], input=stdin, capture_output=True, check=False)


def export(map_path, fmt):
    r = run("export", map_path, "--format", fmt)
    check(r.returncode == 0, f"export {fmt}: status {r.returncode}: {r.stderr!r}")
    return r.stdout


with open(schema_path, encoding="utf-8") as f:
    schema = json.load(f)
jsonschema.Draft202012Validator.check_schema(schema)
validator = jsonschema.Draft202012Validator(schema)

with tempfile.TemporaryDirectory() as tmp:
    # The example map, and one with what the plain example lacks: two links between the same
    # sites, a link within one site, texts with XML's and DOT's special characters, control
    # characters and letters beyond ASCII.
    doc = json.loads(export(example_map, "json"))
    odd = copy.deepcopy(doc)
    odd["sites"][0]["name"] = 'A&B <"x"> \\ M\u00dcNCHEN\u20ac\u0001'
    odd["sites"][1]["location"] = "tab\there, comma, \"quote\""
    odd["links"].append(copy.deepcopy(odd["links"][0]))
    odd["links"].append({"from": {"site": 3, "slot": 3}, "to": {"site": 3, "slot": 7},
                         "q": 0.5, "digi": "R&D"})
    odd_map = os.path.join(tmp, "odd.map")
    r = run("import", "-", "--out", odd_map, stdin=json.dumps(odd).encode())
    check(r.returncode == 0, f"import of the odd map: {r.stderr!r}")

    cases = [("example", example_map, doc), ("odd", odd_map, odd)]
    cases += [(os.path.basename(os.path.dirname(m)), m, None) for m in other_maps]
    for name, path, source in cases:
        document = json.loads(export(path, "json"))
        errors = [e.message for e in validator.iter_errors(document)]
        check(not errors, f"{name}: the schema refuses the document: {errors[:3]}")
        check(source is None or document == source, f"{name}: the document is not what was imported")
        sites, links = document["sites"], document["links"]

        # Back to the same map: as written (figures and all), without the figures, and in the
        # first form, which named the place reserved2 and had no figures.
        with open(path, "rb") as f:
            map_bytes = f.read()
        bare = copy.deepcopy(document)
        for l in bare["links"]:
            for k in FIGURES:
                l.pop(k, None)
        first = copy.deepcopy(bare)
        first["format"] = "kestrel-network/1"
        for s in first["sites"]:
            s["reserved2"] = s.pop("place")
        for form, d in (("as written", document), ("without figures", bare), ("first form", first)):
            back = os.path.join(tmp, f"{name}-back.map")
            r = run("import", "-", "--out", back, stdin=json.dumps(d).encode())
            check(r.returncode == 0, f"{name}: import {form}: {r.stderr!r}")
            with open(back, "rb") as f:
                check(f.read() == map_bytes, f"{name}: import {form} gives another map")
        check(validator.is_valid(bare), f"{name}: the schema refuses a document without figures")
        check(not validator.is_valid(first), f"{name}: the schema takes the first form")
        if links:
            typo = copy.deepcopy(document)
            typo["links"][0]["length_km"] = "12"
            check(not validator.is_valid(typo), f"{name}: the schema takes a length as text")
            r = run("import", "-", "--out", os.path.join(tmp, "typo.map"),
                    stdin=json.dumps(typo).encode())
            check(r.returncode != 0 and b"$.links[0].length_km: must be a number" in r.stderr,
                  f"{name}: a length as text is imported: {r.stderr!r}")

        # One set of figures in every export that carries them.
        link_rows = list(csv.DictReader(io.StringIO(export(path, "csv-links").decode())))
        features = json.loads(export(path, "geojson"))["features"]
        lines = {f["properties"]["link"]: f["properties"] for f in features
                 if f["geometry"]["type"] == "LineString"}
        placed = {i for i, s in enumerate(sites, 1) if any(
            f["geometry"]["type"] == "Point" and f["properties"]["site"] == i for f in features)}
        for i, (l, row) in enumerate(zip(links, link_rows), 1):
            for k in FIGURES:
                check((float(row[k]) if row[k] else None) == l.get(k),
                      f"{name}: link {i} {k}: CSV {row[k]!r}, document {l.get(k)!r}")
                if i in lines:
                    check(lines[i][k] == l.get(k), f"{name}: link {i} {k}: GeoJSON {lines[i][k]!r}")
            both = l["from"]["site"] in placed and l["to"]["site"] in placed
            check((i in lines) == both, f"{name}: link {i} is a LineString: {i in lines}")
            check(("length_km" in l) == both, f"{name}: link {i} has a length: {'length_km' in l}")

        g = networkx.read_graphml(io.BytesIO(export(path, "graphml")))
        check(g.number_of_nodes() == len(sites),
              f"{name}: GraphML has {g.number_of_nodes()} nodes, the map {len(sites)} sites")
        check(g.number_of_edges() == len(links),
              f"{name}: GraphML has {g.number_of_edges()} edges, the map {len(links)} links")
        for i, s in enumerate(sites, 1):
            node = g.nodes[f"s{i}"]
            check(node["kind"] == s["kind"], f"{name}: site {i} kind")
            check(node["name"] == s["name"].replace("\u0001", "\ufffd"), f"{name}: site {i} name")
            for j, w in enumerate(s["switches"], 1):
                if w["address"]:
                    check(node.get(f"address{j}") == w["address"], f"{name}: site {i} slot {j}")
            check(isinstance(node["x"], float), f"{name}: site {i} x is a number")
        edges = g.edges(data=True)
        qs = sorted(d["q"] for _, _, d in edges)
        check(qs == sorted(float(l["q"]) for l in links), f"{name}: the links' Q factors")
        digis = sorted(d["digi"] for _, _, d in edges)
        check(digis == sorted(l["digi"] for l in links), f"{name}: the links' digipeaters")

        dot = export(path, "dot")
        for tool in (["dot", "-Tsvg"], ["neato", "-n", "-Tplain"]):
            r = subprocess.run(tool, input=dot, capture_output=True, check=False)
            check(r.returncode == 0 and not r.stderr,
                  f"{name}: {' '.join(tool)} refuses the DOT: {r.stderr[:300]!r}")

        tables = export(path, "csv").decode("utf-8")
        site_text, link_text = tables.split("\n\n")
        check(export(path, "csv-sites").decode() == site_text + "\n", f"{name}: csv-sites")
        check(export(path, "csv-links").decode() == link_text, f"{name}: csv-links")
        site_rows = list(csv.DictReader(io.StringIO(site_text + "\n")))
        link_rows = list(csv.DictReader(io.StringIO(link_text)))
        check(len(link_rows) == len(links), f"{name}: CSV has {len(link_rows)} links")
        check({int(r["site"]) for r in site_rows} == set(range(1, len(sites) + 1)),
              f"{name}: every site has a CSV row")
        switches = sum(1 for s in sites for w in s["switches"] if w["address"])
        check(sum(1 for r in site_rows if r["slot"]) == switches, f"{name}: one row per switch")
        check(site_rows[0]["name"] == g.nodes["s1"]["name"], f"{name}: CSV names as GraphML")
        for row, l in zip(link_rows, links):
            check(float(row["q"]) == l["q"] and row["digi"] == l["digi"],
                  f"{name}: link {row['link']}")

sys.exit(1 if failures else 0)
