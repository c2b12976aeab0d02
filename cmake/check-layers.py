#!/usr/bin/env python3
"""Fails when a folder includes a folder above it. The layers, each using only those to its left:
  platform <- network <- patch <- launcher       (hastor: platform only)
  platform <- network <- sdk/core <- sdk modules <- adapter
The adapter also includes the channel SDK's header (outside/channelsdk, the channel's library it
links against). Tests follow the code they test: tests/X may include what X may, plus
tests/support, tests/X itself, the test support of the layers X uses (tests/Y for each Y X may
include) and the stand-ins under outside/ they run against. Includes of a file's own moc output
("Name.moc") are generated and skipped. Usage: check-layers.py [SOURCE_ROOT]"""
import os
import re
import sys

FOLDERS = ("platform", "network", "patch", "launcher", "hastor", "sdk", "adapter", "tests")
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"]*)"', re.MULTILINE)


def allowed_for(path):
    """What the quoted includes of the file at `path` may name: a list of folder prefixes, or
    None when the file is not checked."""
    parts = path.split("/")
    top = parts[0]
    if top == "platform":
        return ["platform"]
    if top == "network":
        return ["platform", "network"]
    if top == "patch":
        return ["platform", "network", "patch"]
    if top == "launcher":
        return ["platform", "network", "patch", "launcher"]
    if top == "hastor":
        return ["platform", "hastor"]
    if top == "sdk" and len(parts) > 1:
        if parts[1] == "core":
            return ["platform", "network", "sdk/core"]
        if parts[1] == "api":
            return ["platform", "sdk"]
        if len(parts) > 2:
            return ["platform", "sdk/core", "sdk/" + parts[1]]
        return None
    if top == "adapter":
        return ["platform", "sdk", "adapter", "outside/channelsdk"]
    if top == "tests" and len(parts) > 2:
        layer = parts[1]
        if layer == "support":
            return ["tests/support"]
        base = ["platform", "network", "sdk"] if layer == "sdk" else allowed_for(layer + "/x")
        if base is None:
            return None
        # Tests run the code against the stand-ins of what lives outside the system.
        below = ["tests/" + part for part in base if not part.startswith("outside/")]
        return base + ["outside", "tests/support", "tests/" + layer] + below
    return None


def main():
    os.chdir(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    files = []
    for folder in FOLDERS:
        for root, _, names in os.walk(folder):
            files += [os.path.join(root, n) for n in names if n.endswith((".h", ".cpp", ".in"))]
    status = 0
    for path in sorted(files):
        allowed = allowed_for(path)
        if allowed is None:
            continue
        with open(path, encoding="utf-8", errors="replace") as source:
            includes = INCLUDE.findall(source.read())
        for include in includes:
            if "/" not in include:
                if include.endswith(".moc"):
                    continue
                # uic's header of a Designer form beside the including file, in the build tree.
                if include.startswith("ui_") and include.endswith(".h") and os.path.isfile(
                        os.path.join(os.path.dirname(path), include[3:-2] + ".ui")):
                    continue
            if not any(include.startswith(prefix + "/") for prefix in allowed):
                print(f'layering: {path} includes "{include}" (allowed: {" ".join(allowed)})')
                status = 1
    if status == 0:
        print("layering: every include points down")
    return status


if __name__ == "__main__":
    sys.exit(main())
