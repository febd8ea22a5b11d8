#pragma once

// The stand-in host's scene data: what a scene element carries beyond its name, class, type and
// parameters. One record serves every kind of element; each kind uses its own fields.
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/halvex/halvex_fcurve_key_data.h"
#include "platform/halvex/halvex_key_storage.h"
#include "platform/halvex/halvex_math.h"
#include "platform/halvex/halvex_object.h"
#include "platform/halvex/halvex_types.h"

namespace Halvex::detail {

using ObjectPtr = std::shared_ptr<ObjectData>;

using FCurveKeyData = Halvex::FCurveKeyData;
using FCurveKeys = std::vector<FCurveKeyData, KeyStorageAllocator<FCurveKeyData>>;

struct SceneData {
    // Parameters: limits and suggested range.
    CValue minimum, maximum, suggestedMin, suggestedMax;

    // Function curves: keys in frame order.
    FCurveKeys keys;
    int interpolation = 3;
    int extrapolation = 1;
    int kind = 20;
    int editDepth = 0;
    // Keys appended out of time order during an edit, put in order when it ends.
    bool keysUnordered = false;

    // Expressions: the definition text.
    CString definition;

    // 3D objects: the static pose (time 0) when the object has one, its active primitive, its
    // material, envelopes and, for lights, the light type code.
    bool hasStaticPose = false;
    MATH::CMatrix4 staticPose;
    ObjectPtr primitive;
    ObjectPtr material;
    std::vector<ObjectPtr> envelopes;
    int lightType = 0;

    // Primitives: their geometry. Polygon meshes: points (x, y, z each), polygon sizes and point
    // indices, one normal per polygon node (x, y, z each), clusters.
    ObjectPtr geometry;
    std::vector<double> points;
    // Chain roots: the bone added last, under which the next one goes (found without a search of
    // a chain that may hold thousands of bones).
    std::weak_ptr<ObjectData> lastBone;
    std::vector<long> polygonSizes;
    std::vector<long> polygonPoints;
    std::vector<double> nodeNormals;
    std::vector<ObjectPtr> clusters;
    // NURBS surface meshes: their surfaces. A surface: control points (x, y, z, w) with U running
    // fastest, counts, degrees, closed flags and knots per direction (0 U, 1 V).
    std::vector<ObjectPtr> surfaces;
    std::vector<double> controlPoints;
    long counts[2] = {0, 0};
    long degrees[2] = {3, 3};
    bool closed[2] = {false, false};
    std::vector<double> knots[2];

    // Clusters: element indices (points, polygons or nodes by cluster type).
    std::vector<long> elements;
    // Cluster properties: values, valueSize doubles per element.
    long valueSize = 0;
    std::vector<double> values;

    // Materials: shaders in order and the objects that use it; shaders: their image clips.
    std::vector<ObjectPtr> shaders;
    std::vector<std::weak_ptr<ObjectData>> owners;
    // Image clips: the image file and its size.
    CString fileName;
    long width = 0, height = 0;

    // Kinematics: constraints; constraints: constraining objects and up-vector reference.
    std::vector<ObjectPtr> constraints;
    std::vector<std::weak_ptr<ObjectData>> constraining;
    std::weak_ptr<ObjectData> upVectorReference;

    // Envelopes: the deformed points, deformers and weights (percent, point by point, one per
    // deformer).
    std::vector<std::weak_ptr<ObjectData>> deformers;
    std::vector<double> weights;
};

// The element's scene data, made when first asked for.
SceneData& Scene(ObjectData& object);
// Read-only view; a shared empty record when the element has none.
const SceneData& SceneOf(const ObjectData& object);

ObjectPtr MakeChild(const ObjectPtr& parent, const std::string& className, const CString& name, const CString& type);
ObjectPtr MakeParameter(const ObjectPtr& owner, const CString& name, const CValue& value);
// The definition every parameter of that name and number value shares, as MakeParameter gives it.
std::shared_ptr<Definition> SharedParameterDefinition(const CString& name, const CValue& value);
// A parameter whose definition is the one given (from SharedParameterDefinition), looked up by
// its caller once for every parameter made with it.
ObjectPtr MakeParameter(const ObjectPtr& owner, const CString& name, const CValue& value,
                        std::shared_ptr<Definition> definition);
ObjectPtr MakeProperty(const ObjectPtr& owner, const std::string& className, const CString& name, const CString& type);
ObjectPtr FindByName(const std::vector<ObjectPtr>& items, const CString& name);
// The list's entry FindByName finds, in place (null when none): for reads that make no handle.
const ObjectPtr* FindSlotByName(const std::vector<ObjectPtr>& items, const CString& name);
// The parent's first live child of that name, as FindSlotByName finds it in its child list, through
// an index kept on the parent once the list is long.
const ObjectPtr* FindChildSlot(ObjectData& parent, const CString& name);
// The reference's object when it is of one of the classes (a typed handle of another class is
// invalid, as the host's are); the live items of a list as references.
ObjectPtr Typed(const CRef& ref, std::initializer_list<std::string_view> classes);
CRefArray ToArray(const std::vector<ObjectPtr>& items);
// Removes the object from its parent's lists and marks it (and its subtree) deleted.
void DeleteObject(const ObjectPtr& object);
// Deletes the constraints of the scene's objects whose constraining objects are all deleted, as
// the host does when an interest goes with the "DeleteObj" command.
void DeleteOrphanedConstraints();
bool WildcardMatch(const CString& pattern, const CString& text);
bool Is3DClass(const std::string& className);
// A parameter's value at a time (frames; the current frame for kCurrentTime): its function
// curve's when it has keys, else its own; at the current frame, a value put since the play time
// last moved holds over the curve.
CValue AnimatedValue(const ObjectData& parameter, double time);
// The play control's parameter value of that name, as the active project's play control reads it
// (Property::GetParameterValue at the current time), with no handle made: a curve asks for the
// current frame at every read of the parameter it drives.
CValue PlayControlValue(const CString& name);
// What a handle of class "Parameter" on the object reads (Parameter::GetValue): the animated value
// of a live parameter, an empty value for anything else.
CValue ParameterValue(const ObjectData& object, double time);
// Called as a value is put on the parameter: holds it over the parameter's function curve, if
// any; a put on the play control moves the play time.
void HoldOverCurve(ObjectData& parameter);

void EnsureStandardProperties(const ObjectPtr& object);
ObjectPtr LocalState(const ObjectPtr& object);
// LocalState's object, without a handle made for it.
const ObjectData* PeekLocalState(const ObjectPtr& object);
// Makes a local kinematic state's limit parameters when they are still to be made; nothing for
// any other object.
void EnsureLimitParameters(const ObjectPtr& state);
// When the state is a local kinematic state whose limit parameters are still to be made and the
// name is one of theirs: true, with the value it will have when made.
bool UnmadeLimitValue(const ObjectPtr& state, const CString& name, CValue& value);
// The parts of a limit parameter's name ("posxminactive", "rotzmaxlimit"); false, with the parts
// unset, for any other name.
struct LimitName {
    bool position = false;
    bool minimum = false;
    bool active = false;
};
bool ReadLimitName(const std::wstring& text, LimitName& limit);
// An object's local kinematic state, the one that holds its limits.
bool IsLocalState(const ObjectData& state);
// The value a limit parameter has when made.
CValue LimitRestValue(const LimitName& limit);
// The first live limit parameter of the name among the items; made tells whether the first of
// the limit parameters is among them (the limits are made all at once).
const ObjectPtr* FindLimitSlot(const std::vector<ObjectPtr>& items, const CString& name, bool& made);
// A local kinematic state lists its standard values ("posx" .. "psclz", then "rotorder") from its
// making on, and nothing but its limits, all at once, after them: a name of that layout is looked
// for in its own slot. Found: the slot holds the first live parameter of the name. Unmade limit:
// the name is a limit's (parts in limit) and the limits are still to be made. Unknown: anything
// else, left to a search of the list (so is every name once a parameter of the state was renamed).
enum class LocalSlot { kFound, kUnmadeLimit, kUnknown };
LocalSlot FindStandardLocalSlot(const ObjectData& state, const std::wstring& name, const ObjectPtr*& slot,
                                LimitName& limit);
ObjectPtr New3DObject(const ObjectPtr& parent, const std::string& className, const CString& name, const CString& type,
                      std::vector<CString> families);
// The scene's material library (its materials are its children) and its default material.
ObjectPtr Library();
ObjectPtr DefaultMaterial();
// A shader from a preset, in a material or connected to a parameter.
ObjectPtr MakeShader(const CString& preset, const CString& name);

}  // namespace Halvex::detail
