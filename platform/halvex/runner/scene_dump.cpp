// Writes the host scene in the form scene_description.cpp reads: the play control, then every
// object's creation (siblings sorted by name), the materials, every object's values, animation,
// properties and geometry, and last what refers to other objects (envelopes, constraints).
#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "platform/halvex/halvex_host.h"
#include "scene_description.h"
#include "scene_text.h"

using namespace Halvex;
using namespace SceneText;

namespace {

// A shape key's "KeyType": its values are offsets from the base points (in either frame).
constexpr long kShapeOffsets = 2, kShapeLocalOffsets = 3;

std::vector<X3DObject> SortedChildren(const X3DObject& object) {
    std::vector<X3DObject> out;
    for (const CRef& child : object.GetChildren().Items()) out.emplace_back(child);
    std::stable_sort(out.begin(), out.end(), [](const X3DObject& a, const X3DObject& b) { return a.GetName() < b.GetName(); });
    return out;
}

// Every object below the root, depth first, siblings in name order; with a stack of its own, as
// a scene may be far deeper than the call stack.
void Walk(const X3DObject& object, std::vector<X3DObject>& out) {
    std::vector<X3DObject> pending = SortedChildren(object);
    std::reverse(pending.begin(), pending.end());
    while (!pending.empty()) {
        const X3DObject child = pending.back();
        pending.pop_back();
        out.push_back(child);
        std::vector<X3DObject> children = SortedChildren(child);
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
}

std::string Numbers(const std::vector<double>& values) {
    std::string out = std::to_string(values.size());
    for (double value : values) out += " " + FormatNumber(value);
    return out;
}

// A value the host shows as its default: equal, or a number within single precision of it (values
// that travel through a file's single-precision fields come back with float noise, as the host
// itself would show 0.3 read from a float).
bool ShowsDefault(const Parameter& parameter) {
    const CValue value = parameter.GetValue(), fallback = parameter.GetDefaultValue();
    if (value == fallback) return true;
    const auto number = [](const CValue& v) { return v.GetType() == CValue::siDouble || v.GetType() == CValue::siFloat; };
    if (!number(value) || !number(fallback)) return false;
    const double a = static_cast<double>(value), b = static_cast<double>(fallback);
    return std::abs(a - b) <= 1e-6 * std::max(1.0, std::max(std::abs(a), std::abs(b)));
}

template <typename T>
std::string Counted(const std::vector<T>& values) {
    std::string out = std::to_string(values.size());
    for (const T& value : values) out += " " + FormatNumber(static_cast<double>(value));
    return out;
}

// The frames a dump shows the scene's motion at: the play range's ends, its thirds and the
// current frame.
std::vector<double> FramesOfPlayControl() {
    const Property play = Application().GetActiveProject().GetPlayControl();
    const double in = static_cast<double>(play.GetParameterValue(L"In")), out = static_cast<double>(play.GetParameterValue(L"Out"));
    std::vector<double> frames = {in, std::round(in + (out - in) / 3.0), std::round(in + 2.0 * (out - in) / 3.0), out,
                                  static_cast<double>(play.GetParameterValue(L"Current"))};
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    return frames;
}

// What a camera or light looks at through a direction constraint (its interest's among them).
X3DObject AimedAt(const X3DObject& object) {
    const X3DObject interest = Directed(object).GetInterest();
    if (interest.IsValid()) return interest;
    for (const CRef& item : object.GetKinematics().GetConstraints().Items()) {
        const Constraint constraint(item);
        if (constraint.GetType() == hxDirCnsType) return X3DObject(constraint.GetConstraining().GetItem(0L));
    }
    return X3DObject();
}

bool IsTransformValue(const std::string& path) {
    static const char* const kTransform[] = {"posx", "posy", "posz", "rotx", "roty", "rotz", "sclx", "scly", "sclz"};
    return std::any_of(std::begin(kTransform), std::end(kTransform), [&path](const char* name) { return path == name; });
}

bool HasDirection(const X3DObject& object) {
    if (object.GetType() == hxCameraPrimType) return true;
    if (object.GetType() != hxLightPrimType) return false;
    return Light(object).GetOGLLight().GetType() != hxLightPoint;
}

class Dumper {
public:
    explicit Dumper(std::vector<double> frames) : frames_(std::move(frames)) {}

    std::string Text() {
        Play();
        std::vector<X3DObject> objects;
        Walk(Application().GetActiveSceneRoot(), objects);
        for (const X3DObject& object : objects) Create(object);
        Materials();
        for (const X3DObject& object : objects) Values(object);
        for (const X3DObject& object : objects) References(object);
        for (const X3DObject& object : objects) Poses(object);
        return out_.str();
    }

private:
    void Play() {
        for (const CRef& parameter : Application().GetActiveProject().GetPlayControl().GetParameters().Items())
            out_ << "play " << Escape(Parameter(parameter).GetName()) << " " << FormatValue(Parameter(parameter).GetValue()) << "\n";
    }

    void Create(const X3DObject& object) {
        static const std::pair<const wchar_t*, const char*> kinds[] = {
            {hxModelType, "model"}, {hxNullPrimType, "null"},      {hxConePrimType, "cone"},   {hxCubePrimType, "cube"},
            {hxCylinderPrimType, "cylinder"}, {hxGridPrimType, "grid"}, {hxSpherePrimType, "sphere"}, {hxTorusPrimType, "torus"}};
        const std::string path = PathOf(object);
        const CString type = object.GetType();
        for (const auto& [known, kind] : kinds)
            if (type == known) out_ << "object " << kind << " " << path << "\n";
        if (type == hxCameraPrimType) out_ << "camera " << path << " " << Escape(Camera(object).GetInterest().GetName()) << "\n";
        if (type == hxLightPrimType) CreateLight(Light(object), path);
        if (type == hxChainRootPrimType) CreateChain(ChainRoot(object), path);
        if (type == hxPolyMeshType) CreateMesh(object, path);
        if (type == hxSrfMeshPrimType) CreateSurface(object, path);
    }

    void CreateLight(const Light& light, const std::string& path) {
        static const char* const kinds[] = {"light-point", "light-infinite", "light-spot", "light-sun"};
        const int type = light.GetOGLLight().GetType();
        if (type == hxLightSpot)
            out_ << "light-spot " << path << " " << Escape(light.GetInterest().GetName()) << "\n";
        else if (type >= 0 && type < 4)
            out_ << "object " << kinds[type] << " " << path << "\n";
    }

    void CreateChain(const ChainRoot& root, const std::string& path) {
        const CRefArray bones = root.GetBones();
        out_ << "chain " << path << " " << Escape(HXObject(bones.GetItem(0L)).GetName()) << " " << Escape(root.GetEffector().GetName())
             << "\n";
        for (long i = 1; i < bones.GetCount(); ++i) out_ << "bone " << path << " " << Escape(HXObject(bones.GetItem(i)).GetName()) << "\n";
    }

    void CreateMesh(const X3DObject& object, const std::string& path) {
        const PolygonMesh mesh(object.GetActivePrimitive().GetGeometry());
        std::vector<double> points;
        for (const MATH::CVector3& p : mesh.GetPointPositions()) points.insert(points.end(), {p.GetX(), p.GetY(), p.GetZ()});
        out_ << "mesh " << path << " " << points.size() / 3;
        for (double value : points) out_ << " " << FormatNumber(value);
        out_ << " " << Counted(mesh.GetPolygonData()) << "\n";
        World(object, path, mesh.GetPointPositions());
    }

    // Where the mesh's points lie in the scene, through every parent: the local values alone do
    // not show a shear that the parents' scalings give the mesh.
    void World(const X3DObject& object, const std::string& path, const MATH::CVector3Array& points) {
        const MATH::CMatrix4 global = object.GetKinematics().GetGlobal().GetTransform().GetMatrix4();
        out_ << "world " << path << " " << points.size();
        for (const MATH::CVector3& p : points) {
            const double in[3] = {p.GetX(), p.GetY(), p.GetZ()};
            for (int c = 0; c < 3; ++c) {
                double value = global.GetValue(3, c);
                for (int r = 0; r < 3; ++r) value += in[r] * global.GetValue(r, c);
                out_ << " " << FormatNumber(value);
            }
        }
        out_ << "\n";
    }

    void CreateSurface(const X3DObject& object, const std::string& path) {
        const NurbsSurfaceMesh mesh(object.GetActivePrimitive().GetGeometry());
        const CNurbsSurfaceData data = NurbsSurface(mesh.GetSurfaces().GetItem(0L)).GetData();
        out_ << "surface " << path << " " << data.counts[0] << " " << data.counts[1] << " " << data.degrees[0] << " " << data.degrees[1]
             << " " << data.closed[0] << " " << data.closed[1] << " " << Numbers(data.knots[0]) << " " << Numbers(data.knots[1]);
        for (double value : data.controlPoints) out_ << " " << FormatNumber(value);
        out_ << "\n";
    }

    void Materials() {
        std::vector<Material> materials;
        for (const CRef& material : Host::Materials().Items()) materials.emplace_back(material);
        std::stable_sort(materials.begin() + 1, materials.end(), [](const Material& a, const Material& b) { return a.GetName() < b.GetName(); });
        for (const Material& material : materials) {
            const std::string element = "@" + Escape(material.GetName());
            const Shader shader(material.GetShaders().GetItem(0L));
            out_ << "material " << element << " " << Escape(shader.GetPreset()) << "\n";
            const ImageClip2 clip = material.GetCurrentImageClip();
            if (clip.IsValid()) {
                out_ << "texture " << element << " " << Escape(clip.GetFileName()) << " " << clip.GetWidth() << " " << clip.GetHeight();
                const CString uvSet = Shader(shader.GetShaders().GetItem(0L)).GetParameterValue(L"tspace_id").GetAsText();
                out_ << (uvSet.IsEmpty() ? "" : " " + Escape(uvSet)) << "\n";
            }
            for (const CRef& parameter : shader.GetParameters().Items()) DumpParameter(element, Escape(HXObject(parameter).GetName()), parameter);
        }
    }

    void DumpParameter(const std::string& element, const std::string& path, const Parameter& parameter) {
        const FCurve curve(parameter.GetSource());
        const Expression expression(parameter.GetSource());
        if (curve.IsValid()) {
            out_ << "curve " << element << " " << path << " " << curve.GetInterpolation() << " " << curve.GetExtrapolation() << "\n";
            for (const FCurveKey& key : curve.GetKeys())
                out_ << "key " << element << " " << path << " " << FormatNumber(key.GetTime().GetTime()) << " "
                     << FormatNumber(static_cast<double>(key.GetValue())) << " " << key.GetInterpolation() << " "
                     << FormatNumber(key.GetLeftTanX()) << " " << FormatNumber(key.GetLeftTanY()) << " " << FormatNumber(key.GetRightTanX())
                     << " " << FormatNumber(key.GetRightTanY()) << "\n";
            const bool moves = !IsTransformValue(path) && Motion(element, path, parameter);
            if (!moves) StillValue(element, path, parameter);
        } else if (expression.IsValid()) {
            out_ << "expression " << element << " " << path << " " << Escape(expression.GetDefinition()) << "\n";
        } else {
            if (!ShowsDefault(parameter)) out_ << "set " << element << " " << path << " " << FormatValue(parameter.GetValue()) << "\n";
            StillValue(element, path, parameter);
        }
        for (const CRef& sub : parameter.GetParameters().Items()) DumpParameter(element, path + "." + Escape(HXObject(sub).GetName()), sub);
    }

    // What a curve that moves gives at the frames the poses are shown at: a format that makes
    // curves anew is compared for the motion, not the keys (a curve holding one value shows none).
    // A transform's motion is its pose's.
    // True when it moves.
    bool Motion(const std::string& element, const std::string& path, const Parameter& parameter) {
        std::vector<double> values;
        for (double frame : frames_) values.push_back(static_cast<double>(parameter.GetValue(frame)));
        if (std::all_of(values.begin(), values.end(), [&values](double v) { return v == values.front(); })) return false;
        for (std::size_t i = 0; i < frames_.size(); ++i)
            out_ << "value " << element << " " << path << " " << FormatNumber(frames_[i]) << " " << FormatNumber(values[i]) << "\n";
        return true;
    }

    // The value a camera or a light shows for one of its lens and light parameters when it does
    // not move, whether a value or a curve holding one gives it, defaults too: formats that make
    // still values into curves, or keep them only where they differ from their own defaults, are
    // compared for what the host shows ("value <path> <parameter> still <number>").
    void StillValue(const std::string& element, const std::string& path, const Parameter& parameter) {
        static const char* const kShown[] = {"fov", "aspect", "near", "far", "LightCone", "shader.color.red",
                                             "shader.color.green", "shader.color.blue", "shader.intensity"};
        if (!showsStillValues_ || std::none_of(std::begin(kShown), std::end(kShown), [&path](const char* name) { return path == name; }))
            return;
        out_ << "value " << element << " " << path << " still " << FormatNumber(static_cast<double>(parameter.GetValue())) << "\n";
    }

    void Values(const X3DObject& object) {
        const std::string path = PathOf(object);
        showsStillValues_ = object.GetType() == hxCameraPrimType || object.GetType() == hxLightPrimType;
        for (const CRef& parameter : object.GetParameters().Items()) DumpParameter(path, Escape(HXObject(parameter).GetName()), parameter);
        if (Light(object).IsValid())
            for (const CRef& parameter : Shader(Light(object).GetShaders().GetItem(0L)).GetParameters().Items())
                DumpParameter(path, "shader." + Escape(HXObject(parameter).GetName()), parameter);
        showsStillValues_ = false;
        Properties(object, path);
        if (object.HasStaticKinematicState()) {
            double pose[16];
            object.GetStaticKinematicState().GetTransform().GetMatrix4().Get(pose);
            out_ << "static " << path;
            for (double value : pose) out_ << " " << FormatNumber(value);
            out_ << "\n";
        }
        const Material own = object.GetOwnMaterial();
        if (own.IsValid()) out_ << "use " << path << " @" << Escape(own.GetName()) << "\n";
        Clusters(object, path);
    }

    void Properties(const X3DObject& object, const std::string& path) {
        for (const CRef& item : object.GetProperties().Items()) {
            const Property property(item);
            if (property.GetType() == hxKinematicsType) continue;  // its local values are the object's
            if (property.GetType() == L"geomapprox") continue;     // the object's "geomapprox" holds its values
            const std::string name = Escape(property.GetName());
            const bool custom = property.GetType() == hxCustomPropertyType;
            if (custom) out_ << "customset " << path << " " << name << "\n";
            for (const CRef& parameter : property.GetParameters().Items()) {
                if (custom)
                    out_ << "customparam " << path << " " << name << " " << Escape(HXObject(parameter).GetName()) << " "
                         << FormatValue(Parameter(parameter).GetDefaultValue()) << "\n";
                DumpParameter(path, name + "." + Escape(HXObject(parameter).GetName()), parameter);
            }
        }
    }

    void Clusters(const X3DObject& object, const std::string& path) {
        const Geometry geometry = object.GetActivePrimitive().GetGeometry();
        for (const CRef& item : geometry.GetClusters().Items()) {
            const Cluster cluster(item);
            const CRefArray properties = cluster.GetLocalProperties();
            if (properties.Filter(hxClusterPropertyEnvelopeWeightType).GetCount() > 0) continue;  // made by its envelope
            const std::string name = Escape(cluster.GetName());
            // A cluster of shape keys is shown over every point of the mesh, each key as the whole
            // shape it gives: which points a key stores is its storage, not its shape.
            const bool keys = properties.Filter(hxClusterPropertyShapeKeyType).GetCount() > 0;
            std::vector<long> elements;
            if (keys) {
                const long points = static_cast<long>(PolygonMesh(geometry).GetPointPositions().size());
                for (long point = 0; point < points; ++point) elements.push_back(point);
            }
            out_ << "cluster " << path << " " << Escape(cluster.GetType()) << " " << name << " "
                 << (keys ? Counted(elements) : Counted(cluster.GetElements())) << "\n";
            if (cluster.GetOwnMaterial().IsValid())
                out_ << "clustermaterial " << path << " " << name << " @" << Escape(cluster.GetOwnMaterial().GetName()) << "\n";
            for (const CRef& property : properties.Items()) {
                const ClusterProperty values(property);
                out_ << "clusterprop " << path << " " << name << " " << Escape(values.GetType()) << " " << Escape(values.GetName()) << " "
                     << values.GetElements().GetValueSize() << " " << Numbers(ShapeOf(object, cluster, values)) << "\n";
            }
        }
    }

    // A shape key's values as the shape it gives, over every point of the mesh, whether the host
    // stores the points or their offsets from the base shape, and whichever points it stores (the
    // others stay where the base shape has them): two scenes showing the same shape compare equal.
    static std::vector<double> ShapeOf(const X3DObject& object, const Cluster& cluster, const ClusterProperty& property) {
        const std::vector<double> values = property.GetValues();
        if (property.GetType() != hxClusterPropertyShapeKeyType) return values;
        const long keyType = static_cast<long>(static_cast<int>(property.GetParameterValue(L"KeyType")));
        const bool offsets = keyType == kShapeOffsets || keyType == kShapeLocalOffsets;
        const MATH::CVector3Array points = PolygonMesh(object.GetActivePrimitive().GetGeometry()).GetPointPositions();
        std::vector<double> shape;
        for (const MATH::CVector3& p : points) shape.insert(shape.end(), {p.GetX(), p.GetY(), p.GetZ()});
        const CLongArray elements = cluster.GetElements();
        for (long i = 0; i < elements.GetCount() && static_cast<std::size_t>(i * 3 + 2) < values.size(); ++i) {
            const long point = elements[i];
            if (point < 0 || point >= static_cast<long>(points.size())) continue;
            for (std::size_t c = 0; c < 3; ++c) {
                const double value = values[static_cast<std::size_t>(i) * 3 + c];
                double& place = shape[static_cast<std::size_t>(point) * 3 + c];
                place = offsets ? place + value : value;
            }
        }
        return shape;
    }

    void References(const X3DObject& object) {
        const std::string path = PathOf(object);
        for (const CRef& item : object.GetEnvelopes().Items()) {
            const Envelope envelope(item);
            const CRefArray deformers = envelope.GetDeformers();
            out_ << "envelope " << path << " " << deformers.GetCount();
            for (const CRef& deformer : deformers.Items()) out_ << " " << PathOf(X3DObject(deformer));
            out_ << " " << Numbers(EnvelopeWeight(item).GetValues()) << "\n";
        }
        const CRefArray constraints = object.GetKinematics().GetConstraints();
        // Cameras and spot lights make their own direction constraint towards their interest.
        const long made = Directed(object).GetInterest().IsValid() ? 1 : 0;
        for (long i = made; i < constraints.GetCount(); ++i) {
            const Constraint constraint(constraints.GetItem(i));
            std::wstring preset = constraint.GetName().GetWideString();
            preset = preset.substr(0, preset.rfind(L" Cns"));
            out_ << "constraint " << path << " " << Escape(CString(preset)) << " " << PathOf(X3DObject(constraint.GetConstraining().GetItem(0L)));
            if (constraint.GetUpVectorReference().IsValid()) out_ << " " << PathOf(constraint.GetUpVectorReference());
            out_ << "\n";
        }
    }

    // Where the object stands in the world at each frame: its axes (rows) and place, and for a
    // camera or a directional light where it looks. An object aimed by a constraint has its place
    // and direction only: the constraint, not its own angles, turns it.
    void Poses(const X3DObject& object) {
        const std::string path = PathOf(object);
        if (path.empty()) return;  // a scene of its own below the root is no object of it
        const X3DObject target = AimedAt(object);
        for (double frame : frames_) {
            const MATH::CMatrix4 global = object.GetKinematics().GetGlobal().GetTransform(frame).GetMatrix4();
            out_ << "pose " << path << " " << FormatNumber(frame);
            for (int r = target.IsValid() ? 3 : 0; r < 4; ++r)
                for (int c = 0; c < 3; ++c) out_ << " " << FormatNumber(global.GetValue(r, c));
            out_ << "\n";
            if (!HasDirection(object)) continue;
            // The host's cameras and lights look down their -Z axis.
            double direction[3];
            for (int c = 0; c < 3; ++c) direction[c] = -global.GetValue(2, c);
            if (target.IsValid()) {
                const MATH::CMatrix4 aim = target.GetKinematics().GetGlobal().GetTransform(frame).GetMatrix4();
                for (int c = 0; c < 3; ++c) direction[c] = aim.GetValue(3, c) - global.GetValue(3, c);
            }
            const double length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
            out_ << "aim " << path << " " << FormatNumber(frame);
            for (double value : direction) out_ << " " << FormatNumber(length > 0.0 ? value / length : 0.0);
            out_ << "\n";
        }
    }

    std::vector<double> frames_;
    std::ostringstream out_;
    bool showsStillValues_ = false;  // while the parameters of a camera or a light are dumped
};

}  // namespace

std::string HostSceneText() { return Dumper(FramesOfPlayControl()).Text(); }

std::string HostSceneText(const std::vector<double>& frames) { return Dumper(frames).Text(); }

std::string DumpHostScene(const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    out << HostSceneText();
    return out ? std::string() : "cannot write the scene to " + path;
}
