#!/usr/bin/env python3
"""Reads exported files with the formats' independent readers and checks that their vertices lie
where the host scene has its meshes' points in the world (the "world" lines of a host dump), and
that COLLADA's cameras and lights look where the host's look (its "aim" lines at the current frame:
the -Z axis of the node instancing a camera or light, as pycollada places it).

Usage: check_world_points.py ASSIMP DUMP FILE[:z-up][:still][:SCALE]...

.dae files are read with pycollada (bound geometry, its node transforms applied), .dxf files with
ezdxf (polyface vertices), .3ds and .obj files with assimp (its pre-transformed vertices written
as OBJ). z-up: the file's Z is the host's Y (the host's Z is the file's -Y); SCALE: the file's
units per host unit; still: the reader places meshes as they are at the first frame, so only
meshes without animation are compared. Every host point must be a vertex of the file and every
vertex a host point. Exits with 1 when a file does not load or its points differ.
"""
import math
import pathlib
import subprocess
import sys
import tempfile

import collada
import ezdxf

TOLERANCE = 1e-4


def host_points(dump):
    """The world points of every mesh, by mesh, and the meshes whose transforms are animated."""
    points, animated = {}, set()
    for line in pathlib.Path(dump).read_text().splitlines():
        words = line.split()
        if len(words) > 3 and words[0] == "world":
            values = [float(w) for w in words[3:]]
            points[words[1]] = [tuple(values[i:i + 3]) for i in range(0, len(values), 3)]
        if len(words) > 2 and words[0] == "curve":
            animated.add(words[1])
    return points, animated


def host_aims(dump):
    """Where each camera and directional light looks at the current frame, by its name."""
    lines = [line.split() for line in pathlib.Path(dump).read_text().splitlines()]
    current = next((float(w[2].split(":")[-1]) for w in lines if len(w) == 3 and w[:2] == ["play", "Current"]), None)
    return {w[1].split("/")[-1]: tuple(float(c) for c in w[3:6])
            for w in lines if len(w) == 6 and w[0] == "aim" and float(w[2]) == current}


def dae_aims(path):
    """The world -Z axis of every node instancing a camera or light, by node id."""
    import numpy
    document = collada.Collada(str(path), ignore=[collada.common.DaeUnsupportedError])
    out = {}
    pending = [(node, numpy.identity(4)) for node in document.scene.nodes]
    while pending:
        node, parent = pending.pop()
        world = numpy.dot(parent, node.matrix)
        children = getattr(node, "children", [])
        if any(isinstance(c, (collada.scene.LightNode, collada.scene.CameraNode)) for c in children):
            out[node.id] = tuple(-float(world[r][2]) for r in range(3))
        pending.extend((c, world) for c in children if isinstance(c, collada.scene.Node))
    return out


def check_aims(path, dump):
    """COLLADA's cameras and lights look where the host's do; the count of those that do not."""
    found, wanted = dae_aims(path), host_aims(dump)
    wrong = []
    for name, direction in wanted.items():
        looks = found.get(name)
        if looks is None:
            wrong.append(f"{name}: not in the file")
            continue
        length = math.sqrt(sum(c * c for c in looks)) or 1.0
        cosine = sum(a * b / length for a, b in zip(looks, direction))
        if cosine < math.cos(math.radians(0.05)):
            wrong.append(f"{name}: looks {tuple(round(c / length, 4) for c in looks)}, host {direction}")
    print(f"{path.name}: {len(wanted)} cameras and lights, {len(wrong)} looking elsewhere")
    for line in wrong[:5]:
        print(f"  {line}")
    return not wrong


def dae_points(path, _assimp):
    document = collada.Collada(str(path), ignore=[collada.common.DaeUnsupportedError])
    out = []
    for geometry in document.scene.objects("geometry"):
        for primitive in geometry.primitives():
            out += [tuple(float(c) for c in v) for v in primitive.vertex]
    return out


def dxf_points(path, _assimp):
    out = []
    for entity in ezdxf.readfile(str(path)).modelspace():
        if entity.dxftype() == "POLYLINE":
            out += [tuple(v.dxf.location) for v in entity.vertices if v.is_poly_face_mesh_vertex]
        elif entity.dxftype() == "3DFACE":
            out += [tuple(entity.dxf.get(f"vtx{i}")) for i in range(4)]
    return out


def assimp_points(path, assimp):
    with tempfile.TemporaryDirectory() as folder:
        target = pathlib.Path(folder) / "points.obj"
        subprocess.run([assimp, "export", str(path), str(target), "-ptv"], check=True, capture_output=True)
        return [tuple(float(c) for c in line.split()[1:4])
                for line in target.read_text().splitlines() if line.startswith("v ")]


READERS = {".dae": dae_points, ".dxf": dxf_points, ".3ds": assimp_points, ".obj": assimp_points}


def to_host(point, z_up, scale):
    x, y, z = (c / scale for c in point)
    return (x, z, -y) if z_up else (x, y, z)


def near(point, points):
    return any(math.dist(point, other) <= TOLERANCE * max(1.0, max(abs(c) for c in point)) for other in points)


def check(argument, assimp, meshes, animated, dump):
    path, *flags = argument.split(":")
    z_up, still = "z-up" in flags, "still" in flags
    scales = [float(flag) for flag in flags if flag not in ("z-up", "still")]
    path = pathlib.Path(path)
    found = [to_host(p, z_up, scales[0] if scales else 1.0) for p in READERS[path.suffix](path, assimp)]
    expected = [p for mesh, points in meshes.items() if not (still and mesh in animated) for p in points]
    missing = [p for p in expected if not near(p, found)]
    # With still, the animated meshes' vertices lie where they are at the first frame.
    stray = [] if still else [p for p in found if not near(p, expected)]
    print(f"{path.name}: {len(found)} vertices, {len(missing)} host points missing, {len(stray)} elsewhere")
    for p in (missing + stray)[:5]:
        print(f"  {p}")
    aimed = check_aims(path, dump) if path.suffix == ".dae" else True
    return not missing and not stray and aimed


def main():
    assimp, dump = sys.argv[1], sys.argv[2]
    meshes, animated = host_points(dump)
    if not meshes:
        print(f"{dump}: no world positions")
        return 1
    failures = 0
    for argument in sys.argv[3:]:
        try:
            failures += 0 if check(argument, assimp, meshes, animated, dump) else 1
        except Exception as error:  # any reader failure is the file's
            print(f"{argument}: {type(error).__name__}: {error}")
            failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
