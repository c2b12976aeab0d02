#!/usr/bin/env python3
"""Builds the demo patch data host: the notice page and a chain of patch levels.

    make_patch_host.py OUT_DIR [--channel jscs] [--levels 3]

OUT_DIR/pc/home/face.html        the notice page
OUT_DIR/pc/<channel>/2026OrvVerInfo_New.ver   the newest level (no line end)
OUT_DIR/pc/<channel>/<level>.zip  one archive per level, named after the level it starts from,
                                  carrying the version file of the level it leads to

Archive entry names are written the way a Windows packer writes them (backslashes, mixed case),
so the demo shows the launcher resolving them into the installation's folders.
"""
import argparse
import os
import random
import shutil
import zipfile

FIRST = 202612160001
PREFIX = "2026"


def level(n):
    return str(FIRST + n)


def payload(seed, size, compressible):
    rnd = random.Random(seed)
    if compressible:
        words = [b"selka", b"ember", b"moon", b"realm", b"guild", b"raid", b"market", b"night"]
        out = bytearray()
        while len(out) < size:
            out += rnd.choice(words) + b" "
        return bytes(out[:size])
    return bytes(rnd.getrandbits(8) for _ in range(size))


def patch_entries(step):
    """Files a patch from level `step` to `step + 1` brings."""
    entries = {
        f"Data\\3DData\\Char\\hero_{step:02d}.mdl": payload(step * 10 + 1, 48_000, True),
        f"Data\\3DData\\Map\\field_{step:02d}.map": payload(step * 10 + 2, 96_000, False),
        f"data\\3ddata\\Effect\\spark_{step:02d}.fx": payload(step * 10 + 3, 12_000, True),
        f"data\\interface\\2dimage\\image\\icon_{step:02d}.dds": payload(step * 10 + 4, 16_384, False),
        f"Data\\Interface\\2DImage\\npcimage\\npc_{step:02d}.dds": payload(step * 10 + 5, 16_384, False),
        f"patchnotes\\{level(step + 1)}.txt": f"Selka Online level {level(step + 1)}\r\n".encode(),
    }
    return entries


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--channel", default="jscs")
    parser.add_argument("--levels", type=int, default=3)
    args = parser.parse_args()

    here = os.path.dirname(os.path.abspath(__file__))
    home = os.path.join(args.out, "pc", "home")
    folder = os.path.join(args.out, "pc", args.channel)
    shutil.rmtree(args.out, ignore_errors=True)
    os.makedirs(home)
    os.makedirs(folder)
    shutil.copy(os.path.join(here, "face.html"), os.path.join(home, "face.html"))

    for step in range(args.levels):
        archive = os.path.join(folder, level(step) + ".zip")
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as zf:
            for name, data in patch_entries(step).items():
                zf.writestr(name, data)
            zf.writestr(PREFIX + "OrvVerInfo_New.ver", level(step + 1) + "\r\n")
    with open(os.path.join(folder, PREFIX + "OrvVerInfo_New.ver"), "w", newline="") as f:
        f.write(level(args.levels))
    print(f"patch host: levels {level(0)} .. {level(args.levels)} for channel {args.channel} in {args.out}")


if __name__ == "__main__":
    main()
