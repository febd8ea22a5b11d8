/*
 * Builds a host scene from its text form, line by line. BuildHostScene looks a line's first word
 * up in Builder's table and hands the rest, wrapped in Words, to the function found there, which
 * changes the host scene at once and answers an error text, empty on success. Objects are not
 * remembered between lines but found again by path or name, so a line has to follow the ones that
 * make what it refers to. The first error ends the reading and leaves in the scene what was built
 * up to then.
 */
#include "scene_description.h"

#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "platform/halvex/halvex_host.h"
#include "scene_text.h"

using namespace Halvex;
using namespace SceneText;

namespace {

// The statement's words after the first; every read is checked.
class Words {
public:
    explicit Words(std::istringstream& in) : in_(in) {}
    bool Word(std::string& out) { return static_cast<bool>(in_ >> out); }
    // A word is a number only when strtod uses up all of it: 1e3 reads as 1000, while 1.5x is
    // refused. The word is consumed either way.
    bool Number(double& out) {
        std::string word;
        if (!(in_ >> word)) return false;
        char* end = nullptr;
        out = std::strtod(word.c_str(), &end);
        return !word.empty() && *end == '\0';
    }
    // A whole number from lowest to highest (within 32 bits); NaN, fractions and numbers out of
    // range are refused before any conversion.
    bool Integer(long& out, long lowest, long highest) {
        // The range test is a negated "inside" because comparisons with NaN are false: written as
        // "below or above" it would let NaN through to the cast. 3.0 passes as 3; 2.5 fails on
        // trunc.
        double value = 0;
        if (!Number(value) || !(value >= static_cast<double>(lowest) && value <= static_cast<double>(highest)) ||
            value != std::trunc(value))
            return false;
        out = static_cast<long>(value);
        return true;
    }
    bool Integer(int& out) {
        long value = 0;
        if (!Integer(value, INT_MIN, INT_MAX)) return false;
        out = static_cast<int>(value);
        return true;
    }
    // A count that sizes memory: at most the given bound.
    bool Count(long& out, long bound) { return Integer(out, 0, bound); }
    // The numbers are read one by one, so that a count the line does not hold sizes nothing.
    bool Numbers(std::vector<double>& out, long count) {
        out.clear();
        // A value is appended only after it was read, and the first failure ends the loop: a count
        // of 5 with 3 numbers left on the line answers false.
        for (double value = 0; static_cast<long>(out.size()) < count; out.push_back(value))
            if (!Number(value)) return false;
        return true;
    }
    bool Integers(std::vector<long>& out, long count) {
        out.clear();
        for (long value = 0; static_cast<long>(out.size()) < count; out.push_back(value))
            if (!Integer(value, INT_MIN, INT_MAX)) return false;
        return true;
    }
    // Consumes a word to find out, so it belongs after the statement's own reads. When an optional
    // word was tried and missing, the stream has already failed and this rightly answers true.
    bool AtEnd() {
        std::string rest;
        return !(in_ >> rest);
    }

private:
    std::istringstream& in_;
};

// Upper bound for the counts of the long lists. A mesh's points take three numbers each, so its
// coordinates may come to 30 million; Surface divides by 4 for its control points.
constexpr long kMaxCount = 10000000;

// The parent of a new object and its name, from the object's path.
bool ParentAndName(const std::string& path, X3DObject& parent, CString& name) {
    // Splits at the last slash: M/arm gives the object at M and the name arm, while a path without
    // a slash goes under the scene root. The parent's part is looked up still escaped; only the
    // name is unescaped.
    const std::size_t slash = path.rfind('/');
    parent = slash == std::string::npos ? X3DObject(Application().GetActiveSceneRoot()) : FindByPath(path.substr(0, slash));
    name = Unescape(slash == std::string::npos ? path : path.substr(slash + 1));
    // False as well for an empty name, as in "M/", and for one the parent already has: later lines
    // find objects by path, so siblings must differ in name.
    return parent.IsValid() && !name.IsEmpty() && !Host::FindChild(parent, name).IsValid();
}

// Renames an object made by another one (an interest, a bone) to the name the text gives it.
void Rename(X3DObject object, const std::string& word) {
    // The calls that make these objects are given no name for them, so without this later lines
    // could not find them by the names in the text.
    if (object.IsValid()) object.PutName(Unescape(word));
}

// Holds the statement table and the little that outlives a line. The statement functions chain
// their reads with ||, which goes from left to right and stops at the first failure, so the reads
// must keep the order of the words on the line. Two table entries capture this: a copied Builder
// would still call into the one it was copied from.
struct Builder {
    int keys = 0;
    std::string folder;  // of the description, for the relative file names it holds

    using Statement = std::function<std::string(Words&)>;
    std::map<std::string, Statement> statements = {
        {"play", [](Words& w) { return Play(w); }},
        {"object", [](Words& w) { return Object(w); }},
        {"camera", [](Words& w) { return DirectedObject(w, true); }},
        {"light-spot", [](Words& w) { return DirectedObject(w, false); }},
        {"chain", [](Words& w) { return Chain(w); }},
        {"bone", [](Words& w) { return Bone(w); }},
        {"mesh", [](Words& w) { return Mesh(w); }},
        {"surface", [](Words& w) { return Surface(w); }},
        {"material", [](Words& w) { return NewMaterial(w); }},
        {"texture", [this](Words& w) { return Texture(w); }},
        {"use", [](Words& w) { return Use(w); }},
        {"set", [](Words& w) { return Set(w); }},
        {"curve", [](Words& w) { return Curve(w); }},
        {"key", [this](Words& w) { return Key(w); }},
        {"expression", [](Words& w) { return ExpressionOf(w); }},
        {"customset", [](Words& w) { return CustomSet(w); }},
        {"customparam", [](Words& w) { return CustomParam(w); }},
        {"static", [](Words& w) { return Static(w); }},
        {"cluster", [](Words& w) { return NewCluster(w); }},
        {"clustermaterial", [](Words& w) { return ClusterMaterial(w); }},
        {"clusterprop", [](Words& w) { return ClusterProp(w); }},
        {"envelope", [](Words& w) { return NewEnvelope(w); }},
        {"constraint", [](Words& w) { return NewConstraint(w); }},
        // A dump's world positions and poses follow from the points and the transforms: nothing
        // to build.
        {"world", [](Words& w) { return Skipped(w); }},
        {"pose", [](Words& w) { return Skipped(w); }},
        {"aim", [](Words& w) { return Skipped(w); }},
        {"value", [](Words& w) { return Skipped(w); }},
    };

    // The words have to be taken all the same, because BuildHostScene refuses a line with words
    // left over.
    static std::string Skipped(Words& w) {
        std::string skipped;
        while (w.Word(skipped)) {
        }
        return std::string();
    }

    static std::string Play(Words& w) {
        std::string name, value;
        CValue parsed;
        if (!w.Word(name) || !w.Word(value) || !ParseValue(value, parsed)) return "expected \"play <name> <value>\"";
        Parameter parameter = Application().GetActiveProject().GetPlayControl().GetParameter(Unescape(name));
        return parameter.IsValid() && parameter.PutValue(parsed).Succeeded() ? "" : "unknown play control value";
    }

    static std::string Object(Words& w) {
        static const std::map<std::string, std::function<X3DObject(X3DObject&, const CString&)>> kinds = {
            {"model", [](X3DObject& p, const CString& n) { return p.AddModel(CRefArray(), n); }},
            {"null", [](X3DObject& p, const CString& n) { return p.AddNull(n); }},
            {"cone", [](X3DObject& p, const CString& n) { return p.AddPrimitive(L"Cone", n); }},
            {"cube", [](X3DObject& p, const CString& n) { return p.AddPrimitive(L"Cube", n); }},
            {"cylinder", [](X3DObject& p, const CString& n) { return p.AddPrimitive(L"Cylinder", n); }},
            {"grid", [](X3DObject& p, const CString& n) { return p.AddPrimitive(L"Grid", n); }},
            {"sphere", [](X3DObject& p, const CString& n) { return p.AddPrimitive(L"Sphere", n); }},
            {"torus", [](X3DObject& p, const CString& n) { return p.AddPrimitive(L"Torus", n); }},
            {"light-point", [](X3DObject& p, const CString& n) { return p.AddLight(L"Light_Point", false, n); }},
            {"light-infinite", [](X3DObject& p, const CString& n) { return p.AddLight(L"Light_Infinite", false, n); }},
            {"light-sun", [](X3DObject& p, const CString& n) { return p.AddLight(L"Light_Sun", false, n); }},
        };
        std::string kind, path;
        X3DObject parent;
        CString name;
        if (!w.Word(kind) || !w.Word(path)) return "expected \"object <kind> <path>\"";
        // The kind is checked before the path, so a misspelt kind is reported as such even when
        // the path is wrong too. ParentAndName then fills the parent and name that the function
        // found is called with.
        const auto found = kinds.find(kind);
        if (found == kinds.end()) return "unknown kind \"" + kind + "\"";
        if (!ParentAndName(path, parent, name)) return "no parent, or a name already used, for \"" + path + "\"";
        return found->second(parent, name).IsValid() ? "" : "the host refused the object";
    }

    // The interest is not created here: it comes with the camera or spot light, is fetched from it
    // and takes the second word as its name, so that later lines can refer to both.
    static std::string DirectedObject(Words& w, bool camera) {
        std::string path, interest;
        X3DObject parent;
        CString name;
        if (!w.Word(path) || !w.Word(interest) || !ParentAndName(path, parent, name)) return "expected \"<kind> <new path> <interest>\"";
        const X3DObject object = camera ? parent.AddCamera(L"Camera", name) : parent.AddLight(L"Light_Spot", false, name);
        Rename(Halvex::Directed(object).GetInterest(), interest);
        return "";
    }

    static std::string Chain(Words& w) {
        std::string path, bone, effector;
        X3DObject parent;
        CString name;
        if (!w.Word(path) || !w.Word(bone) || !w.Word(effector) || !ParentAndName(path, parent, name))
            return "expected \"chain <new path> <bone> <effector>\"";
        // The chain starts with one bone, from the origin to (1, 0, 0), which is item 0 of the
        // root's bones and takes the second word as its name. Further bones come from bone lines.
        ChainRoot root = parent.Add3DChain(MATH::CVector3(), MATH::CVector3(1, 0, 0));
        root.PutName(name);
        Rename(root.GetBones().GetItem(0L), bone);
        Rename(root.GetEffector(), effector);
        return "";
    }

    static std::string Bone(Words& w) {
        std::string path, name;
        if (!w.Word(path) || !w.Word(name)) return "expected \"bone <root path> <name>\"";
        ChainRoot root(FindByPath(path));
        if (!root.IsValid()) return "no chain root \"" + path + "\"";
        return root.AddBone(MATH::CVector3(1, 0, 0), 0, Unescape(name)).IsValid() ? "" : "the host refused the bone";
    }

    static std::string Mesh(Words& w) {
        std::string path;
        X3DObject parent;
        CString name;
        long points = 0, count = 0;
        std::vector<double> xyz;
        std::vector<long> data;
        // Each list's length is known only from the count before it. A single triangle is 3 and
        // nine coordinates, then 4 and the data 3 0 1 2: the polygon's size and its point indices.
        if (!w.Word(path) || !ParentAndName(path, parent, name) || !w.Count(points, kMaxCount) || !w.Numbers(xyz, points * 3) ||
            !w.Count(count, kMaxCount) || !w.Integers(data, count))
            return "expected \"mesh <new path> <n> <x y z>... <m> <polygon data>...\"";
        MATH::CVector3Array positions;
        for (long i = 0; i < points; ++i) positions.emplace_back(xyz[i * 3], xyz[i * 3 + 1], xyz[i * 3 + 2]);
        return parent.AddPolygonMesh(positions, data, name).IsValid() ? "" : "the host refused the mesh";
    }

    static std::string Surface(Words& w) {
        std::string path;
        X3DObject parent;
        CString name;
        CNurbsSurfaceData surface;
        long counts[2] = {}, degrees[2] = {};
        double closed[2] = {};
        if (!w.Word(path) || !ParentAndName(path, parent, name)) return "expected \"surface <new path> ...\"";
        // The counts are read over the whole integer range and bounded afterwards, so that a
        // negative or huge one gets a message of its own.
        if (!w.Integer(counts[0], INT_MIN, INT_MAX) || !w.Integer(counts[1], INT_MIN, INT_MAX) ||
            !w.Integer(degrees[0], INT_MIN, INT_MAX) || !w.Integer(degrees[1], INT_MIN, INT_MAX) || !w.Number(closed[0]) ||
            !w.Number(closed[1]))
            return "expected the surface's counts, degrees and closed flags";
        // Four values a control point: the grid of them is bounded like any other list.
        if (counts[0] < 0 || counts[0] > 100000 || counts[1] < 0 || counts[1] > 100000 || counts[0] * counts[1] > kMaxCount / 4)
            return "a surface count out of range";
        for (int d = 0; d < 2; ++d) {
            surface.counts[d] = counts[d];
            surface.degrees[d] = degrees[d];
            surface.closed[d] = closed[d] != 0;
        }
        for (int d = 0; d < 2; ++d) {
            long knots = 0;
            if (!w.Count(knots, kMaxCount) || !w.Numbers(surface.knots[d], knots)) return "expected the surface's knots";
        }
        // Four numbers, x y z w, for each control point: a 4 by 5 grid takes 80.
        if (!w.Numbers(surface.controlPoints, surface.counts[0] * surface.counts[1] * 4)) return "expected the control points";
        return parent.AddNurbsSurface(surface, name).IsValid() ? "" : "the host refused the surface";
    }

    static std::string NewMaterial(Words& w) {
        std::string name, preset;
        if (!w.Word(name) || !w.Word(preset) || name.size() < 2 || name[0] != '@') return "expected \"material @<name> <preset>\"";
        // A material that exists is kept and the preset word ignored, so a second line for the
        // same name makes no second material.
        if (Host::FindMaterial(Unescape(name.substr(1))).IsValid()) return "";  // the default material
        return Host::AddLibraryMaterial(Unescape(preset), Unescape(name.substr(1))).IsValid() ? "" : "the host refused the material";
    }

    // A relative file name is taken from the description's folder; the UV set, when given, is
    // the one the image shader reads ("tspace_id").
    std::string Texture(Words& w) const {
        std::string name, file, uvSet;
        long width = 0, height = 0;
        Material material;
        if (!w.Word(name) || !w.Word(file) || !w.Integer(width, INT_MIN, INT_MAX) || !w.Integer(height, INT_MIN, INT_MAX) ||
            !(material = FindElement(name)).IsValid())
            return "expected \"texture @<material> <file> <width> <height> [<UV set>]\"";
        Parameter diffuse = Shader(material.GetShaders().GetItem(0L)).GetParameter(L"diffuse");
        CRef image;
        diffuse.ConnectFromPreset(L"Image", hxTextureShaderFamily, image);
        const std::string path = Unescape(file).ToUtf8();
        // With the description in /s, t/a.png becomes /s/t/a.png. An empty name, one that starts
        // with a slash, and any name when the folder is not known go on as written.
        const CString located = CString::FromUtf8(path.empty() || path[0] == '/' || folder.empty() ? path : folder + "/" + path);
        ImageClip2 clip = CreateImageClip(located, L"Clip", width, height);
        // This word is optional; without it the shader's tspace_id is left alone.
        if (w.Word(uvSet)) Shader(image).PutParameterValue(L"tspace_id", CValue(Unescape(uvSet)));
        return Shader(image).GetParameter(L"tex").Connect(clip).Succeeded() ? "" : "the host refused the texture";
    }

    static std::string Use(Words& w) {
        std::string path, name;
        if (!w.Word(path) || !w.Word(name)) return "expected \"use <path> @<material>\"";
        SceneItem item(FindByPath(path));
        return item.SetMaterial(Material(FindElement(name))).Succeeded() ? "" : "unknown object or material";
    }

    // Reads the two words that set, curve, key and expression begin with, leaving w at the word
    // after them. Callers test the answer before they read on: out is usable only when it is
    // empty.
    static std::string ParameterOf(Words& w, Parameter& out) {
        std::string element, path;
        if (!w.Word(element) || !w.Word(path)) return "expected an element and a parameter path";
        out = FindParameter(FindElement(element), path);
        return out.IsValid() ? "" : "unknown parameter \"" + element + " " + path + "\"";
    }

    static std::string Set(Words& w) {
        Parameter parameter;
        std::string error = ParameterOf(w, parameter), value;
        CValue parsed;
        if (!error.empty()) return error;
        if (!w.Word(value) || !ParseValue(value, parsed)) return "expected a typed value";
        return parameter.PutValue(parsed).Succeeded() ? "" : "the parameter refused the value";
    }

    static std::string Curve(Words& w) {
        Parameter parameter;
        std::string error = ParameterOf(w, parameter);
        int interpolation = 0, extrapolation = 0;
        if (!error.empty()) return error;
        if (!w.Integer(interpolation) || !w.Integer(extrapolation)) return "expected the curve's interpolation and extrapolation";
        CRef made;
        // This line has to come before the curve's key lines, since Key finds the curve as the
        // parameter's source.
        parameter.AddFCurve(20, made);
        FCurve curve(made);
        curve.PutExtrapolation(extrapolation);
        return curve.PutInterpolation(interpolation).Succeeded() ? "" : "an interpolation out of range";
    }

    std::string Key(Words& w) {
        Parameter parameter;
        std::string error = ParameterOf(w, parameter);
        double frame = 0, value = 0, tangents[4] = {};
        int interpolation = 0;
        if (!error.empty()) return error;
        if (!w.Number(frame) || !w.Number(value) || !w.Integer(interpolation) || !w.Number(tangents[0]) ||
            !w.Number(tangents[1]) || !w.Number(tangents[2]) || !w.Number(tangents[3]))
            return "expected \"key <element> <param> <frame> <value> <interpolation> <lx> <ly> <rx> <ry>\"";
        FCurve curve(parameter.GetSource());
        if (!curve.IsValid()) return "the parameter has no curve";
        curve.AddKey(CTime(frame), CValue(value), interpolation);
        // AddKey takes only the time, value and interpolation, so the key is fetched back to set
        // its tangents. The tolerance of 0.0 asks for the key at this very frame, not one nearby.
        FCurveKey key = curve.GetKey(CTime(frame), 0.0);
        key.PutLeftTan(tangents[0], tangents[1]);
        key.PutRightTan(tangents[2], tangents[3]);
        ++keys;
        return "";
    }

    static std::string ExpressionOf(Words& w) {
        Parameter parameter;
        std::string error = ParameterOf(w, parameter), text;
        if (!error.empty()) return error;
        if (!w.Word(text)) return "expected the expression's text";
        return parameter.Connect(Host::MakeExpression(Unescape(text))).Succeeded() ? "" : "the host refused the expression";
    }

    static std::string CustomSet(Words& w) {
        std::string path, name;
        if (!w.Word(path) || !w.Word(name)) return "expected \"customset <path> <name>\"";
        SceneItem item(FindByPath(path));
        // The name given here is what CustomParam looks the set up by, so this line comes before
        // those of its parameters.
        return item.AddProperty(L"CustomProperty", false, Unescape(name)).IsValid() ? "" : "unknown object";
    }

    static std::string CustomParam(Words& w) {
        std::string path, set, name, value;
        CValue parsed;
        if (!w.Word(path) || !w.Word(set) || !w.Word(name) || !w.Word(value) || !ParseValue(value, parsed))
            return "expected \"customparam <path> <set> <name> <value>\"";
        CustomProperty property(SceneItem(FindByPath(path)).GetProperties().GetItem(Unescape(set)));
        Parameter out;
        // The typed value serves twice: its type becomes the parameter's type and the value itself
        // the default. With s:text that is a text parameter that starts as "text".
        return property.AddParameter(Unescape(name), parsed.GetType(), 0, Unescape(name), CString(), parsed, out).Succeeded()
                   ? ""
                   : "the host refused the parameter";
    }

    static std::string Static(Words& w) {
        std::string path;
        std::vector<double> values;
        if (!w.Word(path) || !w.Numbers(values, 16)) return "expected \"static <path> <16 numbers>\"";
        X3DObject object = FindByPath(path);
        if (!object.IsValid()) return "unknown object";
        MATH::CTransformation pose;
        // The constructor reads sixteen numbers from the bare pointer; they are there because
        // Numbers has failed on a shorter line.
        pose.SetMatrix4(MATH::CMatrix4(values.data()));
        return Host::SetStaticPose(object, pose.GetMatrix4()).Succeeded() ? "" : "the host refused the pose";
    }

    // Finds the cluster that ClusterMaterial and ClusterProp work on. The search covers only the
    // geometry of the object's active primitive, so clusters of different objects may share a
    // name.
    static Cluster ClusterOf(const std::string& path, const std::string& name) {
        const Geometry geometry = FindByPath(path).GetActivePrimitive().GetGeometry();
        return Cluster(geometry.GetClusters().GetItem(Unescape(name)));
    }

    static std::string NewCluster(Words& w) {
        std::string path, type, name;
        long count = 0;
        std::vector<long> elements;
        if (!w.Word(path) || !w.Word(type) || !w.Word(name) || !w.Count(count, kMaxCount) || !w.Integers(elements, count))
            return "expected \"cluster <path> <type> <name> <n> <elements>...\"";
        Geometry geometry = FindByPath(path).GetActivePrimitive().GetGeometry();
        if (!geometry.IsValid()) return "the object has no geometry";
        // The host takes an empty element list as every element: an empty cluster is asked for
        // with an index it leaves out.
        if (elements.empty()) elements.push_back(-1);
        return geometry.AddCluster(Unescape(type), Unescape(name), CLongArray(elements.begin(), elements.end())).IsValid()
                   ? ""
                   : "the host refused the cluster";
    }

    static std::string ClusterMaterial(Words& w) {
        std::string path, name, material;
        if (!w.Word(path) || !w.Word(name) || !w.Word(material)) return "expected \"clustermaterial <path> <cluster> @<material>\"";
        Cluster cluster = ClusterOf(path, name);
        return cluster.SetMaterial(Material(FindElement(material))).Succeeded() ? "" : "unknown cluster or material";
    }

    static std::string ClusterProp(Words& w) {
        std::string path, name, type, property;
        long size = 0, count = 0;
        std::vector<double> values;
        // The size is the number of values per element and the count is their total: three
        // elements of size 2 take 6 values. A total that does not match the cluster shows only
        // when PutArray refuses it.
        if (!w.Word(path) || !w.Word(name) || !w.Word(type) || !w.Word(property) || !w.Count(size, 64) ||
            !w.Count(count, kMaxCount) || !w.Numbers(values, count))
            return "expected \"clusterprop <path> <cluster> <type> <name> <size> <n> <values>...\"";
        ClusterProperty made = ClusterOf(path, name).AddClusterProperty(Unescape(type), Unescape(property), size);
        if (!made.IsValid()) return "unknown cluster";
        return made.GetElements().PutArray(CDoubleArray(values)).Succeeded() ? "" : "the value count does not fit the cluster";
    }

    static std::string NewEnvelope(Words& w) {
        std::string path, deformer;
        long count = 0, weights = 0;
        std::vector<double> values;
        if (!w.Word(path) || !w.Count(count, 100000)) return "expected \"envelope <path> <n> <deformers>... <m> <weights>...\"";
        CRefArray deformers;
        // The deformers reach the host in the order of the line, and the weights follow that order
        // within each point: with two deformers, the first two weights are the first point's.
        for (long i = 0; i < count; ++i) {
            if (!w.Word(deformer) || !FindByPath(deformer).IsValid()) return "unknown deformer";
            deformers.Add(FindByPath(deformer));
        }
        // The weights are read before the envelope is added, so a line that is too short leaves
        // the mesh without one.
        if (!w.Count(weights, kMaxCount) || !w.Numbers(values, weights)) return "expected the weights";
        PolygonMesh mesh(FindByPath(path).GetActivePrimitive().GetGeometry());
        EnvelopeWeight envelope = mesh.GetClusterPropertyBuilder().AddEnvelopeWeight(deformers);
        return envelope.IsValid() && envelope.GetElements().PutArray(CDoubleArray(values)).Succeeded() ? "" : "the host refused the envelope";
    }

    static std::string NewConstraint(Words& w) {
        std::string path, preset, target, up;
        if (!w.Word(path) || !w.Word(preset) || !w.Word(target)) return "expected \"constraint <path> <preset> <constraining> [<up>]\"";
        Constraint constraint = FindByPath(path).GetKinematics().AddConstraint(Unescape(preset), CValue(CRef(FindByPath(target))));
        if (!constraint.IsValid()) return "the host refused the constraint";
        // The up-vector object is optional; when the word is missing, no reference is set.
        if (w.Word(up)) constraint.PutUpVectorReference(FindByPath(up));
        return "";
    }
};

}  // namespace

std::string BuildHostScene(const std::string& path, std::string& summary) {
    // Opened before NewScene is called, so a path that cannot be read leaves the host's scene as
    // it was.
    std::ifstream in(path);
    if (!in) return "cannot open the scene description " + path;
    Host::NewScene();
    Builder builder;
    std::error_code error;
    // This overload of absolute does not throw: on failure it gives an empty path, the folder
    // stays empty, and Texture takes file names as they are written.
    builder.folder = std::filesystem::absolute(path, error).parent_path().string();
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        // Without a '#', find answers npos and substr keeps the whole line. One inside a word cuts
        // the line as well, so a name cannot hold it unescaped.
        std::istringstream stream(line.substr(0, line.find('#')));
        std::string first;
        // Blank and comment lines are passed over but still counted, so the number in an error
        // text matches the file.
        if (!(stream >> first)) continue;
        const auto statement = builder.statements.find(first);
        Words words(stream);
        std::string error = statement == builder.statements.end() ? "unknown statement \"" + first + "\"" : statement->second(words);
        // Looked at only when the statement succeeded, so that its own message is not replaced. By
        // then the statement has already changed the scene.
        if (error.empty() && !words.AtEnd()) error = "more words than the statement takes";
        if (!error.empty()) return path + ":" + std::to_string(number) + ": " + error;
    }
    // The summary is set only when the file was read to its end; after an error the caller's text
    // is unchanged. The key total counts key lines, so two for the same frame count as two.
    const long objects = X3DObject(Application().GetActiveSceneRoot()).FindChildren().GetCount();
    summary = "scene: " + std::to_string(objects) + " objects, " + std::to_string(builder.keys) + " keys";
    return std::string();
}
