#!/usr/bin/env python3
"""The identity a VST3 host reads from the bundle, through skarnel-vst3-info:
    check_vst3_info.py TOOL BUNDLE [WRAPPER...]
(WRAPPER: a program that runs TOOL, such as Wine's for a Windows build.)
Hosts store the class identifiers and the version with their projects, so they are the
values written here, not ones read back from the build."""
import json
import subprocess
import sys

tool, bundle, *wrapper = sys.argv[1:]
dump = json.loads(subprocess.run([*wrapper, tool, bundle], check=True, capture_output=True, text=True).stdout)
codes = "Tvrk".encode().hex().upper() + "Tvmx".encode().hex().upper()
expected = [("Audio Module Class", "ABCDEF019182FAEB" + codes),
            ("Component Controller Class", "ABCDEF011234ABCD" + codes)]

failures = []
def check(what, got, want):
    if got != want:
        failures.append(f"{what}: {got!r}, expected {want!r}")

check("name", dump["Name"], "Tavernik Skarnel")
check("factory vendor", dump["Factory Info"]["Vendor"], "Tavernik")
check("factory flags", dump["Factory Info"]["Flags"], 16)
check("classes", [(c["Category"], c["CID"]) for c in dump["Classes"]], expected)
for c in dump["Classes"]:
    for field, want in [("Name", "Tavernik Skarnel"), ("Vendor", "Tavernik"), ("Version", "0.1.5"),
                        ("SDKVersion", "VST 3.8.0"), ("Sub Categories", ["Fx"]), ("Class Flags", 0),
                        ("Cardinality", 0x7FFFFFFF)]:
        check(f"{c['Category']} {field}", c.get(field), want)

print(json.dumps(dump, indent=2))
if failures:
    print("\n".join(failures), file=sys.stderr)
    sys.exit(1)
