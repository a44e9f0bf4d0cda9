#!/usr/bin/env python3
"""Runs a command that prints JSON and holds its output to a JSON schema (draft 2020-12).

validate_json.py SCHEMA STATUS COMMAND ARG...

The command must exit with STATUS and print one document the schema accepts; the same
document without its "format" member, or with another format, must be refused, so a schema
that accepts anything fails here too.
"""
import json
import subprocess
import sys

import jsonschema


def main():
    schema_path, status, command = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    run = subprocess.run(command, capture_output=True, check=False)
    if run.returncode != status:
        sys.exit(f"exit status {run.returncode}, not {status}: {run.stderr.decode(errors='replace')}")
    document = json.loads(run.stdout.decode("ascii"))
    errors = sorted(validator.iter_errors(document), key=str)
    if errors:
        sys.exit("\n".join(f"{list(e.absolute_path)}: {e.message}" for e in errors))
    for broken in ({k: v for k, v in document.items() if k != "format"},
                   dict(document, format=document["format"] + "x")):
        if validator.is_valid(broken):
            sys.exit("the schema accepts a document it should refuse")
    print(f"valid: {len(document.get('findings', []))} findings")


if __name__ == "__main__":
    main()
