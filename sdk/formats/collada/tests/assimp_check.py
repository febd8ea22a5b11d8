#!/usr/bin/env python3
"""Loads a COLLADA document with assimp's command-line tool and prints what assimp found of its
scene, one fact a line, for the Collada tests to compare with the SDK's reading. assimp is asked
for its JSON dump of the scene (assimp export <document> <out>.json -fassjson). A document assimp
cannot load gives the fact "error" and the exit status 1.

    assimp_check.py <assimp program> <document> <scratch folder>
    assimp_check.py <assimp program> --collada <document> <output document>
        (assimp writes the document it read as a COLLADA document of its own)

Facts (words separated by blanks; node names hold no blanks in these documents):
  node <name> <parent or -> m00 m01 ... m33   the world matrix, column vectors, row by row
  camera <name> dx dy dz                      the world direction the camera looks in (unit length)
  light <name> <point|directional|spot|other> dx dy dz
                                              the world direction a light shines in (unit length)
  instance <node> <mesh index> <polygon count> <vertex count of each polygon, joined by ,>
  key <node>#<n> <seconds> m00 m01 ... m33    the node's local matrix at the n-th key of its
                                              animation channel (assimp's position, rotation and
                                              scaling keys of that time), column vectors
"""
import json
import os
import subprocess
import sys

LIGHT_KINDS = {1: "directional", 2: "point", 3: "spot"}


def number(value):
    return "%.6f" % float(value)


def multiply(a, b):
    return [sum(a[4 * r + k] * b[4 * k + c] for k in range(4)) for r in range(4) for c in range(4)]


def turn(matrix, vector):
    # A direction, of length 1 whatever scale the document's unit gives the nodes.
    turned = [sum(matrix[4 * r + k] * vector[k] for k in range(3)) for r in range(3)]
    length = sum(v * v for v in turned) ** 0.5
    return [v / length for v in turned] if length > 0 else turned


def walk(node, parent, world, worlds, out):
    matrix = multiply(world, node.get("transformation", [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0,
                                                         0, 0, 0, 1]))
    name = node.get("name", "")
    worlds[name] = matrix
    out.append(" ".join(["node", name or "-", parent] + [number(v) for v in matrix]))
    for index in node.get("meshes", []):
        out.append(("instance", name, index))
    for child in node.get("children", []):
        walk(child, name or "-", matrix, worlds, out)


def quaternion_matrix(w, x, y, z):
    return [1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y),
            2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
            2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)]


def key_facts(scene):
    lines = []
    for animation in scene.get("animations", []):
        ticks = float(animation.get("tickspersecond") or 1.0)
        for channel in animation.get("channels", []):
            keys = zip(channel.get("positionkeys", []), channel.get("rotationkeys", []),
                       channel.get("scalingkeys", []))
            for n, (position, rotation, scaling) in enumerate(keys):
                r = quaternion_matrix(*rotation[1])
                s = scaling[1]
                t = position[1]
                matrix = [r[0] * s[0], r[1] * s[1], r[2] * s[2], t[0],
                          r[3] * s[0], r[4] * s[1], r[5] * s[2], t[1],
                          r[6] * s[0], r[7] * s[1], r[8] * s[2], t[2], 0, 0, 0, 1]
                lines.append(" ".join(["key", "%s#%d" % (channel["name"], n),
                                       number(position[0] / ticks)] + [number(v) for v in matrix]))
    return lines


def facts(scene):
    identity = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]
    worlds = {}
    out = []
    walk(scene["rootnode"], "-", identity, worlds, out)
    lines = []
    meshes = scene.get("meshes", [])
    for fact in out:
        if isinstance(fact, tuple):
            _, name, index = fact
            faces = meshes[index].get("faces", []) if index < len(meshes) else []
            sizes = ",".join(str(len(face)) for face in faces) or "-"
            lines.append("instance %s %d %d %s" % (name, index, len(faces), sizes))
        else:
            lines.append(fact)
    for camera in scene.get("cameras", []):
        world = worlds.get(camera["name"], identity)
        look = turn(world, camera.get("lookat", [0, 0, -1]))
        lines.append(" ".join(["camera", camera["name"]] + [number(v) for v in look]))
    for light in scene.get("lights", []):
        world = worlds.get(light["name"], identity)
        direction = turn(world, light.get("direction", [0, 0, -1]))
        kind = LIGHT_KINDS.get(light.get("type"), "other")
        lines.append(" ".join(["light", light["name"], kind] + [number(v) for v in direction]))
    return lines + key_facts(scene)


def run(command):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            universal_newlines=True, timeout=60)
    message = [line for line in result.stdout.splitlines() if "ERROR" in line]
    return result.returncode, (message[0] if message else "status %d" % result.returncode)


def main():
    assimp = sys.argv[1]
    if sys.argv[2] == "--collada":
        status, message = run([assimp, "export", sys.argv[3], sys.argv[4], "-fcollada"])
        if status != 0 or not os.path.exists(sys.argv[4]):
            print("error " + message)
            return 1
        return 0
    document, folder = sys.argv[2], sys.argv[3]
    dump = os.path.join(folder, os.path.basename(document) + ".json")
    status, message = run([assimp, "export", document, dump, "-fassjson"])
    if status != 0 or not os.path.exists(dump):
        print("error " + message)
        return 1
    with open(dump) as stream:
        print("\n".join(facts(json.load(stream))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
