// NURB, NURBS surface, patch and NURBS curve fields. Every field is optional; a check that fails
// sets its fixed message on the container's status and the rest of the block is still read.
#include "formats/viz/kviz_read_surface_fields.h"

#include "core/support/kstring.h"
#include "file/kviz.h"
#include "file/kviz_field_values.h"
#include "formats/viz/kviz_read_field.h"
#include "scene/kviz_nurb.h"
#include "scene/kviz_nurbs_surface.h"
#include "scene/kviz_patch.h"

namespace vizsurface {
namespace {

const char kNurbType[] = "Type of nurb unknown (invalid data).";
const char kCurveType[] = "Type of nurbs curve unknown (invalid data).";
const char kPointCount[] = "Control point definition error (wrong number of data).";
const char kWeight[] = "Weight of control point must be greater than 0 (invalid data).";
const char kMultiplicityU[] = "Multiplicity U definition error (wrong number of data).";
const char kMultiplicityV[] = "Multiplicity V definition error (wrong number of data).";
const char kKnotsU[] = "U knot vector definition error (wrong number of data).";
const char kKnotsV[] = "V knot vector definition error (wrong number of data).";
const char kKnots[] = "Knot vector definition error (wrong number of data).";

// These two texts go to warn and leave the result true, unlike the messages above, which go to the
// status through Fail.
const char kGridNotMade[] =
    "a surface whose dimensions are negative or larger than its points was read without "
    "control points";
const char kOrderRefused[] = "a surface or curve order outside 0 to 64 was left at its default";

// At or below this a control point's weight is no weight.
constexpr double kMinWeight = 0.00001;

// Only records the error: the caller must still turn its own result false.
void Fail(KViz& viz, int code, const char* message) {
    viz.GetStatus().SetLastError(code, message);
}

using viz_read::Field;

// One word of a "Form" field with the number each kind of geometry uses for it. The numbers differ
// between the two: "Periodic" is 0 for a surface and 2 for a curve.
struct FormWord {
    const char* mWord;
    int mSurfaceType;  // NURB and NURBS surface; a NURB of version 100 or less takes Closed as 0
    int mCurveForm;
};
const FormWord kForms[] = {{"Periodic", 0, 2}, {"Closed", 1, 1}, {"Open", 2, 0}};

// Case is ignored. Null means an unknown word, which the callers report as invalid data.
const FormWord* FindForm(const char* word) {
    const KString text(word);
    for (const FormWord& form : kForms) {
        if (text.CompareNoCase(form.mWord) == 0) return &form;
    }
    return nullptr;
}

// x, y, z and w of count points from the values, four each; false when a weight is no weight.
bool FillWeightedPoints(KViz& viz, KVizVec4* points, int count, const Field& values) {
    // A bad weight does not stop the loop: every point is still stored, the bad weight included,
    // and only the result tells.
    bool ok = true;
    for (int k = 0; k < count; ++k) {
        KVizVec4& point = points[k];
        for (int c = 0; c < 4; ++c) point[c] = values.Double(4 * k + c);
        // Written as a negated test so that a NaN weight fails too.
        if (!(point[3] > kMinWeight)) {
            Fail(viz, KViz::eInvalidData, kWeight);
            ok = false;
        }
    }
    return ok;
}

// The named field's values into the vector when it holds exactly count of them; a vector not
// made yet takes nothing.
template <class T, class Get>
bool FillExactly(KViz& viz, const char* name, T* vector, int count, int code,
                 const char* message, Get get) {
    Field field(viz, name);
    // A missing field is no error, and the vector keeps what it had.
    if (!field) return true;
    // The count is checked before anything is written, so a mismatch leaves the vector untouched.
    // An empty field with a count of 0 passes even when the vector is null.
    if (count < 0 || field.Count() != count || (count > 0 && !vector)) {
        Fail(viz, code, message);
        return false;
    }
    for (int i = 0; i < count; ++i) vector[i] = get(field, i);
    return true;
}

// Sizes the grid unless its counts are negative or ask for more points than the file can fill
// (beyond a small grid that any file may state without points).
template <class Grid>
void SizeGrid(Grid& grid, const int counts[2], const int types[2], int fillable,
              const Warn& warn) {
    // Widened before multiplying: 65536 by 65536 would not fit an int. The signs are tested one by
    // one below because two negative counts give a positive product. InitControlPoints comes last
    // in the condition, so it is never asked for a refused size.
    const long long points = static_cast<long long>(counts[0]) * counts[1];
    if (counts[0] < 0 || counts[1] < 0 ||
        (points > kUnfilledGridLimit && points > fillable) ||
        !grid.InitControlPoints(counts[0], types[0], counts[1], types[1])) {
        warn(kGridNotMade);
    }
}

template <class Grid>
void ReadDisplayAndSteps(KViz& viz, Grid& grid) {
    if (Field display{viz, "SurfaceDisplay"}) {
        grid.SetSurfaceDisplay(display.Int(0));
        grid.SetStep(display.Int(1), display.Int(2));
    }
    // Read after "SurfaceDisplay", so when a block has both, these steps replace the ones given
    // there.
    if (Field step{viz, "Step"}) grid.SetStep(step.Int(0), step.Int(1));
}

// What NURBs and NURBS surfaces share: steps 2 to 7 and the knots.
template <class Surface>
bool ReadSurface(KViz& viz, Surface& surface, const char* orderField, bool closedIsClosed,
                 const Warn& warn) {
    // Unknown form words, a wrong number of points and bad weights turn this false, yet reading
    // goes on; a refused order or grid only warns.
    bool ok = true;
    {
        // The braces close this field before "Form" is opened. When it is missing, Field answers 0
        // and the order is set to 0, 0.
        Field order(viz, orderField);
        if (!surface.SetOrder(order.Int(0), order.Int(1))) warn(kOrderRefused);
    }
    int types[2] = {0, 0};
    if (Field form{viz, "Form"}) {
        // Each pass takes the next string of the field, U first and then V. An unknown word leaves
        // its type at 0 and the other one is still read.
        for (int& type : types) {
            const FormWord* word = FindForm(viz.FieldReadString());
            if (!word) {
                Fail(viz, KViz::eInvalidData, kNurbType);
                ok = false;
                continue;
            }
            // For a NURB of version 100 "Closed" gives 0 here; from version 101 it stays 1.
            type = word->mSurfaceType == 1 && !closedIsClosed ? 0 : word->mSurfaceType;
        }
    }
    ReadDisplayAndSteps(viz, surface);
    int counts[2] = {0, 0};
    // Without "Dimensions" the grid is not sized at all, and "Points" is checked against whatever
    // the surface already has.
    bool dimensions = false;
    if (Field field{viz, "Dimensions"}) {
        dimensions = true;
        counts[0] = field.Int(0);
        counts[1] = field.Int(1);
    }
    {
        Field points(viz, "Points");
        // Four values make a point, so 48 values can fill 12 points, enough for a 4 by 3 grid. The
        // field has to be open first, because its length bounds the grid; when it is missing the
        // bound is 0.
        if (dimensions) SizeGrid(surface, counts, types, points.Count() / 4, warn);
        if (points) {
            // Taken from the surface, not from the counts read, so points meant for a grid that
            // was refused fail here unless they happen to fit the one in place. The second test
            // below matters because the fill runs over GetControlPointsCount points.
            const long long expected =
                4LL * surface.GetUCount() * static_cast<long long>(surface.GetVCount());
            if (points.Count() != expected ||
                surface.GetControlPointsCount() * 4LL != expected) {
                Fail(viz, KViz::eCountError, kPointCount);
                ok = false;
            } else {
                // The fill stands left of the && so that it runs even when an earlier check
                // failed; the calls joined with ok further down are ordered the same way.
                ok = FillWeightedPoints(viz, surface.GetControlPoints(),
                                        surface.GetControlPointsCount(), points) &&
                     ok;
            }
        }
    }
    return ok;
}

// The vectors and their expected lengths come from the surface, so this must follow ReadSurface,
// which sets the order and dimensions.
template <class Surface>
bool ReadKnots(KViz& viz, Surface& surface) {
    auto get = [](const Field& field, int i) { return field.Double(i); };
    bool ok = FillExactly(viz, "KnotVectorU", surface.GetUKnotVector(), surface.GetUKnotCount(),
                          KViz::eCountError, kKnotsU, get);
    ok = FillExactly(viz, "KnotVectorV", surface.GetVKnotVector(), surface.GetVKnotCount(),
                     KViz::eCountError, kKnotsV, get) &&
         ok;
    return ok;
}

}  // namespace

bool ReadNurbFields(KViz& viz, KVizNurb& nurb, const Warn& warn) {
    // Before version 101 "Closed" was written for surfaces laid out as periodic ones.
    const int version = viz.FieldReadNamedInt("NurbVersion", 0);
    // A block without "NurbVersion" counts as version 0, so its "Closed" is read as periodic.
    bool ok = ReadSurface(viz, nurb, "NurbOrder", version > 100, warn);
    auto get = [](const Field& field, int i) { return field.Int(i); };
    // One multiplicity is expected per control point in each direction, which is why the grid has
    // to be sized first.
    ok = FillExactly(viz, "MultiplicityU", nurb.GetUMultiplicityVector(), nurb.GetUCount(),
                     KViz::eCountError, kMultiplicityU, get) &&
         ok;
    ok = FillExactly(viz, "MultiplicityV", nurb.GetVMultiplicityVector(), nurb.GetVCount(),
                     KViz::eCountError, kMultiplicityV, get) &&
         ok;
    return ReadKnots(viz, nurb) && ok;
}

// Passes true for closedIsClosed, so here "Closed" means closed whatever the version.
bool ReadNurbsSurfaceFields(KViz& viz, KVizNurbsSurface& surface, const Warn& warn) {
    viz.FieldReadNamedInt("NurbsSurfaceVersion", 0);
    bool ok = ReadSurface(viz, surface, "NurbsSurfaceOrder", true, warn);
    ok = ReadKnots(viz, surface) && ok;
    surface.SetFlipNormals(viz.FieldReadNamedInt("FlipNormals", 0) != 0);
    return ok;
}

// Takes one word from the open "PatchType" field. The index in kWords is the type returned, so the
// order of the words must not change; an unknown word gives eLinear without an error.
int ReadPatchType(KViz& viz) {
    static const char* const kWords[] = {"Bezier", "BezierQuadric", "Cardinal", "BSpline"};
    const KString word(viz.FieldReadString());
    for (int type = 0; type < 4; ++type) {
        if (word.CompareNoCase(kWords[type]) == 0) return type;
    }
    return KVizPatch::eLinear;
}

// Returns nothing and sets no error itself: a grid that cannot be made is only warned about.
void ReadPatchFields(KViz& viz, KVizPatch& patch, const Warn& warn) {
    viz.FieldReadNamedInt("PatchVersion", 100);
    int types[2] = {KVizPatch::eLinear, KVizPatch::eLinear};
    if (Field field{viz, "PatchType"}) {
        for (int& type : types) type = ReadPatchType(viz);
    }
    int counts[2] = {0, 0};
    if (Field field{viz, "Dimensions"}) {
        counts[0] = field.Int(0);
        counts[1] = field.Int(1);
    }
    ReadDisplayAndSteps(viz, patch);
    if (Field closed{viz, "Closed"}) patch.SetClosed(closed.Int(0) != 0, closed.Int(1) != 0);
    if (Field capped{viz, "UCapped"}) patch.SetUCapped(capped.Int(0) != 0, capped.Int(1) != 0);
    if (Field capped{viz, "VCapped"}) patch.SetVCapped(capped.Int(0) != 0, capped.Int(1) != 0);
    // The grid is made here rather than at "Dimensions": "Points" bounds how large it may be.
    Field points(viz, "Points");
    // Without "Dimensions" the grid is made empty, with the types read.
    SizeGrid(patch, counts, types, points.Count() / 3, warn);
    if (!points) return;
    KVizVec4* out = patch.GetControlPoints();
    // Patch points carry three values and no weight, so point 2 takes values 6, 7 and 8 and its w
    // is set to 1.
    for (int k = 0; k < patch.GetControlPointsCount(); ++k) {
        out[k] = KVizVec4(points.Double(3 * k), points.Double(3 * k + 1), points.Double(3 * k + 2),
                          1.0);
    }
}

// Stricter than the surface readers: a bad form, point count or weight ends the reading there, and
// the knots are not read.
bool ReadNurbsCurveFields(KViz& viz, KVizNurbsCurve& curve, const Warn& warn) {
    viz.FieldReadNamedInt("NurbsCurveVersion", 0);
    bool ok = true;
    if (Field order{viz, "Order"}) {
        if (!curve.SetOrder(order.Int(0))) warn(kOrderRefused);
    }
    // Stays -1 when the field is missing or its word unknown, and is passed on as such to SetForm,
    // and to InitControlPoints when points are read.
    int form = -1;
    if (Field field{viz, "Form"}) {
        const FormWord* word = FindForm(viz.FieldReadString());
        if (word) {
            form = word->mCurveForm;
        } else {
            Fail(viz, KViz::eInvalidData, kCurveType);
            ok = false;
        }
    }
    curve.SetForm(form);
    if (Field dimension{viz, "Dimension"}) curve.SetDimension(dimension.Int(0));
    if (Field rational{viz, "Rational"}) curve.SetRational(rational.Int(0) != 0);
    // Checked only now, so order, dimension and rational are set even on a curve whose form was
    // bad.
    if (!ok) return false;
    if (Field points{viz, "Points"}) {
        const int n = points.Count();
        // 12 values make 3 points; 10 are refused before the curve is asked to make room.
        if (n % 4 != 0 || !curve.InitControlPoints(n / 4, form)) {
            Fail(viz, KViz::eCountError, kPointCount);
            return false;
        }
        if (!FillWeightedPoints(viz, curve.GetControlPoints(), curve.GetControlPointsCount(),
                                points)) {
            return false;
        }
    }
    // Last, because the number of knots expected is asked of the curve once its order and points
    // are set.
    return FillExactly(viz, "KnotVector", curve.GetKnotVector(), curve.GetKnotCount(),
                       KViz::eInvalidData, kKnots,
                       [](const Field& field, int i) { return field.Double(i); });
}

}  // namespace vizsurface
