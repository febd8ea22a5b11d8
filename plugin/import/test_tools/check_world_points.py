#!/usr/bin/env python3
"""Checks that the meshes of a COLLADA file a host round trip exported stand where the host has
them, as pycollada reads the file: every mesh's points in the world (its nodes' matrices applied)
against the host's "world" lines of a dump taken before the export (the current frame, which the
file's matrices hold without their animation).

Usage: check_world_points.py FILE.dae DUMP NAME...

NAME is a mesh object's name (the last part of its host path). Exits with 1 when the file does
not load or a mesh's points are elsewhere.
"""
import sys


def host_points(dump, names):
    points = {}
    with open(dump) as lines:
        for line in lines:
            words = line.split()
            if len(words) > 3 and words[0] == "world":
                name = words[1].rsplit("/", 1)[-1]
                if name in names:
                    values = [float(v) for v in words[3:]]
                    points[name] = sorted(tuple(values[i:i + 3]) for i in range(0, len(values), 3))
    return points


def file_points(path, names):
    import collada

    document = collada.Collada(path, ignore=[collada.common.DaeUnsupportedError])
    points = {}
    for bound in document.scene.objects("geometry"):
        name = bound.original.id[:-len("-lib")] if bound.original.id.endswith("-lib") else bound.original.id
        if name not in names:
            continue
        found = set()
        for primitive in bound.primitives():
            for vertex in primitive.vertex:
                found.add(tuple(float(v) for v in vertex))
        points[name] = sorted(found)
    return points


def same(p, q):
    return all(abs(a - b) <= 1e-4 * max(1.0, abs(a)) for a, b in zip(p, q))


def main():
    path, dump, names = sys.argv[1], sys.argv[2], sys.argv[3:]
    wanted = host_points(dump, names)
    seen = file_points(path, names)
    problems = []
    for name in names:
        host, read = wanted.get(name), seen.get(name)
        print(f"{name}: host {host}, pycollada {read}")
        if host is None or read is None or len(host) != len(read) or not all(
                any(same(p, q) for q in read) for p in host):
            problems.append(f"{name} stands elsewhere")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
