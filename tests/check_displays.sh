#!/bin/sh
# Every test that starts an X server holds one of the displays that scripts/test shares out by
# the cores, so that no window or emulator suite runs outside that count:
# check_displays.sh <ctest> <build folder>
"$1" --test-dir "$2" --show-only=json-v1 | python3 -c '
import json, sys
missing, held_by = [], 0
for t in json.load(sys.stdin)["tests"]:
    props = {p["name"]: p["value"] for p in t.get("properties", [])}
    if "DISABLED" in props or not any("xvfb_run" in a for a in t.get("command", [])):
        continue
    held = [r for g in props.get("RESOURCE_GROUPS", []) for r in g["requirements"]]
    if not any(r[".type"] == "displays" and r["slots"] == 1 for r in held):
        missing.append(t["name"])
    else:
        held_by += 1
if missing:
    sys.exit("tests with an X server but no display: " + " ".join(missing))
print(f"the {held_by} tests with an X server each hold a display")
'
