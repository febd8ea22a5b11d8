/*
 * Samples a surface patch over a grid of control points into vertex positions and normals, and can
 * also record how much each control point weighs in each vertex. U and V each have a Direction
 * record with their settings and tables. Setters only note changes, and a vertex count of 0 means
 * it must be worked out again. Evaluate then validates, rebuilds the basis tables if settings or
 * layout changed, examines the edges if the source was set again, sums the weighted points and
 * repairs normals at collapsed edges. Source and destination arrays must be given first.
 */
#include "scene/kviz_surface_evaluator.h"

#include <cmath>

#include "scene/kviz_weighted_mapping.h"

namespace {

// Basis matrices of the five patch types: row k holds the t^3, t^2, t, 1 coefficients of the
// basis function of the window's k-th point.
struct BasisType {
    // Number of consecutive control points that shape one span, at most 4.
    int mOrder;
    // How many points the window moves from one span to the next. With order 4 and advance 3,
    // neighbouring windows share one point: 0..3, then 3..6.
    int mSpanAdvance;
    double mMatrix[16];
};

// In each type the four functions add up to 1 for any t, so moving all points by the same amount
// moves the surface by it. Types of order 3 and 2 fill the rows they do not use with zeros.
const BasisType kBasisTypes[5] = {
    {4, 3, {-1, 3, -3, 1, 3, -6, 3, 0, -3, 3, 0, 0, 1, 0, 0, 0}},
    {3, 2, {0, 1, -2, 1, 0, -2, 2, 0, 0, 1, 0, 0, 0, 0, 0, 0}},
    {4, 1, {-0.5, 1, -0.5, 0, 1.5, -2.5, 0, 1, -1.5, 2, 0.5, 0, 0.5, -0.5, 0, 0}},
    {4, 1, {-1.0 / 6, 0.5, -0.5, 1.0 / 6, 0.5, -1, 0, 2.0 / 3, -0.5, 0.5, 0.5, 1.0 / 6,
            1.0 / 6, 0, 0, 0}},
    {2, 1, {0, 0, -1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
};

// An absolute length in the units of the control points, compared with each coordinate separately;
// it does not scale with the surface.
constexpr double kDegenerateTolerance = 1e-8;

// Takes off one count at most, so the index must stay below twice the count. With 6 points, index
// 7 becomes 1.
int Fold(int index, int count) {
    return index >= count ? index - count : index;
}

void Cross(const double a[3], const double b[3], double out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// The inputs are copied first, so out may be the same vector as a or b. The fourth component of
// out is left as it was.
void Cross(const KVizVec4& a, const KVizVec4& b, KVizVec4& out) {
    const double x[3] = {a[0], a[1], a[2]};
    const double y[3] = {b[0], b[1], b[2]};
    double z[3];
    Cross(x, y, z);
    for (int k = 0; k < 3; ++k) out[k] = z[k];
}

}  // namespace

// ---- settings -----------------------------------------------------------------------------------

KVIZSurfaceEvaluator::KVIZSurfaceEvaluator() = default;

KVIZSurfaceEvaluator::~KVIZSurfaceEvaluator() = default;

// mSettingsChanged need not be raised here or for the order: both are part of LayoutKey, so
// Evaluate notices the difference itself.
void KVIZSurfaceEvaluator::SetUClosed(int closed) {
    mU.mClosed = closed;
    mU.mVertexCount = 0;
}

void KVIZSurfaceEvaluator::SetVClosed(int closed) {
    mV.mClosed = closed;
    mV.mVertexCount = 0;
}

void KVIZSurfaceEvaluator::SetUStep(int step) {
    mU.mStep = step;
    mSettingsChanged = true;
    mU.mVertexCount = 0;
}

void KVIZSurfaceEvaluator::SetVStep(int step) {
    mV.mStep = step;
    mSettingsChanged = true;
    mV.mVertexCount = 0;
}

void KVIZSurfaceEvaluator::SetUOrder(int order) {
    mU.mOrder = order;
    mU.mVertexCount = 0;
}

void KVIZSurfaceEvaluator::SetVOrder(int order) {
    mV.mOrder = order;
    mV.mVertexCount = 0;
}

void KVIZSurfaceEvaluator::SetUSpanAdvance(int advance) {
    mU.mSpanAdvance = advance;
    mSettingsChanged = true;
    mU.mVertexCount = 0;
}

void KVIZSurfaceEvaluator::SetVSpanAdvance(int advance) {
    mV.mSpanAdvance = advance;
    mSettingsChanged = true;
    mV.mVertexCount = 0;
}

// Each row a, b, c, d of a*t^3 + b*t^2 + c*t + d is stored with its derivative 3a, 2b, c; the row
// -1, 3, -3, 1 gives -3, 6, -3. Order and span advance are not touched, so a caller with its own
// matrix has to set them too.
void KVIZSurfaceEvaluator::SetBasisMatrix(Direction& direction, const double matrix[16]) {
    for (int k = 0; k < 16; ++k) direction.mBasisMatrix[k] = matrix[k];
    for (int row = 0; row < 4; ++row) {
        direction.mDerivativeCoefficients[3 * row] = 3 * matrix[4 * row];
        direction.mDerivativeCoefficients[3 * row + 1] = 2 * matrix[4 * row + 1];
        direction.mDerivativeCoefficients[3 * row + 2] = matrix[4 * row + 2];
    }
    direction.mBasisSet = true;
    // The matrix is not in LayoutKey, so without this flag Evaluate would go on using tables of
    // the old basis.
    mSettingsChanged = true;
}

void KVIZSurfaceEvaluator::SetUBasisMatrix(const double matrix[16]) {
    SetBasisMatrix(mU, matrix);
}

void KVIZSurfaceEvaluator::SetVBasisMatrix(const double matrix[16]) {
    SetBasisMatrix(mV, matrix);
}

void KVIZSurfaceEvaluator::SetBasisType(Direction& direction, int type) {
    // An unknown type changes nothing; the earlier basis stays in force.
    if (type < 0 || type > 4) return;
    const BasisType& basis = kBasisTypes[type];
    SetBasisMatrix(direction, basis.mMatrix);
    direction.mOrder = basis.mOrder;
    direction.mSpanAdvance = basis.mSpanAdvance;
    // Choosing a type resets the step, so a step of one's own must be set afterwards.
    direction.mStep = 4;
    direction.mVertexCount = 0;
    mSettingsChanged = true;
}

void KVIZSurfaceEvaluator::SetUBasisType(int type) {
    SetBasisType(mU, type);
}

void KVIZSurfaceEvaluator::SetVBasisType(int type) {
    SetBasisType(mV, type);
}

// Builds the order 4 matrix for a given tension; 1 gives exactly the matrix of type 2, its first
// row being -0.5, 1, -0.5, 0. Unlike SetBasisType, it leaves the step alone.
void KVIZSurfaceEvaluator::SetCardinalTension(Direction& direction, double x) {
    direction.mTension = x;
    const double matrix[16] = {-x / 2,     x,     -x / 2, 0, 2 - x / 2, x / 2 - 3, 0,  1,
                               x / 2 - 2, 3 - x, x / 2,  0, x / 2,     -x / 2,    0, 0};
    SetBasisMatrix(direction, matrix);
    direction.mOrder = 4;
    direction.mSpanAdvance = 1;
    direction.mVertexCount = 0;
}

void KVIZSurfaceEvaluator::SetUCardinalTension(double tension) {
    SetCardinalTension(mU, tension);
}

void KVIZSurfaceEvaluator::SetVCardinalTension(double tension) {
    SetCardinalTension(mV, tension);
}

// Only the pointer is kept. The array needs room for the U vertex count times the V vertex count,
// as does the normal array.
void KVIZSurfaceEvaluator::SetDestinationVertexArray(KVizVec4* vertices) {
    mDestinationVertices = vertices;
}

void KVIZSurfaceEvaluator::SetDestinationNormalArray(KVizVec4* normals) {
    mDestinationNormals = normals;
}

// The points lie row by row, point (u, v) at v * uCount + u, and are read through this pointer at
// evaluation, so the array must live until then. Call it again after moving points in place:
// positions follow by themselves, but the collapsed edges are examined anew only when
// mSourceChanged is raised.
int KVIZSurfaceEvaluator::SetSourceArray(KVizVec4* points, int uCount, int vCount) {
    mSource = points;
    mU.mCount = uCount;
    mV.mCount = vCount;
    mSourceChanged = true;
    mU.mVertexCount = 0;
    mV.mVertexCount = 0;
    return 0;
}

// Ignores its arguments and answers 0.
int KVIZSurfaceEvaluator::SetDataArray(int, void*) {
    return 0;
}

// ---- the gate -----------------------------------------------------------------------------------

bool KVIZSurfaceEvaluator::Refuse(const std::string& reason) {
    // Clearing both counts, even if only one direction is at fault, makes the next count query
    // validate again.
    mError = reason;
    mU.mVertexCount = 0;
    mV.mVertexCount = 0;
    return false;
}

// Checks one direction and derives its span count, which CountVertices and ComputeBasis depend on.
bool KVIZSurfaceEvaluator::LayoutDirection(Direction& d, const char* name) {
    const std::string n(name);
    if (!d.mBasisSet) return Refuse(n + " has no basis");
    if (d.mOrder < 1 || d.mOrder > 4) return Refuse(n + " order outside 1..4");
    if (d.mStep < 1 || d.mStep > kVizMaxSurfaceStep) return Refuse(n + " step out of range");
    if (d.mSpanAdvance < 1 || d.mSpanAdvance > 4) return Refuse(n + " span advance out of range");
    // At least as many points as the order also means that a closed window wraps round once at
    // most, as Fold requires, and never holds the same point twice.
    if (d.mCount < d.mOrder) return Refuse(n + " has fewer control points than its order");
    if (!d.IsClosed()) {
        // Integer division drops points that do not fill a span: with order 4 and advance 3, 7
        // points give (7 - 4) / 3 + 1 = 2 spans, and so do 8.
        d.mSpanCount = (d.mCount - d.mOrder) / d.mSpanAdvance + 1;
    } else if (d.mCount % d.mSpanAdvance != 0) {
        // Closed patches sharing end points need whole spans round the row.
        return Refuse(n + " closed with a count that is not a whole number of spans");
    } else {
        // A closed row has a window starting at every advance. 6 points with advance 3 give 2
        // spans, the second reading points 3, 4, 5 and 0.
        d.mSpanCount = d.mCount / d.mSpanAdvance;
    }
    return true;
}

// Each span gives step * advance vertices and an open direction one more for its far end. With
// step 4, advance 3 and 2 spans that is 25 open and 24 closed.
unsigned KVIZSurfaceEvaluator::CountVertices(const Direction& d) const {
    const std::int64_t samples = std::int64_t(d.mStep) * d.mSpanAdvance;
    return static_cast<unsigned>(d.mSpanCount * samples + (d.IsClosed() ? 0 : 1));
}

// Counts are stored only after all checks have passed, so a count other than 0 belongs to settings
// that were accepted.
bool KVIZSurfaceEvaluator::Validate() {
    mError.clear();
    if (!mSource) return Refuse("no control points");
    if (!LayoutDirection(mU, "U") || !LayoutDirection(mV, "V")) return false;
    if (!ValidateData()) return false;
    // Held in 64 bits so that the product of the two counts is compared with the limit before it
    // could overflow an int.
    const std::int64_t u = CountVertices(mU);
    const std::int64_t v = CountVertices(mV);
    if (u < 1 || v < 1 || u * v > kVizMaxSurfaceVertices) return Refuse("vertex grid too large");
    mU.mVertexCount = static_cast<unsigned>(u);
    mV.mVertexCount = static_cast<unsigned>(v);
    return true;
}

// Validates on demand, so counts can be asked for before Evaluate to size the destination arrays.
// The answer is 0 for refused settings, and each further call then tries again.
unsigned KVIZSurfaceEvaluator::VertexCount(Direction& direction) {
    if (direction.mVertexCount == 0) Validate();
    return direction.mVertexCount;
}

unsigned KVIZSurfaceEvaluator::GetUVertexCount() {
    return VertexCount(mU);
}

unsigned KVIZSurfaceEvaluator::GetVVertexCount() {
    return VertexCount(mV);
}

// Collects the values that shape the tables. The control points enter by their number, not their
// address or positions, so moved points reuse the tables. The knots enter by address, so editing
// them in place leaves the key the same.
std::vector<std::int64_t> KVIZSurfaceEvaluator::LayoutKey() const {
    std::vector<std::int64_t> key;
    for (const Direction* d : {&mU, &mV}) {
        key.insert(key.end(), {d->mClosed, d->mOrder, d->mStep, d->mSpanAdvance, d->mCount,
                               d->mKnotCount, reinterpret_cast<std::intptr_t>(d->mKnots)});
    }
    return key;
}

// Counts the capacity the vectors hold, not the part in use; the source and destination arrays are
// not included.
std::size_t KVIZSurfaceEvaluator::GetMemoryUsage() const {
    std::size_t bytes = sizeof(*this);
    bytes += (mUDerivatives.capacity() + mVDerivatives.capacity()) * sizeof(KVizVec4);
    bytes += (mProducts.capacity() + mUDerivativeProducts.capacity() +
              mVDerivativeProducts.capacity()) *
             sizeof(double);
    for (const Direction* d : {&mU, &mV}) {
        bytes += (d->mBasisTable.capacity() + d->mDerivativeTable.capacity()) * sizeof(double);
        bytes += (d->mWindowStart.capacity() + d->mSample.capacity() +
                  d->mSpanAdvances.capacity()) *
                 sizeof(int);
    }
    return bytes;
}

// ---- evaluation ---------------------------------------------------------------------------------

bool KVIZSurfaceEvaluator::Evaluate(KVizWeightedMapping* mapping) {
    if (!Validate()) return false;
    if (!mDestinationVertices || !mDestinationNormals) return Refuse("no destination arrays");
    std::vector<std::int64_t> key = LayoutKey();
    // The costly tables are rebuilt only here; repeated calls with moving points skip straight to
    // the summing. The order inside matters, as the products are made from both basis tables.
    if (mSettingsChanged || key != mBuiltLayout) {
        ComputeUBasis();
        ComputeVBasis();
        ComputeBasisProducts();
        ComputeWeightSums();
        const std::size_t vertices = std::size_t(mU.mVertexCount) * mV.mVertexCount;
        mUDerivatives.assign(vertices, KVizVec4());
        mVDerivatives.assign(vertices, KVizVec4());
        mSettingsChanged = false;
        mBuiltLayout = std::move(key);
    }
    // Must precede EvaluateSurface, which ends by repairing normals according to the edge flags.
    if (mSourceChanged) DetectDegenerateEdges();
    EvaluateSurface();
    // Optional; it reads the same product table, so the recorded weights match the positions just
    // written, apart from any mapping factors.
    if (mapping) BuildWeightedMapping(*mapping);
    return true;
}

// Tabulates the four basis functions and their derivatives at evenly spaced t, then lists for each
// vertex its window start and its sample. The tables have one row more than the samples of a span,
// for t = 1: step 4 and advance 3 make 12 samples and 13 rows of 4 values.
void KVIZSurfaceEvaluator::ComputeBasis(Direction& d) {
    const int samples = d.mStep * d.mSpanAdvance;
    d.mBasisTable.assign(4 * std::size_t(samples) + 4, 0.0);
    d.mDerivativeTable.assign(4 * std::size_t(samples) + 4, 0.0);
    const double* m = d.mBasisMatrix;
    const double* c = d.mDerivativeCoefficients;
    double t = 0.0;
    for (int s = 0; s <= samples; ++s) {
        for (int k = 0; k < 4; ++k) {
            d.mBasisTable[4 * s + k] = ((m[4 * k] * t + m[4 * k + 1]) * t + m[4 * k + 2]) * t +
                                       m[4 * k + 3];
            d.mDerivativeTable[4 * s + k] = (c[3 * k] * t + c[3 * k + 1]) * t + c[3 * k + 2];
        }
        t += 1.0 / samples;
    }
    // Half the spacing of the samples, 0.5 / 12 in that case. It shortens the derivatives, and so
    // the normals, without turning them.
    d.mDerivativeScale = 0.5 / samples;
    d.mWindowStart.clear();
    d.mSample.clear();
    for (int span = 0; span < d.mSpanCount; ++span) {
        // Elsewhere t = 1 is the next span's t = 0 and would repeat a vertex; only the last span
        // of an open direction has no successor. The lists thus end up as long as CountVertices
        // says.
        const bool last = span == d.mSpanCount - 1 && !d.IsClosed();
        for (int s = 0; s < samples + (last ? 1 : 0); ++s) {
            d.mWindowStart.push_back(span * d.mSpanAdvance);
            d.mSample.push_back(s);
        }
    }
}

// Multiplies U and V functions once for each pair of samples, so that evaluation needs one weight
// per control point. Each pair takes 16 entries, 4 * r + c holding V function r times U function
// c, and U samples run fastest.
void KVIZSurfaceEvaluator::ComputeBasisProducts() {
    const int uSamples = SampleCount(mU);
    const int vSamples = SampleCount(mV);
    const std::size_t length = std::size_t(uSamples) * vSamples * 16;
    mProducts.assign(length, 0.0);
    mUDerivativeProducts.assign(length, 0.0);
    mVDerivativeProducts.assign(length, 0.0);
    std::size_t at = 0;
    for (int j = 0; j < vSamples; ++j) {
        const double* v = &mV.mBasisTable[4 * std::size_t(j)];
        const double* dv = &mV.mDerivativeTable[4 * std::size_t(j)];
        for (int i = 0; i < uSamples; ++i, at += 16) {
            const double* u = &mU.mBasisTable[4 * std::size_t(i)];
            const double* du = &mU.mDerivativeTable[4 * std::size_t(i)];
            for (int r = 0; r < 4; ++r) {
                for (int c = 0; c < 4; ++c) {
                    mProducts[at + 4 * r + c] = u[c] * v[r];
                    // Each derivative carries the scale of its own direction only.
                    mUDerivativeProducts[at + 4 * r + c] = du[c] * v[r] * mU.mDerivativeScale;
                    mVDerivativeProducts[at + 4 * r + c] = u[c] * dv[r] * mV.mDerivativeScale;
                }
            }
        }
    }
}

// Rows come from V and columns from U. In a closed direction of 6 points, a window of order 4
// starting at 3 covers 3, 4, 5, 0.
void KVIZSurfaceEvaluator::WindowOf(int j, int i, int rows[4], int columns[4]) const {
    const int row = mV.mWindowStart[static_cast<std::size_t>(j)];
    const int column = mU.mWindowStart[static_cast<std::size_t>(i)];
    for (int k = 0; k < 4; ++k) {
        // Only the order's first entries are read; the gate keeps them within one fold.
        rows[k] = k < mV.mOrder ? Fold(row + k, mV.mCount) : 0;
        columns[k] = k < mU.mOrder ? Fold(column + k, mU.mCount) : 0;
    }
}

void KVIZSurfaceEvaluator::StoreVertex(std::size_t vertex, const double position[3],
                                       const double du[3], const double dv[3]) {
    double normal[3];
    // The operand order decides which side the normal points to: with du along +x and dv along +y
    // it points along -z. It is not brought to unit length.
    Cross(dv, du, normal);
    KVizVec4& out = mDestinationVertices[vertex];
    KVizVec4& n = mDestinationNormals[vertex];
    for (int k = 0; k < 3; ++k) {
        out[k] = position[k];
        n[k] = normal[k];
        // Kept because FixDegenerateNormals borrows derivatives from neighbouring vertices.
        mUDerivatives[vertex][k] = du[k];
        mVDerivatives[vertex][k] = dv[k];
    }
}

// Vertices are written row by row, vertex (j, i) at j * nU + i. The three rows of sums gather
// position, U derivative and V derivative; the fourth component of the points is not read.
void KVIZSurfaceEvaluator::EvaluateSurface() {
    const int nU = static_cast<int>(mU.mVertexCount);
    const int nV = static_cast<int>(mV.mVertexCount);
    std::size_t vertex = 0;
    int rows[4];
    int columns[4];
    for (int j = 0; j < nV; ++j) {
        for (int i = 0; i < nU; ++i, ++vertex) {
            WindowOf(j, i, rows, columns);
            const std::size_t entry = std::size_t(EntryOf(j, i)) * 16;
            double sums[3][3] = {};
            for (int r = 0; r < mV.mOrder; ++r) {
                const KVizVec4* line = mSource + std::size_t(rows[r]) * mU.mCount;
                for (int c = 0; c < mU.mOrder; ++c) {
                    const KVizVec4& p = line[columns[c]];
                    const double w[3] = {mProducts[entry + 4 * r + c],
                                         mUDerivativeProducts[entry + 4 * r + c],
                                         mVDerivativeProducts[entry + 4 * r + c]};
                    for (int t = 0; t < 3; ++t) {
                        for (int k = 0; k < 3; ++k) sums[t][k] += w[t] * p[k];
                    }
                }
            }
            StoreVertex(vertex, sums[0], sums[1], sums[2]);
        }
    }
    // Has to wait for the whole grid, since it reads derivatives of the second and the last but
    // one row and column.
    FixDegenerateNormals();
}

// Walks the grid in the order of EvaluateSurface, so vertex numbers agree with the destination
// arrays.
unsigned KVIZSurfaceEvaluator::BuildWeightedMapping(KVizWeightedMapping& mapping) {
    const int nU = static_cast<int>(mU.mVertexCount);
    const int nV = static_cast<int>(mV.mVertexCount);
    const double* factors = MappingFactors();
    int vertex = 0;
    int rows[4];
    int columns[4];
    for (int j = 0; j < nV; ++j) {
        for (int i = 0; i < nU; ++i, ++vertex) {
            WindowOf(j, i, rows, columns);
            const std::size_t entry = std::size_t(EntryOf(j, i)) * 16;
            int points[16];
            double weights[16];
            int count = 0;
            for (int r = 0; r < mV.mOrder; ++r) {
                for (int c = 0; c < mU.mOrder; ++c, ++count) {
                    // Index into the source array: row 2, column 3 with 7 points in a row is 17.
                    points[count] = rows[r] * mU.mCount + columns[c];
                    weights[count] = mProducts[entry + 4 * r + c];
                    // Factors, when there are any, are looked up by control point, not by vertex.
                    if (factors) weights[count] *= factors[points[count]];
                }
            }
            AddWindowToMapping(mapping, vertex, points, weights, count);
        }
    }
    return mU.mVertexCount;
}

void KVIZSurfaceEvaluator::AddWindowToMapping(KVizWeightedMapping& mapping, int vertex,
                                              const int* points, const double* weights,
                                              int count) {
    for (int k = 0; k < count; ++k) {
        // Points without influence are left out. At t = 0 in both directions of type 0, one weight
        // is 1 and the other 15 are 0, so the vertex gets a single entry.
        if (!(weights[k] == 0.0)) mapping.Add(points[k], vertex, weights[k]);
    }
}

// ---- degenerate edges ---------------------------------------------------------------------------

bool KVIZSurfaceEvaluator::RowCollapses(int row) const {
    const KVizVec4* line = mSource + std::size_t(row) * mU.mCount;
    // Absolute steps are added so that a row going out and back does not pass for a point: x
    // values 0, 1, 0 add up to 2, not 0.
    double sums[3] = {};
    for (int u = 0; u + 1 < mU.mCount; ++u) {
        for (int k = 0; k < 3; ++k) sums[k] += std::fabs(line[u + 1][k] - line[u][k]);
    }
    return sums[0] < kDegenerateTolerance && sums[1] < kDegenerateTolerance &&
           sums[2] < kDegenerateTolerance;
}

// The same test down a column, where neighbours lie mU.mCount entries apart.
bool KVIZSurfaceEvaluator::ColumnCollapses(int column) const {
    double sums[3] = {};
    for (int v = 0; v + 1 < mV.mCount; ++v) {
        const KVizVec4& a = mSource[std::size_t(v) * mU.mCount + column];
        const KVizVec4& b = mSource[std::size_t(v + 1) * mU.mCount + column];
        for (int k = 0; k < 3; ++k) sums[k] += std::fabs(b[k] - a[k]);
    }
    return sums[0] < kDegenerateTolerance && sums[1] < kDegenerateTolerance &&
           sums[2] < kDegenerateTolerance;
}

void KVIZSurfaceEvaluator::DetectDegenerateEdges() {
    mU.mStartDegenerate = mU.mEndDegenerate = false;
    mV.mStartDegenerate = mV.mEndDegenerate = false;
    // Cleared before the early return, so a grid too small to test is not tested again until the
    // next SetSourceArray.
    mSourceChanged = false;
    const int u = mU.mCount;
    const int v = mV.mCount;
    // A single row or column has no neighbour to compare with.
    if (!mSource || u < 2 || v < 2) return;
    // An edge counts as collapsed if its border line or the line beside it has shrunk to a point.
    // Collapsed rows concern the ends of V, collapsed columns the ends of U.
    mV.mStartDegenerate = RowCollapses(0) || RowCollapses(1);
    mV.mEndDegenerate = RowCollapses(v - 2) || RowCollapses(v - 1);
    mU.mStartDegenerate = ColumnCollapses(0) || ColumnCollapses(1);
    mU.mEndDegenerate = ColumnCollapses(u - 2) || ColumnCollapses(u - 1);
}

// Like the other three queries, runs the detection itself when the source is new, so it can be
// asked before Evaluate.
bool KVIZSurfaceEvaluator::IsUStartDegenerate() {
    if (mSourceChanged) DetectDegenerateEdges();
    return mU.mStartDegenerate;
}

bool KVIZSurfaceEvaluator::IsUEndDegenerate() {
    if (mSourceChanged) DetectDegenerateEdges();
    return mU.mEndDegenerate;
}

bool KVIZSurfaceEvaluator::IsVStartDegenerate() {
    if (mSourceChanged) DetectDegenerateEdges();
    return mV.mStartDegenerate;
}

bool KVIZSurfaceEvaluator::IsVEndDegenerate() {
    if (mSourceChanged) DetectDegenerateEdges();
    return mV.mEndDegenerate;
}

// Along a collapsed edge the derivative in the edge's own direction vanishes, and with it the
// cross product. The repair takes that derivative from the next line inwards and keeps the other
// from the edge, in the operand order of StoreVertex so that the side stays the same.
void KVIZSurfaceEvaluator::FixDegenerateNormals() {
    const int nU = static_cast<int>(mU.mVertexCount);
    const int nV = static_cast<int>(mV.mVertexCount);
    // The repairs read the neighbouring row and column.
    if (nU < 2 || nV < 2) return;
    auto at = [nU](int j, int i) { return std::size_t(j) * nU + i; };
    if (mU.mStartDegenerate) {
        // All vertices of the edge receive one normal, worked out from the first row, as they meet
        // in one place.
        for (int j = 0; j < nV; ++j) {
            Cross(mVDerivatives[at(0, 1)], mUDerivatives[at(0, 0)], mDestinationNormals[at(j, 0)]);
        }
    }
    if (mU.mEndDegenerate) {
        for (int j = 0; j < nV; ++j) {
            Cross(mVDerivatives[at(0, nU - 2)], mUDerivatives[at(0, nU - 1)],
                  mDestinationNormals[at(j, nU - 1)]);
        }
    }
    // The V edges come after the U edges, so at a corner shared by two collapsed edges the V
    // repair is the one that stays.
    if (mV.mStartDegenerate) {
        for (int i = 0; i < nU; ++i) {
            Cross(mVDerivatives[at(0, 0)], mUDerivatives[at(1, 0)], mDestinationNormals[at(0, i)]);
        }
    }
    if (mV.mEndDegenerate) {
        for (int i = 0; i < nU; ++i) {
            Cross(mVDerivatives[at(nV - 1, 0)], mUDerivatives[at(nV - 2, 0)],
                  mDestinationNormals[at(nV - 1, i)]);
        }
    }
}

// ---- factory ------------------------------------------------------------------------------------

std::unique_ptr<KVIZSurfaceEvaluator> CreateSurfaceEvaluator(int uType, int vType) {
    // Both directions start with step 4 from SetBasisType; the caller still has to supply source
    // and destination arrays before evaluating.
    auto evaluator = std::make_unique<KVIZSurfaceEvaluator>();
    evaluator->SetUBasisType(uType);
    evaluator->SetVBasisType(vType);
    return evaluator;
}
