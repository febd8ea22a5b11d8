#!/usr/bin/env python3
"""Checks that the cameras and spot lights of the files a host round trip exported aim at their
interests as independent readers see them: a COLLADA file with pycollada (the node's -Z axis in
the world points from the node's place to the interest), a 3DS file with lib3ds's 3dsdump (the
camera's target, the spot's aim point, stand at the interest).

Usage: check_aims.py FILE NAME:X,Y,Z...

NAME is a camera or spot light of the host scene, X,Y,Z its interest's place in the host's axes.
Exits with 1 when the file does not load or an aim is not where the host has it.
"""
import math
import pathlib
import re
import subprocess
import sys


def unit(v):
    length = math.sqrt(sum(c * c for c in v))
    return [c / length for c in v] if length > 0 else v


def near(a, b, tolerance=1e-3):
    return all(abs(x - y) <= tolerance * max(1.0, abs(y)) for x, y in zip(a, b))


def collada_aims(path, aims):
    import collada
    import numpy

    document = collada.Collada(str(path), ignore=[collada.common.DaeUnsupportedError])
    worlds = {}
    pending = [(node, numpy.identity(4)) for node in document.scene.nodes]
    while pending:
        node, parent = pending.pop()
        world = numpy.dot(parent, node.matrix)
        worlds[node.id] = world
        pending.extend((child, world) for child in getattr(node, "children", [])
                       if isinstance(child, collada.scene.Node))
    problems = []
    for name, interest in aims.items():
        if name not in worlds:
            problems.append(f"no node {name}")
            continue
        world = worlds[name]
        place = [float(world[r][3]) for r in range(3)]
        looks = unit([-float(world[r][2]) for r in range(3)])
        wanted = unit([interest[c] - place[c] for c in range(3)])
        print(f"{name}: at {place}, looks {looks}, interest {interest}")
        if not near(looks, wanted):
            problems.append(f"{name} looks {looks}, not {wanted}")
    return problems


def threeds_aims(path, aims):
    # 3DS axes: the host's (x, y, z) is (x, -z, y).
    output = subprocess.run(["3dsdump", "-c", "-l", str(path)], capture_output=True, text=True,
                            check=True).stdout
    seen = {}
    name = None
    for line in output.splitlines():
        words = line.split()
        if len(words) >= 2 and words[0] == "name:":
            name = words[1]
        match = re.match(r"\s*(target|spot)\s+\(([^)]*)\)", line)
        if name and match:
            seen[name] = [float(v) for v in match.group(2).split(",")]
    problems = []
    for name, interest in aims.items():
        wanted = [interest[0], -interest[2], interest[1]]
        print(f"{name}: aims at {seen.get(name)}, interest {wanted}")
        if name not in seen or not near(seen[name], wanted):
            problems.append(f"{name} aims at {seen.get(name)}, not {wanted}")
    return problems


def main():
    path = pathlib.Path(sys.argv[1])
    aims = {}
    for argument in sys.argv[2:]:
        name, place = argument.split(":")
        aims[name] = [float(v) for v in place.split(",")]
    check = collada_aims if path.suffix == ".dae" else threeds_aims
    try:
        problems = check(path, aims)
    except Exception as error:  # any reader failure is the file's
        problems = [f"{type(error).__name__}: {error}"]
    for problem in problems:
        print(f"{path}: {problem}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
