#!/usr/bin/env python3
"""Writes COLLADA documents with pycollada, and next to each one what an independent reader sees
in it: pycollada loads every document back, and the expectations come from what it loaded.

    pycollada_documents.py <output folder>

For each document NAME.dae the file NAME.expect holds one fact per line, a keyword and its values
separated by blanks (names never hold blanks):

    node ID PARENT KIND          PARENT "-" for the scene's top; KIND mesh camera light null
    global ID m00 m01 ... m33    the node's global matrix, column-vector convention, row by row
    translation ID x y z         the global translation (camera and light nodes)
    mesh ID POINTS POLYGONS CORNERS
    point ID INDEX x y z         a control point
    polygon ID INDEX v0 v1 ...   the control points of a polygon
    normal ID CORNER x y z       the normal of a polygon vertex
    uv ID CORNER u v             the texture coordinate of a polygon vertex
    material ID INDEX MATERIAL   the material bound to the mesh's INDEX-th symbol
    diffusemap ID INDEX FILE     the diffuse texture's file (its last part) on the polygons of
                                 the mesh's INDEX-th material
    color MATERIAL PROPERTY r g b
    value MATERIAL PROPERTY v
    model MATERIAL MODEL         phong, lambert, or the generic material's shading model
    image ID FILE                the image's file name (its last part)
    imagefile ID PATH            the file pycollada reads for the image (from the document's
                                 folder)
    camera ID FOV MODE NEAR FAR  field of view and aperture mode (1 horizontal, 2 vertical)
    ortho ID ZOOM
    light ID TYPE r g b CONE     TYPE 0 point, 1 directional, 2 spot
    ambient r g b
    keys ID CURVE t v t v ...    CURVE TX TY TZ RX RY RZ SX SY SZ FOV CR CG CB SHAPE<i>
    cluster ID JOINT v w v w ... the control points a joint's cluster weighs
    bindlink ID JOINT m00 ... m33  the joint's bind matrix (inverse of its inverse bind matrix)
    shape ID INDEX NAME WEIGHT   a shape of the mesh, with its morph weight
    shapepoint ID INDEX CORNER x y z  a point of a shape, by polygon vertex of the base mesh
    uvsets ID COUNT              the number of texture coordinate sets of the mesh
    uvset ID SET CORNER u v      the texture coordinate of a polygon vertex in one set

Only what the reader reads is described: primitives other than "polygons" and "triangles" are
left out of the counts.
"""

import math
import os
import sys

import numpy
import collada
from collada import camera, geometry, light, material, scene, source
from lxml import etree

NS = "http://www.collada.org/2005/11/COLLADASchema"


def q(tag):
    return "{%s}%s" % (NS, tag)


def sub(parent, tag, text=None, **attributes):
    element = etree.SubElement(parent, q(tag), **attributes)
    if text is not None:
        element.text = text
    return element


def floats(values):
    return " ".join(repr(float(numpy.float32(v))) for v in values)


def float_source(parent, sid, values, stride=1, param_type="float"):
    node = sub(parent, "source", id=sid)
    sub(node, "float_array", floats(values), id=sid + "-array", count=str(len(values)))
    common = sub(node, "technique_common")
    accessor = sub(common, "accessor", source="#%s-array" % sid,
                   count=str(len(values) // stride), stride=str(stride))
    sub(accessor, "param", type=param_type)
    return node


def name_source(parent, sid, names, element="Name_array"):
    node = sub(parent, "source", id=sid)
    sub(node, "%s" % element, " ".join(names), id=sid + "-array", count=str(len(names)))
    common = sub(node, "technique_common")
    accessor = sub(common, "accessor", source="#%s-array" % sid, count=str(len(names)))
    sub(accessor, "param", type="name")
    return node


def library(document, tag):
    """The root's library of that tag, made right after the asset when missing."""
    root = document.xmlnode.getroot()
    found = root.find(q(tag))
    if found is None:
        found = etree.Element(q(tag))
        root.insert(1, found)
    return found


# ---- matrices, in double precision from the values pycollada loaded ----

def rotation(axis, degrees):
    axis = numpy.array(axis, dtype=numpy.float64)
    length = numpy.linalg.norm(axis)
    m = numpy.identity(4)
    if length == 0.0:
        return m
    x, y, z = axis / length
    a = math.radians(float(degrees))
    c, s = math.cos(a), math.sin(a)
    t = 1.0 - c
    m[:3, :3] = [[t * x * x + c, t * x * y - s * z, t * x * z + s * y],
                 [t * x * y + s * z, t * y * y + c, t * y * z - s * x],
                 [t * x * z - s * y, t * y * z + s * x, t * z * z + c]]
    return m


def transform_matrix(t):
    m = numpy.identity(4)
    if isinstance(t, scene.TranslateTransform):
        m[:3, 3] = [float(t.x), float(t.y), float(t.z)]
    elif isinstance(t, scene.RotateTransform):
        m = rotation([t.x, t.y, t.z], t.angle)
    elif isinstance(t, scene.ScaleTransform):
        m[0, 0], m[1, 1], m[2, 2] = float(t.x), float(t.y), float(t.z)
    elif isinstance(t, scene.MatrixTransform):
        m = numpy.array(t.matrix, dtype=numpy.float64).reshape(4, 4)
    elif isinstance(t, scene.LookAtTransform):
        eye = numpy.array(t.eye, dtype=numpy.float64)
        interest = numpy.array(t.interest, dtype=numpy.float64)
        up = numpy.array(t.upvector, dtype=numpy.float64)
        front = eye - interest
        front /= numpy.linalg.norm(front)
        side = numpy.cross(up, front)
        side /= numpy.linalg.norm(side)
        up = numpy.cross(front, side)
        m[:3, 0], m[:3, 1], m[:3, 2], m[:3, 3] = side, up, front, eye
    return m


def local_matrix(node):
    m = numpy.identity(4)
    for t in node.transforms:
        m = m @ transform_matrix(t)
    return m


# ---- the facts ----

class Facts:
    def __init__(self):
        self.lines = []

    def add(self, keyword, *values):
        self.lines.append(" ".join([keyword] + [fmt(v) for v in values]))

    def write(self, path):
        with open(path, "w") as out:
            out.write("\n".join(self.lines) + "\n")


def fmt(value):
    if isinstance(value, str):
        return value
    if isinstance(value, (int, numpy.integer)):
        return str(int(value))
    return repr(float(value))


def kind_of(node):
    for child in node.children:
        if isinstance(child, (scene.GeometryNode, scene.ControllerNode)):
            return "mesh"
        if isinstance(child, scene.CameraNode):
            return "camera"
        if isinstance(child, scene.LightNode):
            # An ambient light only adds to the scene's ambient colour.
            return "null" if isinstance(child.light, light.AmbientLight) else "light"
    return "null"


def describe_nodes(facts, nodes, parent, parent_matrix):
    for node in nodes:
        if not isinstance(node, scene.Node):
            continue
        kind = kind_of(node)
        global_matrix = parent_matrix @ local_matrix(node)
        facts.add("node", node.id, parent, kind)
        if kind in ("camera", "light"):
            facts.add("translation", node.id, *global_matrix[:3, 3])
        else:
            facts.add("global", node.id, *global_matrix.flatten())
        for child in node.children:
            if isinstance(child, scene.GeometryNode):
                describe_mesh(facts, node.id, child.geometry, child.materials)
            elif isinstance(child, scene.CameraNode):
                describe_camera(facts, node.id, child.camera)
            elif isinstance(child, scene.LightNode) and kind == "light":
                describe_light(facts, node.id, child.light)
        describe_nodes(facts, node.children, node.id, global_matrix)


def read_groups(geom):
    """The primitive groups the reader reads, in its order: "polygons", "triangles", then
    "polylist"."""
    polygons = [p for p in geom.primitives if isinstance(p, collada.polygons.Polygons)]
    triangles = [p for p in geom.primitives if isinstance(p, collada.triangleset.TriangleSet)]
    polylists = [p for p in geom.primitives if isinstance(p, collada.polylist.Polylist)
                 and not isinstance(p, collada.polygons.Polygons)]
    return polygons + triangles + polylists


def describe_mesh(facts, node_id, geom, materials):
    positions = None
    for p in read_groups(geom):
        positions = p.vertex
    polygons = []
    normals = []
    uvs = []
    for group in read_groups(geom):
        if isinstance(group, (collada.polygons.Polygons, collada.polylist.Polylist)):
            for poly in group:
                polygons.append(list(poly.indices))
                normals.extend(list(poly.normals) if poly.normals is not None else [None] * len(poly.indices))
                uvs.extend(list(poly.texcoords[0]) if len(poly.texcoords) else [None] * len(poly.indices))
        else:
            for k, tri in enumerate(group.vertex_index):
                polygons.append(list(tri))
                normals.extend(group.normal[group.normal_index[k]] if group.normal is not None
                               else [None] * 3)
                uvs.extend(group.texcoordset[0][group.texcoord_indexset[0][k]]
                           if len(group.texcoordset) else [None] * 3)
    corners = sum(len(p) for p in polygons)
    facts.add("mesh", node_id, len(positions), len(polygons), corners)
    for i in sorted({0, len(positions) - 1}):
        facts.add("point", node_id, i, *positions[i])
    for i in sorted({0, len(polygons) - 1}):
        facts.add("polygon", node_id, i, *polygons[i])
    for corner in sorted({0, corners // 2, corners - 1}):
        if normals[corner] is not None:
            facts.add("normal", node_id, corner, *normals[corner])
        if uvs[corner] is not None:
            facts.add("uv", node_id, corner, *uvs[corner][:2])
    symbols = []
    for group in read_groups(geom):
        if group.material and group.material not in symbols:
            symbols.append(group.material)
    bound = {m.symbol: m.target for m in materials}
    for index, symbol in enumerate(symbols):
        target = bound.get(symbol)
        facts.add("material", node_id, index, target.id if target else symbol)
        diffuse = target.effect.diffuse if target else None
        if isinstance(diffuse, material.Map):
            facts.add("diffusemap", node_id, index,
                      os.path.basename(diffuse.sampler.surface.image.path))


def describe_camera(facts, node_id, cam):
    if isinstance(cam, camera.PerspectiveCamera):
        fov, mode = (cam.yfov, 2) if cam.xfov is None else (cam.xfov, 1)
        facts.add("camera", node_id, fov, mode, cam.znear, cam.zfar)
    else:
        facts.add("ortho", node_id, cam.ymag if cam.ymag is not None else cam.xmag)


def describe_light(facts, node_id, lamp):
    types = {light.PointLight: 0, light.DirectionalLight: 1, light.SpotLight: 2}
    cone = lamp.falloff_ang if isinstance(lamp, light.SpotLight) else 0.0
    facts.add("light", node_id, types[type(lamp)], *lamp.color[:3], cone if cone else 0.0)


def describe_effects(facts, document):
    for mat in document.materials:
        effect = mat.effect
        model = effect.shadingtype
        facts.add("model", mat.id, model)
        names = {"diffuse": "DiffuseColor", "specular": "SpecularColor",
                 "emission": "EmissiveColor", "ambient": "AmbientColor"}
        for parameter, prop in names.items():
            value = getattr(effect, parameter)
            if model == "lambert" and parameter == "specular":
                continue
            if isinstance(value, tuple):
                facts.add("color", mat.id, prop, *value[:3])
        if model in ("phong", "blinn") and isinstance(effect.shininess, float):
            facts.add("value", mat.id, "ShininessExponent", effect.shininess)
    for image in document.images:
        facts.add("image", image.id, os.path.basename(image.path))
        # Where pycollada looks for the image's file: its path from the document's folder.
        folder = os.path.dirname(os.path.abspath(document.filename))
        facts.add("imagefile", image.id, os.path.normpath(os.path.join(folder, image.path)))


def describe_animations(facts, document, morphs=None):
    """Channels of node transforms, camera angles, light colours and morph weights."""
    for animation in document.animations:
        node = animation.xmlnode
        for channel in node.findall(q("channel")):
            sampler = node.find("%s[@id='%s']" % (q("sampler"), channel.get("source")[1:]))
            inputs = {i.get("semantic"): i.get("source")[1:] for i in sampler.findall(q("input"))}
            times = animation.sourceById[inputs["INPUT"]].data.flatten()
            values = animation.sourceById[inputs["OUTPUT"]].data.flatten()
            owner, curves, scale = channel_curves(document, channel.get("target"), morphs)
            for c, curve in enumerate(curves):
                keys = []
                for j, t in enumerate(times):
                    keys.extend([t, values[j * len(curves) + c] * scale])
                facts.add("keys", owner, curve, *keys)


def channel_curves(document, target, morphs):
    if "/" not in target:
        weights, index = target[:-1].split("(")
        return morphs[weights], ["SHAPE%d" % int(index)], 100.0
    owner, path = target.split("/", 1)
    sid, _, member = path.partition(".")
    for cam in document.cameras:
        if cam.id == owner:
            return instancing_node(document, owner), ["FOV"], 1.0
    for lamp in document.lights:
        if lamp.id == owner:
            return instancing_node(document, owner), ["CR", "CG", "CB"], 1.0
    element = document.xmlnode.getroot().find(
        ".//%s[@id='%s']/*[@sid='%s']" % (q("node"), owner, sid))
    kind = etree.QName(element).localname
    if kind == "rotate":
        axis = [float(v) for v in element.text.split()[:3]]
        return owner, ["R" + "XYZ"[axis.index(1.0)]], 1.0
    letter = "T" if kind == "translate" else "S"
    members = [member] if member else ["X", "Y", "Z"]
    return owner, [letter + m for m in members], 1.0


def instancing_node(document, library_id):
    for element in document.xmlnode.getroot().iter(q("node")):
        for child in element:
            if child.get("url") == "#" + library_id:
                return element.get("id")
    return None


# ---- the documents ----

def add_animation(document, aid, target, times, values, interpolations=None):
    lib = library(document, "library_animations")
    animation = sub(lib, "animation", id=aid)
    float_source(animation, aid + "-input", times)
    float_source(animation, aid + "-output", values, stride=len(values) // len(times))
    sampler = sub(animation, "sampler", id=aid + "-sampler")
    sub(sampler, "input", semantic="INPUT", source="#%s-input" % aid)
    sub(sampler, "input", semantic="OUTPUT", source="#%s-output" % aid)
    if interpolations:
        name_source(animation, aid + "-interpolation", interpolations)
        sub(sampler, "input", semantic="INTERPOLATION", source="#%s-interpolation" % aid)
    sub(animation, "channel", source="#%s-sampler" % aid, target=target)


def quad_sources(prefix, z=0.0):
    points = numpy.array([0, 0, z, 1, 0, z, 1, 1, z, 0, 1, z, 0.5, 1.5, z], dtype=numpy.float32)
    return source.FloatSource(prefix + "-positions", points, ("X", "Y", "Z"))


def scene_document(folder):
    doc = collada.Collada()
    wood = material.CImage("wood", "./wood.png")
    surface = material.Surface("wood-surface", wood)
    # The sampler's sid is not the image's id: a reader finds the image through the sampler and
    # the surface only.
    sampler = material.Sampler2D("wood-sampler", surface)
    phong = material.Effect("phong-fx", [surface, sampler], "phong",
                            diffuse=material.Map(sampler, "UVSET0"),
                            specular=(0.5, 0.25, 1.0, 1.0), shininess=20.0,
                            emission=(0.125, 0.25, 0.375, 1.0))
    lambert = material.Effect("lambert-fx", [], "lambert", diffuse=(0.75, 0.5, 0.25, 1.0),
                              ambient=(0.0625, 0.125, 0.25, 1.0))
    blinn = material.Effect("blinn-fx", [], "blinn", diffuse=(0.25, 0.5, 0.75, 1.0),
                            shininess=8.0)
    mats = [material.Material(i, i, e) for i, e in
            (("matA", phong), ("matB", lambert), ("matC", blinn))]
    doc.images.append(wood)
    # An image beside the document's folder, named from it.
    doc.images.append(material.CImage("bark", "../tex/bark.png"))
    doc.effects.extend([phong, lambert, blinn])
    doc.materials.extend(mats)

    # A box of triangles with a normal and a texture coordinate per corner.
    box_points = numpy.array([[x, y, z] for z in (0, 1) for y in (0, 1) for x in (0, 1)],
                             dtype=numpy.float32).flatten()
    faces = [(0, 2, 3, 1, (0, 0, -1)), (4, 5, 7, 6, (0, 0, 1)), (0, 1, 5, 4, (0, -1, 0)),
             (2, 6, 7, 3, (0, 1, 0)), (0, 4, 6, 2, (-1, 0, 0)), (1, 3, 7, 5, (1, 0, 0))]
    normal_values = numpy.array([f[4] for f in faces], dtype=numpy.float32).flatten()
    uv_values = numpy.array([0, 0, 1, 0, 1, 1, 0, 1], dtype=numpy.float32)
    box = geometry.Geometry(doc, "box", "box", [
        source.FloatSource("box-positions", box_points, ("X", "Y", "Z")),
        source.FloatSource("box-normals", normal_values, ("X", "Y", "Z")),
        source.FloatSource("box-uvs", uv_values, ("S", "T"))])
    inputs = source.InputList()
    inputs.addInput(0, "VERTEX", "#box-positions")
    inputs.addInput(1, "NORMAL", "#box-normals")
    inputs.addInput(2, "TEXCOORD", "#box-uvs", set="0")
    indices = []
    for n, f in enumerate(faces):
        for tri in ((0, 1, 2), (0, 2, 3)):
            for k in tri:
                indices.extend([f[k], n, (0, 1, 2, 3)[k]])
    box.primitives.append(box.createTriangleSet(numpy.array(indices), inputs, "symA"))

    # A panel of several primitive kinds: two "polygons", a polylist, and lines that the reader
    # leaves alone.
    panel = geometry.Geometry(doc, "panel", "panel", [quad_sources("panel")])
    panel_inputs = source.InputList()
    panel_inputs.addInput(0, "VERTEX", "#panel-positions")
    panel.primitives.append(panel.createPolygons(
        [numpy.array([0, 1, 2, 3]), numpy.array([3, 2, 4])], panel_inputs, "symB"))
    panel.primitives.append(panel.createPolylist(
        numpy.array([0, 1, 2]), numpy.array([3]), panel_inputs, "symB"))
    panel.primitives.append(panel.createLineSet(numpy.array([0, 1, 1, 2]), panel_inputs, "symB"))
    panel.primitives.append(panel.createTriangleSet(numpy.array([0, 2, 4]), panel_inputs, "symC"))

    tri = geometry.Geometry(doc, "tri", "tri", [quad_sources("tri", 2.0)])
    tri_inputs = source.InputList()
    tri_inputs.addInput(0, "VERTEX", "#tri-positions")
    tri.primitives.append(tri.createTriangleSet(numpy.array([0, 1, 4]), tri_inputs, None))
    doc.geometries.extend([box, panel, tri])

    cam = camera.PerspectiveCamera("cam", 0.5, 100.0, yfov=45.0)
    ortho = camera.OrthographicCamera("ortho", 1.0, 50.0, xmag=3.0, ymag=2.0)
    sun = light.DirectionalLight("sun", (1.0, 0.875, 0.75))
    bulb = light.PointLight("bulb", (0.5, 0.5, 0.5))
    spot = light.SpotLight("spot", (1.0, 0.5, 0.25), falloff_ang=45.0)
    amb = light.AmbientLight("amb", (0.125, 0.25, 0.0625))
    doc.cameras.extend([cam, ortho])
    doc.lights.extend([sun, bulb, spot, amb])

    T, R, S = scene.TranslateTransform, scene.RotateTransform, scene.ScaleTransform
    matrix = numpy.array(rotation([1, 2, 3], 40), dtype=numpy.float32)
    matrix[:3, 3] = [0.25, -1.5, 2.0]
    deep = scene.Node("deep", children=[scene.GeometryNode(tri, [])],
                      transforms=[T(0, 0, 1), R(0, 0, 1, -15)])
    matnode = scene.Node("matnode", children=[
        scene.GeometryNode(panel, [scene.MaterialNode("symB", mats[1], []),
                                   scene.MaterialNode("symC", mats[2], [])]), deep],
        transforms=[scene.MatrixTransform(matrix.flatten())])
    boxnode = scene.Node("boxnode", children=[
        scene.GeometryNode(box, [scene.MaterialNode("symA", mats[0], [])])],
        transforms=[T(0.5, 0, 0), R(1, 0, 0, 45), S(1, 2, 3)])
    hub = scene.Node("hub", children=[boxnode, matnode],
                     transforms=[T(1, 2, 3), R(0, 0, 1, 30), R(0, 1, 0, 20), R(1, 0, 0, 10),
                                 S(2, 2, 2)])
    axisnode = scene.Node("axisnode", children=[scene.GeometryNode(tri, [])],
                          transforms=[T(-1, 0, 0), R(0, 1, 1, 60)])
    # Rotates listed X, Y, Z: the last one turns first.
    twist = scene.Node("twist", children=[scene.GeometryNode(tri, [])],
                       transforms=[T(0, -2, 0), R(1, 0, 0, 50), R(0, 1, 0, -35), R(0, 0, 1, 75),
                                   S(1, 0.5, 2)])
    camnode = scene.Node("camnode", children=[scene.CameraNode(cam)], transforms=[
        scene.LookAtTransform(numpy.array([3.0, 4.0, 10.0]), numpy.array([0.0, 1.0, 0.0]),
                              numpy.array([0.0, 1.0, 0.0]))])
    lights = [scene.Node(n + "node", children=[scene.LightNode(l)], transforms=[T(0, i + 5, 0)])
              for i, (n, l) in enumerate((("sun", sun), ("bulb", bulb), ("spot", spot),
                                           ("amb", amb)))]
    orthonode = scene.Node("orthonode", children=[scene.CameraNode(ortho)],
                           transforms=[T(0, 5, 0)])
    vs = scene.Scene("vs", [hub, axisnode, twist, camnode, orthonode] + lights)
    doc.scenes.append(vs)
    doc.scene = vs
    doc.save()

    # Sids for the animated values, and the animations pycollada cannot write.
    root = doc.xmlnode.getroot()
    for node_id, index, sid in (("hub", 1, "rotZ"), ("hub", 4, "scale"), ("boxnode", 0, "trans")):
        element = root.find(".//%s[@id='%s']" % (q("node"), node_id))
        element[index].set("sid", sid)
    root.find(".//%s[@id='cam']//%s" % (q("camera"), q("yfov"))).set("sid", "yfov")
    root.find(".//%s[@id='sun']//%s" % (q("light"), q("color"))).set("sid", "color")
    add_animation(doc, "spin", "hub/rotZ.ANGLE", [0, 1, 2], [30, 90, 30],
                  ["LINEAR", "LINEAR", "LINEAR"])
    add_animation(doc, "grow", "hub/scale", [0, 0.5], [2, 2, 2, 2.5, 2.5, 2.5])
    add_animation(doc, "slide", "boxnode/trans.Y", [0.25, 1.25], [0, 4], ["BEZIER", "BEZIER"])
    add_animation(doc, "zoom", "cam/yfov", [0, 2], [45, 30])
    add_animation(doc, "dusk", "sun/color", [0, 3], [1, 0.875, 0.75, 0.5, 0.25, 0.125],
                  ["STEP", "STEP"])
    return doc


def skin_document(folder):
    doc = collada.Collada()
    points = numpy.array([[x, y, 0] for y in (0, 1, 2) for x in (0, 1)],
                         dtype=numpy.float32).flatten()
    mesh = geometry.Geometry(doc, "strip", "strip",
                             [source.FloatSource("strip-positions", points, ("X", "Y", "Z"))])
    inputs = source.InputList()
    inputs.addInput(0, "VERTEX", "#strip-positions")
    mesh.primitives.append(mesh.createTriangleSet(
        numpy.array([0, 1, 3, 0, 3, 2, 2, 3, 5, 2, 5, 4]), inputs, None))
    doc.geometries.append(mesh)
    T, R = scene.TranslateTransform, scene.RotateTransform
    j2 = scene.Node("j2", transforms=[T(0, 1, 0)])
    j1 = scene.Node("j1", children=[j2], transforms=[T(0, 1, 0), R(0, 0, 1, 10)])
    j0 = scene.Node("j0", children=[j1], transforms=[T(0.5, 0, 0)])
    vs = scene.Scene("vs", [j0])
    doc.scenes.append(vs)
    doc.scene = vs
    doc.save()

    root = doc.xmlnode.getroot()
    for joint in ("j0", "j1", "j2"):
        root.find(".//%s[@id='%s']" % (q("node"), joint)).set("type", "JOINT")
    # Bound where the joints stand: each inverse bind matrix undoes its joint's global matrix.
    globals_ = {}
    parent = numpy.identity(4)
    for node in (j0, j1, j2):
        parent = parent @ local_matrix(node)
        globals_[node.id] = parent
    controllers = library(doc, "library_controllers")
    controller = sub(controllers, "controller", id="skin")
    skin = sub(controller, "skin", source="#strip")
    shape = numpy.identity(4)
    shape[:3, 3] = [0, 0, 0.5]
    sub(skin, "bind_shape_matrix", floats(shape.flatten()))
    names = ["j0", "j1", "j2"]
    name_source(skin, "skin-joints", names)
    inverse = numpy.concatenate([numpy.linalg.inv(globals_[n]).flatten() for n in names])
    float_source(skin, "skin-bind", inverse, stride=16, param_type="float4x4")
    weights = [1.0, 0.75, 0.25, 0.5, 0.5, 0.625, 0.375]
    float_source(skin, "skin-weights", weights)
    joints = sub(skin, "joints")
    sub(joints, "input", semantic="JOINT", source="#skin-joints")
    sub(joints, "input", semantic="INV_BIND_MATRIX", source="#skin-bind")
    vertex_weights = sub(skin, "vertex_weights", count="6")
    sub(vertex_weights, "input", semantic="JOINT", source="#skin-joints", offset="0")
    sub(vertex_weights, "input", semantic="WEIGHT", source="#skin-weights", offset="1")
    influences = [[(0, 0)], [(0, 0)], [(0, 1), (1, 2)], [(0, 1), (1, 2)], [(1, 3), (2, 4)],
                  [(1, 5), (2, 6)]]
    sub(vertex_weights, "vcount", " ".join(str(len(i)) for i in influences))
    sub(vertex_weights, "v", " ".join("%d %d" % pair for i in influences for pair in i))
    visual = root.find(".//%s" % q("visual_scene"))
    node = sub(visual, "node", id="skinned", name="skinned")
    instance = sub(node, "instance_controller", url="#skin")
    sub(instance, "skeleton", "#j0")
    add_animation(doc, "bend", "j1/rotZ.ANGLE", [0, 1], [10, 40])
    root.find(".//%s[@id='j1']/%s" % (q("node"), q("rotate"))).set("sid", "rotZ")
    return doc


def morph_document(folder, element):
    doc = collada.Collada()
    normals = source.FloatSource("face-normals", numpy.array([0, 0, 1], dtype=numpy.float32),
                                 ("X", "Y", "Z"))
    geoms = []
    for gid, z in (("face", 0.0), ("smile", 0.5), ("frown", -0.25)):
        g = geometry.Geometry(doc, gid, gid, [quad_sources(gid, z),
                                               source.FloatSource(gid + "-normals",
                                                                  normals.data.flatten(),
                                                                  ("X", "Y", "Z"))])
        inputs = source.InputList()
        inputs.addInput(0, "VERTEX", "#%s-positions" % gid)
        inputs.addInput(1, "NORMAL", "#%s-normals" % gid)
        g.primitives.append(g.createTriangleSet(
            numpy.array([0, 0, 1, 0, 2, 0, 0, 0, 2, 0, 3, 0, 3, 0, 2, 0, 4, 0]), inputs, None))
        geoms.append(g)
    doc.geometries.extend(geoms)
    vs = scene.Scene("vs", [])
    doc.scenes.append(vs)
    doc.scene = vs
    doc.save()
    root = doc.xmlnode.getroot()
    controllers = library(doc, "library_controllers")
    controller = sub(controllers, "controller", id="morph")
    morph = sub(controller, "morph", source="#face", method="NORMALIZED")
    name_source(morph, "morph-targets", ["smile", "frown"], element)
    float_source(morph, "morph-weights", [0.25, 0.5])
    targets = sub(morph, "targets")
    sub(targets, "input", semantic="MORPH_TARGET", source="#morph-targets")
    sub(targets, "input", semantic="MORPH_WEIGHT", source="#morph-weights")
    visual = root.find(".//%s" % q("visual_scene"))
    node = sub(visual, "node", id="head", name="head")
    sub(node, "instance_controller", url="#morph")
    add_animation(doc, "blink", "morph-weights(1)", [0, 1], [0.5, 1.0])
    return doc


def uvsets_document(folder):
    """A quad of two triangles with three TEXCOORD sets, each of its own source, and a node
    instancing it."""
    doc = collada.Collada()
    sets = [[0, 0, 1, 0, 1, 1, 0, 1], [0, 0, 2, 0, 2, 2, 0, 2],
            [0.25, 0.25, 0.75, 0.25, 0.75, 0.75, 0.25, 0.75]]
    sources = [quad_sources("sheet")] + [
        source.FloatSource("sheet-uv%d" % n, numpy.array(values, dtype=numpy.float32), ("S", "T"))
        for n, values in enumerate(sets)]
    sheet = geometry.Geometry(doc, "sheet", "sheet", sources)
    inputs = source.InputList()
    inputs.addInput(0, "VERTEX", "#sheet-positions")
    for n in range(len(sets)):
        inputs.addInput(0, "TEXCOORD", "#sheet-uv%d" % n, set=str(n))
    sheet.primitives.append(sheet.createTriangleSet(numpy.array([0, 1, 2, 0, 2, 3]), inputs, None))
    doc.geometries.append(sheet)
    node = scene.Node("sheetnode", children=[scene.GeometryNode(sheet, [])])
    vs = scene.Scene("vs", [node])
    doc.scenes.append(vs)
    doc.scene = vs
    doc.save()
    return doc


def describe_uvsets(path):
    facts = describe_scene(path)
    triangles = load(path).geometries[0].primitives[0]
    facts.add("uvsets", "sheetnode", len(triangles.texcoordset))
    for n, values in enumerate(triangles.texcoordset):
        corners = triangles.texcoord_indexset[n].flatten()
        for corner in (0, 2, len(corners) - 1):
            facts.add("uvset", "sheetnode", n, corner, *values[corners[corner]][:2])
    return facts


def write(document, path):
    with open(path, "wb") as out:
        out.write(etree.tostring(document.xmlnode, pretty_print=True, xml_declaration=True,
                                 encoding="utf-8"))


def load(path):
    return collada.Collada(path, ignore=[collada.DaeUnsupportedError])


def describe_scene(path):
    loaded = load(path)
    facts = Facts()
    describe_nodes(facts, loaded.scene.nodes, "-", numpy.identity(4))
    describe_effects(facts, loaded)
    for lamp in loaded.lights:
        if isinstance(lamp, light.AmbientLight):
            facts.add("ambient", *lamp.color[:3])
    describe_animations(facts, loaded)
    return facts


def describe_skin(path):
    loaded = load(path)
    facts = Facts()
    describe_nodes(facts, loaded.scene.nodes, "-", numpy.identity(4))
    skin = loaded.controllers[0]
    names = [str(n) for n in loaded.controllers[0].sourcebyid[skin.joint_source]]
    weights = skin.weights.data.flatten()
    influences = {n: [] for n in names}
    for vertex, (joint_index, weight_index) in enumerate(zip(skin.joint_index,
                                                             skin.weight_index)):
        for j, w in zip(joint_index, weight_index):
            influences[names[j]].extend([vertex, weights[w]])
    for name in names:
        facts.add("cluster", "skinned", name, *influences[name])
        bind = numpy.linalg.inv(numpy.array(skin.joint_matrices[name], dtype=numpy.float64))
        facts.add("bindlink", "skinned", name, *bind.flatten())
    facts.add("mesh", "skinned", len(skin.geometry.primitives[0].vertex),
              len(skin.geometry.primitives[0]), 3 * len(skin.geometry.primitives[0]))
    describe_animations(facts, loaded)
    return facts


def describe_morph(path):
    loaded = load(path)
    facts = Facts()
    morph = loaded.controllers[0]
    base = morph.source_geometry.primitives[0]
    corners = base.vertex_index.flatten()
    facts.add("mesh", "head", len(corners), len(base), len(corners))
    for index, (target, weight) in enumerate(morph.target_list):
        facts.add("shape", "head", index, target.id, weight)
        points = target.primitives[0].vertex
        for corner in (0, len(corners) - 1):
            facts.add("shapepoint", "head", index, corner, *points[corners[corner]])
    describe_animations(facts, loaded, {"morph-weights": "head"})
    return facts


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    scene_path = os.path.join(folder, "scene.dae")
    write(scene_document(folder), scene_path)
    describe_scene(scene_path).write(os.path.join(folder, "scene.expect"))

    skin_path = os.path.join(folder, "skin.dae")
    write(skin_document(folder), skin_path)
    describe_skin(skin_path).write(os.path.join(folder, "skin.expect"))

    # pycollada reads morph targets from an IDREF_array; the reader from a Name_array. The two
    # documents differ in that element's name only.
    checked = os.path.join(folder, "morph-idref.dae")
    write(morph_document(folder, "IDREF_array"), checked)
    describe_morph(checked).write(os.path.join(folder, "morph.expect"))
    write(morph_document(folder, "Name_array"), os.path.join(folder, "morph.dae"))

    uvsets_path = os.path.join(folder, "uvsets.dae")
    write(uvsets_document(folder), uvsets_path)
    describe_uvsets(uvsets_path).write(os.path.join(folder, "uvsets.expect"))


if __name__ == "__main__":
    main()
