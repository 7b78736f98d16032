#!/usr/bin/python3
"""Checks that includes run downward only.

The layers of lib/, lowest first:
  shared/utils and shared/models (one layer: records and their helpers),
  shared/services, shared/app (the UI toolkit), shared/controllers,
  shared/presentation, platforms, app.
A file may include its own layer and the layers below it, never one above.
Besides:
  - engine/ includes only engine/ and protocol/;
  - runner/ never includes lib/; lib/ never includes runner/;
  - below shared/app, nothing includes engine/ (models, services and utils run
    without the engine).

Fails with one line per upward include (file:line: what it includes).
"""

import argparse
import pathlib
import re
import sys

LAYERS = [
    ("shared/utils", "shared/models"),
    "shared/services",
    "shared/app",
    "shared/controllers",
    "shared/presentation",
    "platforms",
    "app",
]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def lib_layer(path):
    """The layer index of a path below lib/ (or of an include written from lib/)."""
    for index, layer in enumerate(LAYERS):
        folders = layer if isinstance(layer, tuple) else (layer,)
        if any(path == f or path.startswith(f + "/") for f in folders):
            return index
    return None


def name(index):
    layer = LAYERS[index]
    return " and ".join(layer) if isinstance(layer, tuple) else layer


def problems(root):
    found = []
    for area in ("lib", "engine", "runner", "protocol"):
        base = root / area
        if not base.is_dir():
            continue
        for file in sorted(base.rglob("*")):
            if file.suffix not in (".h", ".cpp"):
                continue
            rel = file.relative_to(root).as_posix()
            own = lib_layer(rel[len("lib/"):]) if area == "lib" else None
            for number, line in enumerate(file.read_text(encoding="utf-8").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = match.group(1)
                top = target.split("/", 1)[0]
                wrong = None
                if area == "engine" and top not in ("engine", "protocol"):
                    wrong = "the engine includes only itself"
                elif area == "runner" and lib_layer(target) is not None:
                    wrong = "the host program never includes the application module"
                elif area == "lib" and top == "runner":
                    wrong = "the application module never includes the host program"
                elif area == "lib" and top == "engine" and own is not None and own < lib_layer("shared/app"):
                    wrong = "models, services and utils never include the engine"
                elif area == "lib" and own is not None:
                    theirs = lib_layer(target)
                    if theirs is not None and theirs > own:
                        wrong = "%s may not include %s, a layer above it" % (name(own), name(theirs))
                if wrong:
                    found.append("%s:%d: %s (%s)" % (rel, number, target, wrong))
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=pathlib.Path(__file__).resolve().parent.parent, type=pathlib.Path)
    args = parser.parse_args()
    found = problems(args.root)
    for line in found:
        print(line)
    if found:
        print("%d upward include(s)" % len(found), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
