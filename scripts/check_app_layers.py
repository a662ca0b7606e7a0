#!/usr/bin/env python3
"""Checks that the application's folders include each other only downwards.

The folders of app/ form layers; a folder may include its own files and any
folder of a lower layer, never one beside or above it. An include cycle
between folders is how a base quietly starts to depend on the screens.
"""
import pathlib
import re
import sys

# Lowest first; folders on one line are peers that must not include each other.
LAYERS = [
    ["core"],
    ["corvane_video"],
    ["directory", "host"],
    ["session"],
    ["home"],
    ["screens"],
    ["shell"],
]
RANK = {folder: rank for rank, folders in enumerate(LAYERS) for folder in folders}
INCLUDE = re.compile(r'^\s*#\s*include\s+"app/([a-z_]+)/')


def violations(app_dir: pathlib.Path):
    for path in sorted(app_dir.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        folder = path.relative_to(app_dir).parts[0]
        if folder not in RANK:
            yield f"{path}: folder app/{folder} has no layer"
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match or match.group(1) == folder:
                continue
            target = match.group(1)
            if RANK.get(target, len(LAYERS)) >= RANK[folder]:
                yield f"{path}:{number}: app/{folder} must not include app/{target}"


def main() -> int:
    app_dir = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "app")
    found = list(violations(app_dir))
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
