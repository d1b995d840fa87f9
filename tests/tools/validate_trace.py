#!/usr/bin/env python3
"""Validates each line of a vemo-service --json trace against the shipped
JSON Schema. Usage: validate_trace.py SCHEMA TRACE; exits 1 at the first
line that does not hold to it."""
import json
import sys

import jsonschema

schema = json.load(open(sys.argv[1]))
jsonschema.Draft7Validator.check_schema(schema)
validator = jsonschema.Draft7Validator(schema)
count = 0
with open(sys.argv[2]) as trace:
    for number, line in enumerate(trace, 1):
        errors = sorted(validator.iter_errors(json.loads(line)), key=lambda e: e.path)
        if errors:
            print(f"line {number}: {line.strip()}")
            for error in errors:
                print(f"  {error.message}")
                for cause in error.context or []:
                    print(f"    {cause.message}")
            sys.exit(1)
        count += 1
print(f"{count} lines valid")
