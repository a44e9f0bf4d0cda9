#!/usr/bin/env python3
"""The exports as other tools read them: networkx reads the GraphML, Graphviz lays out the DOT,
the schema takes the JSON document, Python's csv module reads the tables.

Usage: export_readers.py CLI SCHEMA MAP"""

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

    for name, path, source in (("example", example_map, doc), ("odd", odd_map, odd)):
        document = json.loads(export(path, "json"))
        errors = [e.message for e in validator.iter_errors(document)]
        check(not errors, f"{name}: the schema refuses the document: {errors[:3]}")
        check(document == source, f"{name}: the document is not what was imported")
        sites, links = document["sites"], document["links"]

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
