/*
 * Evaluates a NURBS surface into a grid of positions with their U and V derivatives.
 * LayoutDirection checks one direction and counts its knot spans, and ComputeBasis tabulates the
 * basis functions and their slopes at each sample. ComputeWeightSums then adds up the weights seen
 * by each vertex, and EvaluateSurface combines the tables with the weighted points and divides by
 * those sums. Weights, knots and the scratch array are borrowed pointers, so the caller must keep
 * them alive while the evaluator uses them.
 */
#include <cmath>

#include "scene/kviz_surface_evaluator.h"

namespace {

// Knot gaps up to this size count as zero. CountKnotSpans and ComputeBasis must share the value,
// or the search for the next span could run past the last one.
constexpr double kKnotTolerance = 1e-8;

// Cox-de Boor: the order-p basis function i at x, over half-open knot intervals.
double NurbsBasis(const double* t, double x, int i, int p) {
    // Order 1 is a constant piece. The half-open test gives an inner knot to one interval, and
    // makes every function 0 at the final knot. For knots 0, 0, 1, 1 with order 2 and x = 0.25,
    // functions 0 and 1 come to 0.75 and 0.25.
    if (p < 2) return t[i] <= x && x < t[i + 1] ? 1.0 : 0.0;
    double value = 0.0;
    const double left = t[i + p - 1] - t[i];
    // A term whose knots coincide is dropped, which is the usual 0/0 = 0 convention and avoids the
    // division.
    if (left > kKnotTolerance) value += (x - t[i]) / left * NurbsBasis(t, x, i, p - 1);
    const double right = t[i + p] - t[i + 1];
    if (right > kKnotTolerance) value += (t[i + p] - x) / right * NurbsBasis(t, x, i + 1, p - 1);
    return value;
}

double NurbsBasisDerivative(const double* t, double x, int i, int p) {
    if (p < 2) return 0.0;
    double value = 0.0;
    const double left = t[i + p - 1] - t[i];
    if (left > kKnotTolerance) {
        // Product rule on each term of the recursion: the rising ramp has slope 1 / left, the
        // falling one -1 / right. For the order 2 knots 0, 0, 1, 1 the two slopes are -1 and 1.
        value += (NurbsBasisDerivative(t, x, i, p - 1) * (x - t[i]) + NurbsBasis(t, x, i, p - 1)) /
                 left;
    }
    const double right = t[i + p] - t[i + 1];
    if (right > kKnotTolerance) {
        value += (NurbsBasisDerivative(t, x, i + 1, p - 1) * (t[i + p] - x) -
                  NurbsBasis(t, x, i + 1, p - 1)) /
                 right;
    }
    return value;
}

// Knot intervals of non-zero length within the evaluated range.
int CountKnotSpans(const double* t, int knotCount, int order) {
    int spans = 0;
    // Starts at knot order - 1 and ends at knot knotCount - order, where a full set of order
    // functions exists. Knots 0, 0, 0, 0, 0.5, 1, 1, 1, 1 with order 4 give i = 3 and 4, so two
    // spans.
    for (int i = order - 1; i <= knotCount - order - 1; ++i) {
        if (t[i + 1] - t[i] > kKnotTolerance) ++spans;
    }
    return spans;
}

// Four points of order 4 need 11 knots closed and 8 open.
int LayoutKnotCount(int count, int order, bool closed) {
    return closed ? count + 2 * order - 1 : count + order;
}

}  // namespace

KVIZNURBSurfaceEvaluator::KVIZNURBSurfaceEvaluator() = default;

KVIZNURBSurfaceEvaluator::~KVIZNURBSurfaceEvaluator() = default;

int KVIZNURBSurfaceEvaluator::SetDataArray(int kind, void* data) {
    switch (kind) {
        case eWeights:
            mWeights = static_cast<const double*>(data);
            break;
        case eUKnots:
            mU.mKnots = static_cast<const double*>(data);
            mSettingsChanged = true;
            break;
        case eVKnots:
            mV.mKnots = static_cast<const double*>(data);
            mSettingsChanged = true;
            break;
        case eReserved3:
            mReserved3 = data;
            break;
        case eReserved4:
            mReserved4 = data;
            break;
        case eHomogeneousPoints:
            mHomogeneousPoints = static_cast<double*>(data);
            break;
        default:
            break;
    }
    // Done for each kind, even an unknown one. With these counts at 0 the vertex loops below do
    // nothing until the layout is made again.
    mU.mVertexCount = 0;
    mV.mVertexCount = 0;
    return 0;
}

bool KVIZNURBSurfaceEvaluator::LayoutDirection(Direction& d, const char* name) {
    const std::string n(name);
    // The basis tables and the index windows have four slots per direction, so a higher order
    // would overrun them.
    if (d.mOrder < 1 || d.mOrder > 4) return Refuse(n + " order outside 1..4");
    if (d.mStep < 1 || d.mStep > kVizMaxSurfaceStep) return Refuse(n + " step out of range");
    if (d.mCount < d.mOrder) return Refuse(n + " has fewer control points than its order");
    if (!d.mKnots) return Refuse(n + " has no knot vector");
    const int knots = LayoutKnotCount(d.mCount, d.mOrder, d.IsClosed());
    // An exact match keeps the later reads of t[k + order] inside the array.
    if (d.mKnotCount != knots) return Refuse(n + " knot vector length does not fit its layout");
    for (int k = 0; k < knots; ++k) {
        // The finite test is needed because a NaN would pass the order comparison.
        if (!std::isfinite(d.mKnots[k]) || (k > 0 && d.mKnots[k] < d.mKnots[k - 1])) {
            return Refuse(n + " knots are not finite and non-decreasing");
        }
    }
    d.mSpanCount = CountKnotSpans(d.mKnots, knots, d.mOrder);
    // Equal knots throughout, such as eight zeros, pass the checks above but leave no interval to
    // sample.
    if (d.mSpanCount < 1) return Refuse(n + " has no knot span");
    return true;
}

// Null is all that can be tested here. The caller must supply one weight per control point and
// scratch room for three doubles per control point.
bool KVIZNURBSurfaceEvaluator::ValidateData() {
    if (!mWeights) return Refuse("no weights");
    if (!mHomogeneousPoints) return Refuse("no scratch array");
    return true;
}

unsigned KVIZNURBSurfaceEvaluator::CountVertices(const Direction& d) const {
    // Each span gives mStep samples, and an open direction adds its end point, which a closed one
    // leaves out because it meets its start. Two spans at step 5 make 11 samples open and 10
    // closed.
    return static_cast<unsigned>(std::int64_t(d.mSpanCount) * d.mStep + (d.IsClosed() ? 0 : 1));
}

std::vector<std::int64_t> KVIZNURBSurfaceEvaluator::LayoutKey() const {
    std::vector<std::int64_t> key = KVIZSurfaceEvaluator::LayoutKey();
    // The weight sums depend on the weights, so their address joins the key. Values changed in
    // place leave the key as it was.
    key.push_back(reinterpret_cast<std::intptr_t>(mWeights));
    return key;
}

void KVIZNURBSurfaceEvaluator::ComputeBasis(Direction& d) {
    const double* t = d.mKnots;
    const std::size_t samples = CountVertices(d);
    d.mBasisTable.assign(4 * samples, 0.0);
    d.mDerivativeTable.assign(4 * samples, 0.0);
    d.mSpanAdvances.assign(static_cast<std::size_t>(d.mSpanCount), 0);
    d.mWindowStart.clear();
    d.mSample.clear();
    d.mDerivativeScale = 1.0;
    const int order = d.mOrder;
    int k = 0;
    int sample = 0;
    for (int s = 0; s < d.mSpanCount; ++s) {
        // Counts how many control points the window moves on entering this span: one, plus one per
        // repeated knot. With order 4 and knots 0, 0, 0, 0, 0.5, 0.5, 1, 1, 1, 1 the advances are
        // 0 and 2.
        int advance = s == 0 ? 0 : 1;
        while (t[k + order] - t[k + order - 1] <= kKnotTolerance) {
            ++advance;
            ++k;
        }
        d.mSpanAdvances[static_cast<std::size_t>(s)] = advance;
        const double x0 = t[k + order - 1];
        const double length = t[k + order] - x0;
        // The last span of an open direction takes one extra sample, the end point.
        const bool last = s == d.mSpanCount - 1 && !d.IsClosed();
        double x = x0;
        for (int m = 0; m < d.mStep + (last ? 1 : 0); ++m, ++sample) {
            // Functions past the order do not exist: they stay 0 and read no knot.
            for (int j = 0; j < order; ++j) {
                d.mBasisTable[4 * std::size_t(sample) + j] = NurbsBasis(t, x, k + j, order);
                d.mDerivativeTable[4 * std::size_t(sample) + j] =
                    NurbsBasisDerivative(t, x, k + j, order);
            }
            d.mWindowStart.push_back(k);
            d.mSample.push_back(sample);
            // The slightly enlarged divisor keeps the end sample just below the final knot, where
            // the half-open basis would be 0. At step 4 over 0..1 it lands about 2.5e-9 short of
            // 1.
            x += length / (d.mStep + 1e-8);
        }
        ++k;
    }
}

// Stores three sums per vertex: the weight function, its U slope and its V slope. They do not
// depend on the point positions, so moving points alone leaves them valid.
void KVIZNURBSurfaceEvaluator::ComputeWeightSums() {
    const int nU = static_cast<int>(mU.mVertexCount);
    const int nV = static_cast<int>(mV.mVertexCount);
    mWeightSums.assign(3 * std::size_t(nU) * nV, 0.0);
    int rows[4];
    int columns[4];
    std::size_t vertex = 0;
    for (int j = 0; j < nV; ++j) {
        for (int i = 0; i < nU; ++i, ++vertex) {
            WindowOf(j, i, rows, columns);
            // Each entry is a 4 x 4 block of products, V function by row and U function by column,
            // whatever the orders are.
            const std::size_t entry = std::size_t(EntryOf(j, i)) * 16;
            double* sums = &mWeightSums[3 * vertex];
            for (int r = 0; r < mV.mOrder; ++r) {
                for (int c = 0; c < mU.mOrder; ++c) {
                    const double w = mWeights[std::size_t(rows[r]) * mU.mCount + columns[c]];
                    sums[0] += mProducts[entry + 4 * r + c] * w;
                    sums[1] += mUDerivativeProducts[entry + 4 * r + c] * w;
                    sums[2] += mVDerivativeProducts[entry + 4 * r + c] * w;
                }
            }
        }
    }
}

// Multiplies the points by their weights up front, so that the sums in EvaluateSurface are plain
// linear combinations.
void KVIZNURBSurfaceEvaluator::FillHomogeneousPoints() {
    const std::size_t count = std::size_t(mU.mCount) * mV.mCount;
    for (std::size_t k = 0; k < count; ++k) {
        for (int c = 0; c < 3; ++c) mHomogeneousPoints[3 * k + c] = mWeights[k] * mSource[k][c];
    }
}

void KVIZNURBSurfaceEvaluator::EvaluateSurface() {
    FillHomogeneousPoints();
    const int nU = static_cast<int>(mU.mVertexCount);
    const int nV = static_cast<int>(mV.mVertexCount);
    int rows[4];
    int columns[4];
    std::size_t vertex = 0;
    for (int j = 0; j < nV; ++j) {
        for (int i = 0; i < nU; ++i, ++vertex) {
            WindowOf(j, i, rows, columns);
            const std::size_t entry = std::size_t(EntryOf(j, i)) * 16;
            double sums[3][3] = {};
            for (int r = 0; r < mV.mOrder; ++r) {
                const double* line = mHomogeneousPoints + 3 * std::size_t(rows[r]) * mU.mCount;
                for (int c = 0; c < mU.mOrder; ++c) {
                    const double* p = line + 3 * columns[c];
                    const double w[3] = {mProducts[entry + 4 * r + c],
                                         mUDerivativeProducts[entry + 4 * r + c],
                                         mVDerivativeProducts[entry + 4 * r + c]};
                    for (int t = 0; t < 3; ++t) {
                        for (int k = 0; k < 3; ++k) sums[t][k] += w[t] * p[k];
                    }
                }
            }
            const double* weight = &mWeightSums[3 * vertex];
            double position[3];
            double du[3];
            double dv[3];
            for (int k = 0; k < 3; ++k) {
                // Quotient rule, with the finished position reused. For a sum of 6, weight 2, sum
                // slope 5 and weight slope 1, the position is 3 and the derivative (5 - 3 * 1) / 2
                // = 1. The weight sum must not be 0.
                position[k] = sums[0][k] / weight[0];
                du[k] = (sums[1][k] - position[k] * weight[1]) / weight[0];
                dv[k] = (sums[2][k] - position[k] * weight[2]) / weight[0];
            }
            StoreVertex(vertex, position, du, dv);
        }
    }
    FixDegenerateNormals();
}

// The range of the orders is checked in LayoutDirection, not here. Counts, steps and arrays are
// still to be set by the caller.
std::unique_ptr<KVIZSurfaceEvaluator> CreateNURBSurfaceEvaluator(int uOrder, int vOrder) {
    auto evaluator = std::make_unique<KVIZNURBSurfaceEvaluator>();
    evaluator->SetUOrder(uOrder);
    evaluator->SetVOrder(vOrder);
    return evaluator;
}
