#!/usr/bin/env python3
"""Writes the extraction benchmark's input tree: FILES files spread over FOLDERS folders,
about TOTAL_MIB MiB in all, every third file incompressible (random bytes), the others text
that deflates roughly 3:1 like the game's scripts and tables."""
import os
import random
import sys

root, files, folders, total_mib = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
rng = random.Random(20240611)
words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(5000)]
pool = " ".join(rng.choices(words, k=900_000)).encode()
mean = total_mib * 1024 * 1024 // files
for f in range(folders):
    os.makedirs(os.path.join(root, f"Data{f:02d}", "Sub"), exist_ok=True)
for i in range(files):
    size = rng.randint(mean // 8, 2 * mean - mean // 8)
    folder = os.path.join(root, f"Data{i % folders:02d}", "Sub" if i % 3 == 1 else "")
    path = os.path.join(folder, f"file{i:05d}.dat")
    if i % 3 == 0:
        data = os.urandom(size)
    else:
        start = rng.randrange(0, len(pool) - size)
        data = pool[start:start + size]
    with open(path, "wb") as out:
        out.write(data)
