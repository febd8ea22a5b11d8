// The surface evaluators against evaluations written here: Bernstein polynomials for Bezier
// patches and de Boor's algorithm on homogeneous points for NURBS, over random control nets;
// the worked vertex counts, derivatives and normals; degenerate edges; the weighted mapping; and
// every refusal of the gate.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "scene/kviz_surface_evaluator.h"
#include "scene/kviz_weighted_mapping.h"

namespace {

using Vec4d = std::array<double, 4>;

// Takes the cross product of the first three components and sets the fourth to 0, so homogeneous
// weights left in the inputs play no part. The order matters for the signs: the tests pass the V
// derivative first and the U derivative second.
Vec4d Cross(const Vec4d& a, const Vec4d& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0], 0};
}

// Compares x, y and z only; callers put any filler in the fourth component. The tolerance is 1e-9
// absolute for wanted values up to 1 in size and relative above that, so a wanted 200 may be off
// by 2e-7.
void ExpectNear(const KVizVec4& got, const Vec4d& want, const char* what, int vertex) {
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(got[k], want[k], 1e-9 * std::max(1.0, std::fabs(want[k])))
            << what << " of vertex " << vertex << " coordinate " << k;
    }
}

// ---- de Boor ------------------------------------------------------------------------------------

// The curve of degree p at x in knot interval k (t[k] <= x < t[k + 1]).
Vec4d DeBoor(const std::vector<double>& t, int p, const std::vector<Vec4d>& points, int k, double x) {
    // Only the p + 1 points k - p to k influence interval k, so they are copied into a small
    // working array. With p = 3 and k = 4 these are points 1 to 4.
    std::vector<Vec4d> d(static_cast<std::size_t>(p) + 1);
    for (int j = 0; j <= p; ++j) d[j] = points[static_cast<std::size_t>(j + k - p)];
    for (int r = 1; r <= p; ++r) {
        // Runs downward because d[j] needs d[j - 1] from the previous round; an ascending loop
        // would read a value already overwritten in this round.
        for (int j = p; j >= r; --j) {
            // For r <= j <= p the lower index is at most k and the upper one at least k + 1, so
            // the denominator covers the interval [t[k], t[k + 1]]. It is therefore nonzero as
            // long as the caller picks an interval of positive length, even when other knots
            // repeat.
            const double alpha = (x - t[j + k - p]) / (t[j + 1 + k - r] - t[j + k - p]);
            for (int c = 0; c < 4; ++c) d[j][c] = (1 - alpha) * d[j - 1][c] + alpha * d[j][c];
        }
    }
    // After p rounds the last slot holds the curve point, still homogeneous; the division by the
    // weight is left to the caller. With p = 0 no round runs and the result is point k itself.
    return d[p];
}

// Its derivative: the curve of degree p - 1 over the difference points.
Vec4d DeBoorDerivative(const std::vector<double>& t, int p, const std::vector<Vec4d>& points, int k,
                     double x) {
    // A degree 0 curve is constant on its interval. Without this return the call below would ask
    // for degree -1.
    if (p == 0) return {0, 0, 0, 0};
    std::vector<Vec4d> q(points.size() - 1);
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        // The difference points that interval k reads are k - p to k - 1, and their denominators
        // all cover [t[k], t[k + 1]], so they are nonzero. Entries elsewhere in q could divide by
        // zero when knots repeat often enough, but the evaluation below does not read them.
        const double scale = p / (t[i + p + 1] - t[i + 1]);
        for (int c = 0; c < 4; ++c) q[i][c] = scale * (points[i + 1][c] - points[i][c]);
    }
    // Dropping the first and last knot gives the knot vector of the degree p - 1 curve. Every
    // remaining knot moves down one place, which is why the interval passed on is k - 1: inner[k -
    // 1] is t[k].
    const std::vector<double> inner(t.begin() + 1, t.end() - 1);
    return DeBoor(inner, p - 1, q, k - 1, x);
}

// One direction of a NURBS: order, count, knots, closed, step, and the samples the evaluator
// takes (knot interval and parameter of every vertex column).
struct NurbsDirection {
    int order = 4;
    int count = 4;
    bool closed = false;
    int step = 4;
    std::vector<double> knots;

    std::vector<std::pair<int, double>> Samples() const {
        std::vector<std::pair<int, double>> samples;
        const int n = static_cast<int>(knots.size());
        std::vector<int> spans;
        // The curve is defined from knot order - 1 to knot n - order, so only the intervals
        // between them count. For order 4 and knots 0 0 0 0 0.5 1 1 1 1, n is 9 and i takes 3 and
        // 4: the intervals [0, 0.5] and [0.5, 1].
        for (int i = order - 1; i <= n - order - 1; ++i) {
            // Repeated knots make intervals of no length. They yield no vertices, and de Boor
            // would divide by zero in them.
            if (knots[i + 1] - knots[i] > 1e-8) spans.push_back(i);
        }
        for (std::size_t s = 0; s < spans.size(); ++s) {
            const int i = spans[s];
            const double length = knots[i + 1] - knots[i];
            // An open direction gets one more sample to reach the far end: two spans at step 4
            // give 4 + 5 = 9 columns. A closed one leaves it out, since that sample would repeat
            // the first column.
            const bool last = s + 1 == spans.size() && !closed;
            for (int m = 0; m < step + (last ? 1 : 0); ++m) {
                // The 1e-8 keeps the sample m = step just below the upper knot, so it stays inside
                // interval i. For a span of length 1 and step 4 it lies at about 1 - 2.5e-9. The
                // expected values need the same offset as the evaluator to agree within the
                // tolerance.
                samples.emplace_back(i, knots[i] + m * (length / (step + 1e-8)));
            }
        }
        return samples;
    }
    // The control-point index of the de Boor point j: a closed row wraps.
    int Point(int j) const { return j % count; }
    // A closed row needs order - 1 further points so that the last spans have full windows. Six
    // points of order 4 become nine, and indices 6, 7 and 8 wrap to columns 0, 1 and 2 through
    // Point.
    int Points() const { return closed ? count + order - 1 : count; }
};

// A complete NURBS input together with its reference evaluation. It owns the arrays whose raw
// pointers Configure hands out, so a case must outlive the evaluator's use of them, and anything
// that reallocates a vector calls for another Configure.
struct NurbsCase {
    NurbsDirection u, v;
    std::vector<KVizVec4> points;
    std::vector<double> weights;
    std::vector<double> scratch;

    // Sizes the arrays from u.count and v.count, so both must be set first. The weights lie
    // between 0.5 and 2, which keeps the weight sum that Evaluate divides by positive.
    void Random(std::mt19937& rng) {
        std::uniform_real_distribution<double> coordinate(-1.0, 1.0);
        std::uniform_real_distribution<double> weight(0.5, 2.0);
        points.resize(static_cast<std::size_t>(u.count) * v.count);
        weights.resize(points.size());
        for (std::size_t k = 0; k < points.size(); ++k) {
            // The reference takes the weight from the separate array and ignores this 7.0, so an
            // evaluator that used the fourth component as a weight would disagree with it.
            points[k] = KVizVec4(coordinate(rng), coordinate(rng), coordinate(rng), 7.0);
            weights[k] = weight(rng);
        }
        scratch.assign(3 * points.size(), 0.0);
    }

    // Hands over everything but the orders, which come from the creating call, and the
    // destinations, which the tests set themselves. It also writes both steps, so a test that
    // wants another step must set it after this call.
    void Configure(KVIZSurfaceEvaluator& evaluator) {
        evaluator.SetUClosed(u.closed ? 1 : 0);
        evaluator.SetVClosed(v.closed ? 1 : 0);
        evaluator.SetUStep(u.step);
        evaluator.SetVStep(v.step);
        evaluator.SetSourceArray(points.data(), u.count, v.count);
        evaluator.SetDataArray(KVIZNURBSurfaceEvaluator::eUKnots, u.knots.data());
        evaluator.SetDataArray(KVIZNURBSurfaceEvaluator::eVKnots, v.knots.data());
        evaluator.SetDataArray(KVIZNURBSurfaceEvaluator::eWeights, weights.data());
        evaluator.SetDataArray(KVIZNURBSurfaceEvaluator::eHomogeneousPoints, scratch.data());
        // The knot arrays travel as bare pointers, so their lengths have to be given separately.
        // They must match the point count, the order and the closed flag; the gate test refuses
        // mismatches.
        evaluator.SetUKnotCount(static_cast<int>(u.knots.size()));
        evaluator.SetVKnotCount(static_cast<int>(v.knots.size()));
    }

    // Fetches a control point in homogeneous form, the coordinates multiplied by the weight and
    // the weight itself in the fourth place. Points are stored row by row with U running fastest,
    // and both indices wrap for closed directions.
    Vec4d Homogeneous(int row, int column) const {
        const std::size_t k = std::size_t(v.Point(row)) * u.count + u.Point(column);
        const double w = weights[k];
        return {w * points[k][0], w * points[k][1], w * points[k][2], w};
    }

    // Position, U derivative and V derivative at the sample pair.
    std::array<Vec4d, 3> Evaluate(const std::pair<int, double>& su,
                                const std::pair<int, double>& sv) const {
        std::vector<Vec4d> rows, rowDerivatives;
        // Tensor product in two passes: each control row is reduced to one point and one U
        // derivative at the U parameter, and the resulting columns are then evaluated in V.
        // Wrapped rows are included through v.Points().
        for (int r = 0; r < v.Points(); ++r) {
            std::vector<Vec4d> line;
            for (int c = 0; c < u.Points(); ++c) line.push_back(Homogeneous(r, c));
            rows.push_back(DeBoor(u.knots, u.order - 1, line, su.first, su.second));
            rowDerivatives.push_back(
                DeBoorDerivative(u.knots, u.order - 1, line, su.first, su.second));
        }
        const Vec4d a = DeBoor(v.knots, v.order - 1, rows, sv.first, sv.second);
        const Vec4d au = DeBoor(v.knots, v.order - 1, rowDerivatives, sv.first, sv.second);
        const Vec4d av = DeBoorDerivative(v.knots, v.order - 1, rows, sv.first, sv.second);
        std::array<Vec4d, 3> out{};
        // Projects back from homogeneous space. With S = A / w, the quotient rule gives S' = (A' -
        // S w') / w, so the position in out[0] must be computed before the two derivatives that
        // use it. The derivatives are with respect to the knot parameter, with no scaling by the
        // step.
        for (int c = 0; c < 3; ++c) {
            out[0][c] = a[c] / a[3];
            out[1][c] = (au[c] - out[0][c] * au[3]) / a[3];
            out[2][c] = (av[c] - out[0][c] * av[3]) / a[3];
        }
        return out;
    }
};

// Builds a clamped vector of count + order knots: order zeros, count - order random interior
// knots, order ones. Five points of order 4 get nine knots with one in the interior. Requires
// count >= order, because the difference is cast to an unsigned size.
std::vector<double> OpenKnots(int count, int order, std::mt19937& rng) {
    std::uniform_real_distribution<double> interior(0.0, 1.0);
    std::vector<double> inner(static_cast<std::size_t>(count - order));
    for (double& x : inner) x = interior(rng);
    // Knots must not decrease, and the gate refuses a vector that does; the random draws arrive in
    // no order.
    std::sort(inner.begin(), inner.end());
    std::vector<double> knots(static_cast<std::size_t>(order), 0.0);
    knots.insert(knots.end(), inner.begin(), inner.end());
    knots.insert(knots.end(), static_cast<std::size_t>(order), 1.0);
    return knots;
}

// Builds count + 2 * order - 1 evenly spaced knots, which gives a closed direction exactly one
// span per control point. Six points of order 4 get 13 knots, and Samples walks intervals 3 to 8.
// Even spacing gives each span the same basis shape, so the curve joins up over the wrapped
// points.
std::vector<double> PeriodicKnots(int count, int order) {
    std::vector<double> knots;
    for (int i = 0; i < count + 2 * order - 1; ++i) knots.push_back(i * 0.5);
    return knots;
}

// Evaluates the case and compares every vertex with de Boor.
void CheckAgainstDeBoor(NurbsCase& c) {
    auto evaluator = CreateNURBSurfaceEvaluator(c.u.order, c.v.order);
    c.Configure(*evaluator);
    const auto us = c.u.Samples();
    const auto vs = c.v.Samples();
    // The buffers below are sized from the reference samples, so the counts have to agree before
    // the evaluator writes into them. A failed ASSERT leaves only this helper; the calling test
    // goes on with its next case.
    ASSERT_EQ(evaluator->GetUVertexCount(), us.size()) << evaluator->GetLastError();
    ASSERT_EQ(evaluator->GetVVertexCount(), vs.size());
    std::vector<KVizVec4> positions(us.size() * vs.size()), normals(positions.size());
    evaluator->SetDestinationVertexArray(positions.data());
    evaluator->SetDestinationNormalArray(normals.data());
    ASSERT_TRUE(evaluator->Evaluate(nullptr)) << evaluator->GetLastError();
    for (std::size_t j = 0; j < vs.size(); ++j) {
        for (std::size_t i = 0; i < us.size(); ++i) {
            // Vertices are stored row by row with U running fastest, like the control points.
            const std::size_t vertex = j * us.size() + i;
            const auto want = c.Evaluate(us[i], vs[j]);
            ExpectNear(positions[vertex], want[0], "position", static_cast<int>(vertex));
            // The expected normal is dV x dU and is not normalized, so this checks the length of
            // both derivatives as well as the direction.
            ExpectNear(normals[vertex], Cross(want[2], want[1]), "normal",
                       static_cast<int>(vertex));
        }
    }
}

TEST(KVizNurbsEvaluatorTest, RandomOpenSurfacesMatchDeBoor) {
    std::mt19937 rng(2203);
    // Order 1 is included: such a direction is piecewise constant, its derivative is zero, and the
    // expected normals vanish. An extra of 0 gives the smallest legal net, with a single span.
    std::uniform_int_distribution<int> order(1, 4), extra(0, 5), step(1, 5);
    for (int trial = 0; trial < 40; ++trial) {
        NurbsCase c;
        for (NurbsDirection* d : {&c.u, &c.v}) {
            d->order = order(rng);
            d->count = d->order + extra(rng);
            d->step = step(rng);
            // The knots depend on the order and count chosen just above, and Random further down
            // depends on both counts, so this sequence has to stay.
            d->knots = OpenKnots(d->count, d->order, rng);
        }
        c.Random(rng);
        SCOPED_TRACE(testing::Message() << "trial " << trial << " orders " << c.u.order << ","
                                        << c.v.order << " counts " << c.u.count << ","
                                        << c.v.count);
        CheckAgainstDeBoor(c);
    }
}

TEST(KVizNurbsEvaluatorTest, RandomClosedSurfacesMatchDeBoor) {
    std::mt19937 rng(2222);
    std::uniform_int_distribution<int> order(2, 4), extra(0, 4), step(1, 4);
    for (int trial = 0; trial < 20; ++trial) {
        NurbsCase c;
        c.u.closed = true;
        // U is closed in every trial and V in every second one, so fully closed surfaces and tubes
        // with an open V are both covered.
        c.v.closed = trial % 2 == 0;
        for (NurbsDirection* d : {&c.u, &c.v}) {
            d->order = order(rng);
            d->count = d->order + extra(rng);
            d->step = step(rng);
            d->knots = d->closed ? PeriodicKnots(d->count, d->order)
                                 : OpenKnots(d->count, d->order, rng);
        }
        c.Random(rng);
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        CheckAgainstDeBoor(c);
    }
}

// ---- Bernstein ----------------------------------------------------------------------------------

double Bernstein(int k, double t) {
    const double s = 1 - t;
    // The four cubic weights for k = 0 to 3. They sum to 1; at t = 0 only the first is nonzero and
    // at t = 1 only the last, so a patch passes through its corner points.
    const double values[4] = {s * s * s, 3 * t * s * s, 3 * t * t * s, t * t * t};
    return values[k];
}

double BernsteinDerivative(int k, double t) {
    const double s = 1 - t;
    // Derivatives with respect to t of the four weights in Bernstein. They sum to 0; at t = 0 they
    // are -3, 3, 0, 0.
    const double values[4] = {-3 * s * s, 3 * s * s - 6 * t * s, 6 * t * s - 3 * t * t,
                              3 * t * t};
    return values[k];
}

TEST(KVizPatchEvaluatorTest, RandomBezierGridsMatchBernstein) {
    std::mt19937 rng(2221);
    std::uniform_int_distribution<int> patches(1, 4), step(1, 5);
    std::uniform_real_distribution<double> coordinate(-1.0, 1.0);
    for (int trial = 0; trial < 20; ++trial) {
        const int pu = patches(rng), pv = patches(rng);
        // Neighbouring cubic patches share a column, so each patch after the first adds three: two
        // patches need seven columns.
        const int uCount = 3 * pu + 1, vCount = 3 * pv + 1;
        const int su = step(rng), sv = step(rng);
        std::vector<KVizVec4> points(static_cast<std::size_t>(uCount) * vCount);
        for (KVizVec4& p : points) p = KVizVec4(coordinate(rng), coordinate(rng), coordinate(rng), 1);
        auto evaluator = CreateSurfaceEvaluator(0, 0);
        evaluator->SetUStep(su);
        evaluator->SetVStep(sv);
        evaluator->SetSourceArray(points.data(), uCount, vCount);
        // A Bezier span advances by three columns and is cut into three times the step. Two
        // patches at step 4 give 2 * 12 + 1 = 25 vertices.
        const int aU = 3 * su, aV = 3 * sv;
        const int nU = pu * aU + 1, nV = pv * aV + 1;
        ASSERT_EQ(evaluator->GetUVertexCount(), unsigned(nU));
        ASSERT_EQ(evaluator->GetVVertexCount(), unsigned(nV));
        std::vector<KVizVec4> positions(std::size_t(nU) * nV), normals(positions.size());
        evaluator->SetDestinationVertexArray(positions.data());
        evaluator->SetDestinationNormalArray(normals.data());
        ASSERT_TRUE(evaluator->Evaluate(nullptr)) << evaluator->GetLastError();
        for (int j = 0; j < nV; ++j) {
            // The last vertex would fall into a patch that does not exist, so it is assigned to
            // the last one at parameter 1. With two patches and aV = 6, j = 12 gives 12 / 6 = 2,
            // clamped to 1, and tv = (12 - 6) / 6 = 1.
            const int spanV = std::min(j / aV, pv - 1);
            const double tv = double(j - spanV * aV) / aV;
            for (int i = 0; i < nU; ++i) {
                const int spanU = std::min(i / aU, pu - 1);
                const double tu = double(i - spanU * aU) / aU;
                Vec4d p{}, du{}, dv{};
                for (int r = 0; r < 4; ++r) {
                    for (int c = 0; c < 4; ++c) {
                        const KVizVec4& q = points[std::size_t(3 * spanV + r) * uCount + 3 * spanU + c];
                        for (int k = 0; k < 3; ++k) {
                            p[k] += Bernstein(c, tu) * Bernstein(r, tv) * q[k];
                            // The evaluator's polynomial derivatives carry a factor of half a
                            // vertex step, 0.5 / aU, so the reference applies it too. The NURBS
                            // reference has no such factor.
                            du[k] += BernsteinDerivative(c, tu) * Bernstein(r, tv) * q[k] * 0.5 / aU;
                            dv[k] += Bernstein(c, tu) * BernsteinDerivative(r, tv) * q[k] * 0.5 / aV;
                        }
                    }
                }
                const int vertex = j * nU + i;
                ExpectNear(positions[vertex], p, "position", vertex);
                ExpectNear(normals[vertex], Cross(dv, du), "normal", vertex);
            }
        }
    }
}

// ---- worked values of the polynomial evaluator --------------------------------------------------

// A grid of points (c, r, 0) plus whatever the caller changes, with its evaluator's output.
struct Grid {
    int uCount, vCount;
    std::vector<KVizVec4> points, positions, normals;
    // Stores the points row by row with U running fastest, which is the layout SetSourceArray is
    // given in Run.
    Grid(int u, int v) : uCount(u), vCount(v) {
        for (int r = 0; r < v; ++r) {
            for (int c = 0; c < u; ++c) points.emplace_back(c, r, 0.0, 1.0);
        }
    }
    // The source has to be set before the vertex counts are asked for, because they depend on it,
    // and the buffers must have their size before their pointers are handed over. Each Run
    // replaces the former output, so a test that compares two runs must copy the first.
    bool Run(KVIZSurfaceEvaluator& evaluator, KVizWeightedMapping* mapping = nullptr) {
        evaluator.SetSourceArray(points.data(), uCount, vCount);
        const std::size_t n = std::size_t(evaluator.GetUVertexCount()) * evaluator.GetVVertexCount();
        // The fourth components are filled with markers, -3 for positions and -4 for normals, so a
        // test can tell whether the evaluator touched them.
        positions.assign(n, KVizVec4(0, 0, 0, -3.0));
        normals.assign(n, KVizVec4(0, 0, 0, -4.0));
        evaluator.SetDestinationVertexArray(positions.data());
        evaluator.SetDestinationNormalArray(normals.data());
        return evaluator.Evaluate(mapping);
    }
    // The control-point columns the vertex's relations reach.
    std::set<int> Columns(const KVizWeightedMapping& mapping, int vertex, double floor = 0) const {
        std::set<int> columns;
        for (int k = 0; k < mapping.GetRelationCount(1, vertex); ++k) {
            const auto& relation = mapping.GetRelation(1, vertex, k);
            // The comparison is strict, so with the default floor a relation of weight exactly 0
            // is left out. The control-point index is row * uCount + column, so the remainder is
            // the column: index 11 in a grid six wide is column 5.
            if (std::fabs(relation.mWeight) > floor) columns.insert(relation.mIndex % uCount);
        }
        return columns;
    }
};

// An open direction has spans * cuts + 1 vertices and a closed one spans * cuts. Cuts are the
// step, times 3 for the cubic Bezier and times 2 for the quadric one. The quadric row has 2 spans
// * 4 cuts + 1 = 9; the closed Bezier row has 2 * 6 = 12.
TEST(KVizPatchEvaluatorTest, VertexCountsOfEachBasis) {
    struct Row {
        const char* what;
        int type, count, step;
        bool closed;
        unsigned vertices;
    } const rows[] = {
        {"B-spline 4 points", 3, 4, 4, false, 5},
        {"Bezier 7 points", 0, 7, 4, false, 25},
        {"Bezier 8 points: still two spans", 0, 8, 4, false, 25},
        {"closed B-spline 6 points", 3, 6, 4, true, 24},
        {"linear 3 points", 4, 3, 4, false, 9},
        {"quadric Bezier 5 points step 2", 1, 5, 2, false, 9},
        {"cardinal 5 points", 2, 5, 3, false, 7},
        {"closed Bezier 6 points: two folded spans", 0, 6, 2, true, 12},
        {"closed quadric Bezier 4 points", 1, 4, 1, true, 4},
    };
    for (const Row& row : rows) {
        auto evaluator = CreateSurfaceEvaluator(row.type, 3);
        evaluator->SetUStep(row.step);
        evaluator->SetUClosed(row.closed ? 1 : 0);
        Grid grid(row.count, 4);
        ASSERT_TRUE(grid.Run(*evaluator)) << row.what << ": " << evaluator->GetLastError();
        EXPECT_EQ(evaluator->GetUVertexCount(), row.vertices) << row.what;
        // V keeps the B-spline basis, four rows and the default step 4 in all rows of the table:
        // one span, 4 + 1 vertices. A U setting that leaked into V would show here.
        EXPECT_EQ(evaluator->GetVVertexCount(), 5u) << row.what;
    }
}

TEST(KVizPatchEvaluatorTest, BSplineStartBlendsThreeRowsAndColumns) {
    auto evaluator = CreateSurfaceEvaluator(3, 3);
    Grid grid(4, 4);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> coordinate(-1.0, 1.0);
    for (KVizVec4& p : grid.points) p = KVizVec4(coordinate(rng), coordinate(rng), coordinate(rng), 1);
    KVizWeightedMapping mapping(16, 25);
    ASSERT_TRUE(grid.Run(*evaluator, &mapping));
    // The cubic B-spline weights at the start of a span. The fourth weight is 0 there, so the last
    // row and column of the window do not contribute.
    const double w[3] = {1.0 / 6, 4.0 / 6, 1.0 / 6};
    Vec4d want{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            for (int k = 0; k < 3; ++k) want[k] += w[r] * w[c] * grid.points[4 * r + c][k];
            EXPECT_NEAR(mapping.GetRelation(1, 0, mapping.GetRelationIndex(1, 0, 4 * r + c)).mWeight,
                        w[r] * w[c], 1e-15);
        }
    }
    ExpectNear(grid.positions[0], want, "position", 0);
    // Nine relations and not sixteen: control points of weight 0 are not recorded in the mapping.
    EXPECT_EQ(mapping.GetRelationCount(1, 0), 9);
}

TEST(KVizPatchEvaluatorTest, BezierEndsDependOnTheEndColumnsOnly) {
    for (int count : {7, 8}) {
        auto evaluator = CreateSurfaceEvaluator(0, 3);
        Grid grid(count, 4);
        KVizWeightedMapping mapping(count * 4, 25 * 5);
        ASSERT_TRUE(grid.Run(*evaluator, &mapping));
        EXPECT_EQ(grid.Columns(mapping, 0), std::set<int>{0});
        // Vertex 24 ends the first vertex row. The floor of 1e-12 ignores rounding residue from
        // the basis at the end of the span, whereas vertex 0 is checked with no floor at all.
        EXPECT_EQ(grid.Columns(mapping, 24, 1e-12), std::set<int>{6});
        // The eighth column is past the last complete span.
        for (int vertex = 0; vertex < 125; ++vertex) {
            EXPECT_EQ(grid.Columns(mapping, vertex).count(7), 0u) << vertex;
        }
    }
}

TEST(KVizPatchEvaluatorTest, ClosedWindowsWrapToTheRowStart) {
    auto evaluator = CreateSurfaceEvaluator(3, 3);
    evaluator->SetUClosed(1);
    Grid grid(6, 4);
    KVizWeightedMapping mapping(24, 24 * 5);
    ASSERT_TRUE(grid.Run(*evaluator, &mapping));
    // Vertex column 20 starts the last span: window columns 5, 0, 1 (2 has weight 0 there).
    EXPECT_EQ(grid.Columns(mapping, 20), (std::set<int>{5, 0, 1}));
    // Two of four steps into the same span the parameter is 0.5, where all four cubic weights are
    // nonzero, so the full wrapped window shows up.
    EXPECT_EQ(grid.Columns(mapping, 22), (std::set<int>{5, 0, 1, 2}));
}

TEST(KVizPatchEvaluatorTest, LinearVerticesLieOnTheSegments) {
    auto evaluator = CreateSurfaceEvaluator(4, 4);
    Grid grid(3, 2);
    // The first row now runs (0, 0, 0), (2, 0, 1), (2, 0, 0). With four steps per segment,
    // vertices 2 and 6 are the midpoints, (1, 0, 0.5) and (2, 0, 0.5), and vertex 8 is the last
    // point.
    grid.points[1] = KVizVec4(2, 0, 1, 1);
    ASSERT_TRUE(grid.Run(*evaluator));
    ASSERT_EQ(evaluator->GetUVertexCount(), 9u);
    ExpectNear(grid.positions[2], {1, 0, 0.5, 0}, "position", 2);
    ExpectNear(grid.positions[6], {2, 0, 0.5, 0}, "position", 6);
    ExpectNear(grid.positions[8], {2, 0, 0, 0}, "position", 8);
}

TEST(KVizPatchEvaluatorTest, PlaneDerivativesAndNormals) {
    auto evaluator = CreateSurfaceEvaluator(0, 0);
    Grid grid(4, 4);
    ASSERT_TRUE(grid.Run(*evaluator));
    for (std::size_t vertex = 0; vertex < grid.normals.size(); ++vertex) {
        // Across the patch x runs from 0 to 3, so its derivative is 3, scaled by 0.5 / 12 to
        // 0.125; y behaves the same in V. The cross product (0, 0.125, 0) x (0.125, 0, 0) has z =
        // -0.015625 at every vertex.
        ExpectNear(grid.normals[vertex], {0, 0, -0.015625, 0}, "normal", int(vertex));
        // The fourth component is never written.
        EXPECT_EQ(grid.positions[vertex][3], -3.0);
        EXPECT_EQ(grid.normals[vertex][3], -4.0);
    }
}

TEST(KVizPatchEvaluatorTest, BasisTypesAndTension) {
    auto evaluator = CreateSurfaceEvaluator(3, 3);
    Grid grid(4, 4);
    evaluator->SetUStep(10);
    evaluator->SetSourceArray(grid.points.data(), 4, 4);
    EXPECT_EQ(evaluator->GetUVertexCount(), 11u);
    EXPECT_EQ(evaluator->GetUVertexCount(), 11u);
    // An unknown type is ignored when set on an existing evaluator: the count stays at one span *
    // 10 + 1.
    evaluator->SetUBasisType(7);
    EXPECT_EQ(evaluator->GetUVertexCount(), 11u);
    // Setting a valid type, even the one already in use, puts the step back to 4, hence 4 + 1
    // vertices. A custom step must therefore be set after the basis type.
    evaluator->SetUBasisType(3);
    EXPECT_EQ(evaluator->GetUVertexCount(), 5u);

    // Tension 1 is the cardinal basis.
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> coordinate(-1.0, 1.0);
    for (KVizVec4& p : grid.points) p = KVizVec4(coordinate(rng), coordinate(rng), coordinate(rng), 1);
    auto cardinal = CreateSurfaceEvaluator(2, 2);
    auto tension = CreateSurfaceEvaluator(3, 3);
    tension->SetUCardinalTension(1.0);
    tension->SetVCardinalTension(1.0);
    ASSERT_TRUE(grid.Run(*cardinal));
    // Has to be a copy, because the next Run overwrites grid.positions.
    const std::vector<KVizVec4> expected = grid.positions;
    ASSERT_TRUE(grid.Run(*tension));
    for (std::size_t k = 0; k < expected.size(); ++k) {
        ExpectNear(grid.positions[k], {expected[k][0], expected[k][1], expected[k][2], 0},
                   "position", int(k));
    }
}

// ---- worked values of the NURBS evaluator -------------------------------------------------------

NurbsCase Strip(int count, std::vector<double> knots) {
    NurbsCase c;
    c.u.count = count;
    c.u.knots = std::move(knots);
    // V is linear with a single span and step 1, so there are just two vertex rows, lying on the
    // two control rows up to the end offset. U keeps the default order 4 and step 4, which leaves
    // its spans as the thing under test.
    c.v.order = 2;
    c.v.count = 2;
    c.v.step = 1;
    c.v.knots = {0, 0, 1, 1};
    std::mt19937 rng(count);
    c.Random(rng);
    return c;
}

TEST(KVizNurbsEvaluatorTest, SpansWindowsAndCounts) {
    struct Row {
        const char* what;
        int count;
        std::vector<double> knots;
        bool closed;
        unsigned vertices;
        int probe;  // a vertex column at a span start
        std::set<int> columns;
    } const rows[] = {
        {"one span", 4, {0, 0, 0, 0, 1, 1, 1, 1}, false, 5, 0, {0}},
        {"two spans", 5, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}, false, 9, 4, {1, 2, 3}},
        {"double knot skipped", 6, {0, 0, 0, 0, 0.5, 0.5, 1, 1, 1, 1}, false, 9, 4, {2, 3}},
        {"closed wraps", 6, PeriodicKnots(6, 4), true, 24, 20, {5, 0, 1}},
    };
    for (const Row& row : rows) {
        NurbsCase c = Strip(row.count, row.knots);
        c.u.closed = row.closed;
        auto evaluator = CreateNURBSurfaceEvaluator(4, 2);
        c.Configure(*evaluator);
        ASSERT_EQ(evaluator->GetUVertexCount(), row.vertices) << row.what;
        const unsigned nU = row.vertices;
        std::vector<KVizVec4> positions(nU * 2), normals(nU * 2);
        evaluator->SetDestinationVertexArray(positions.data());
        evaluator->SetDestinationNormalArray(normals.data());
        KVizWeightedMapping mapping(row.count * 2, int(nU) * 2);
        ASSERT_TRUE(evaluator->Evaluate(&mapping)) << row.what;
        std::set<int> columns;
        // The probe is a column of the first vertex row. At the start of a span the last window
        // point has weight 0, so the two-span case shows columns 1 to 3 of its window 1 to 4. A
        // double knot there removes one more, which leaves 2 and 3.
        for (int k = 0; k < mapping.GetRelationCount(1, row.probe); ++k) {
            const auto& relation = mapping.GetRelation(1, row.probe, k);
            if (relation.mWeight > 1e-12) columns.insert(relation.mIndex % row.count);
        }
        EXPECT_EQ(columns, row.columns) << row.what;
        CheckAgainstDeBoor(c);
    }
}

TEST(KVizNurbsEvaluatorTest, LastVertexFallsJustShortOfTheEnd) {
    NurbsCase c = Strip(4, {0, 0, 0, 0, 1, 1, 1, 1});
    auto evaluator = CreateNURBSurfaceEvaluator(4, 2);
    c.Configure(*evaluator);
    std::vector<KVizVec4> positions(10), normals(10);
    evaluator->SetDestinationVertexArray(positions.data());
    evaluator->SetDestinationNormalArray(normals.data());
    ASSERT_TRUE(evaluator->Evaluate(nullptr));
    // Vertex 4 ends the first vertex row, where V is at its start, so its limit is control point
    // 3. The parameter stops about 2.5e-9 short of 1; the end slope is 3 * (P3 - P2) times a
    // weight ratio of at most 4, so the gap stays below 3e-8 times the distance, within the bound.
    const double gap = std::fabs(positions[4][0] - c.points[3][0]);
    EXPECT_GT(gap, 0.0);
    EXPECT_LT(gap, 1e-7 * (1 + std::fabs(c.points[3][0] - c.points[2][0])));
}

TEST(KVizNurbsEvaluatorTest, EqualWeightsGiveThePlainBSplineAndMappingKeepsWeights) {
    NurbsCase c = Strip(5, {0, 0, 0, 0, 0.5, 1, 1, 1, 1});
    std::fill(c.weights.begin(), c.weights.end(), 1.0);
    auto plain = CreateNURBSurfaceEvaluator(4, 2);
    c.Configure(*plain);
    std::vector<KVizVec4> expected(18), positions(18), normals(18);
    plain->SetDestinationVertexArray(expected.data());
    plain->SetDestinationNormalArray(normals.data());
    ASSERT_TRUE(plain->Evaluate(nullptr));
    KVizWeightedMapping unit(10, 18);
    // A second evaluation of the same evaluator, this time recording the basis products with all
    // weights 1 as the baseline for the scaled mapping.
    ASSERT_TRUE(plain->Evaluate(&unit));

    // Changes the weight array in place, and plain was given a pointer to that array, so both of
    // its evaluations have to be finished before this line.
    std::fill(c.weights.begin(), c.weights.end(), 2.5);
    auto scaled = CreateNURBSurfaceEvaluator(4, 2);
    c.Configure(*scaled);
    scaled->SetDestinationVertexArray(positions.data());
    scaled->SetDestinationNormalArray(normals.data());
    KVizWeightedMapping mapping(10, 18);
    ASSERT_TRUE(scaled->Evaluate(&mapping));
    for (int vertex = 0; vertex < 18; ++vertex) {
        // A weight common to all points cancels in the projection, so the positions must not move.
        ExpectNear(positions[vertex], {expected[vertex][0], expected[vertex][1], expected[vertex][2], 0},
                   "position", vertex);
        ASSERT_EQ(mapping.GetRelationCount(1, vertex), unit.GetRelationCount(1, vertex));
        for (int k = 0; k < mapping.GetRelationCount(1, vertex); ++k) {
            // Basis products times the weight, not divided by the weight sum.
            EXPECT_NEAR(mapping.GetRelation(1, vertex, k).mWeight,
                        2.5 * unit.GetRelation(1, vertex, k).mWeight, 1e-14);
        }
    }
    // An array selector the evaluator does not know is refused with a return value of 0.
    EXPECT_EQ(scaled->SetDataArray(6, positions.data()), 0);
}

// ---- degenerate edges ---------------------------------------------------------------------------

// Exposes the derivatives to check the repaired normals.
class Probe : public KVIZSurfaceEvaluator {
public:
    Probe() {
        SetUBasisType(3);
        SetVBasisType(3);
    }
    // Row j, column i of the stored derivatives, laid out like the vertices. They hold values only
    // once the probe has been run.
    const KVizVec4& DU(int j, int i) { return mUDerivatives[std::size_t(j) * GetUVertexCount() + i]; }
    const KVizVec4& DV(int j, int i) { return mVDerivatives[std::size_t(j) * GetUVertexCount() + i]; }
};

Vec4d CrossOf(const KVizVec4& a, const KVizVec4& b) {
    return Cross({a[0], a[1], a[2], 0}, {b[0], b[1], b[2], 0});
}

TEST(KVizSurfaceEvaluatorTest, PoleRowRepairsTheFirstRowOfNormals) {
    for (int collapsed : {0, 1}) {
        Probe probe;
        Grid grid(5, 5);
        // Collapses either the first or the second control row to one point; both cases are
        // expected to count as a degenerate V start.
        for (int c = 0; c < 5; ++c) grid.points[std::size_t(5 * collapsed + c)] = KVizVec4(2, 3, 4, 1);
        ASSERT_TRUE(grid.Run(probe));
        EXPECT_TRUE(probe.IsVStartDegenerate()) << collapsed;
        EXPECT_FALSE(probe.IsVEndDegenerate());
        EXPECT_FALSE(probe.IsUStartDegenerate());
        // The repaired normal is a single vector for the whole first row: the V derivative at its
        // first vertex crossed with the U derivative taken one vertex row further in, since U
        // derivatives along a collapsed edge are no use.
        const Vec4d want = CrossOf(probe.DV(0, 0), probe.DU(1, 0));
        for (unsigned i = 0; i < probe.GetUVertexCount(); ++i) {
            ExpectNear(grid.normals[i], want, "normal", int(i));
        }
    }
}

TEST(KVizSurfaceEvaluatorTest, DetectionIsStrictAndFollowsTheSource) {
    Probe probe;
    Grid grid(4, 4);
    // The last column differs by exactly 1e-8 in x along its length: not collapsed.
    for (int r = 0; r < 4; ++r) grid.points[std::size_t(4 * r + 3)] = KVizVec4(0, 5, 0, 1);
    // The other points of this column have x = 0, so the difference is exactly 1e-8 with no
    // rounding, right on the limit. Half of it, used below, counts as collapsed.
    grid.points[15] = KVizVec4(1e-8, 5, 0, 1);
    probe.SetSourceArray(grid.points.data(), 4, 4);
    // Asked before any evaluation.
    EXPECT_FALSE(probe.IsUEndDegenerate());
    std::vector<KVizVec4> other = grid.points;
    other[15] = KVizVec4(0.5e-8, 5, 0, 1);
    probe.SetSourceArray(other.data(), 4, 4);
    EXPECT_TRUE(probe.IsUEndDegenerate());
    // Run switches back to the first array, which has the same counts, so the answer can only
    // change if detection is repeated for the new source.
    ASSERT_TRUE(grid.Run(probe));
    EXPECT_FALSE(probe.IsUEndDegenerate());
}

TEST(KVizSurfaceEvaluatorTest, OneRowGridSkipsTheDegenerateTest) {
    NurbsCase c;
    c.u.count = 5;
    c.u.knots = {0, 0, 0, 0, 0.5, 1, 1, 1, 1};
    // One control row of order 1 gives a surface constant in V, here with three equal vertex rows.
    // Each column is then a single point, which would trivially pass as collapsed, yet no edge may
    // be reported. The V derivative is zero, so the reference expects zero normals.
    c.v.order = 1;
    c.v.count = 1;
    c.v.step = 2;
    c.v.knots = {0, 1};
    std::mt19937 rng(1);
    c.Random(rng);
    auto evaluator = CreateNURBSurfaceEvaluator(4, 1);
    c.Configure(*evaluator);
    EXPECT_FALSE(evaluator->IsVStartDegenerate());
    EXPECT_FALSE(evaluator->IsUStartDegenerate());
    CheckAgainstDeBoor(c);
}

// ---- the gate -----------------------------------------------------------------------------------

TEST(KVizSurfaceEvaluatorTest, GateRefusesMalformedNurbs) {
    // Each row breaks one aspect of a valid setup, either through the evaluator's setters or in
    // the case's own arrays. The latter works because the evaluator was given pointers to them.
    struct Row {
        const char* what;
        void (*spoil)(NurbsCase&, KVIZSurfaceEvaluator&);
    } const rows[] = {
        {"order 0", [](NurbsCase&, KVIZSurfaceEvaluator& e) { e.SetUOrder(0); }},
        {"order 5", [](NurbsCase&, KVIZSurfaceEvaluator& e) { e.SetVOrder(5); }},
        {"fewer points than the order",
         [](NurbsCase& c, KVIZSurfaceEvaluator& e) { e.SetSourceArray(c.points.data(), 3, 4); }},
        {"negative count",
         [](NurbsCase& c, KVIZSurfaceEvaluator& e) { e.SetSourceArray(c.points.data(), 5, -4); }},
        {"knot vector one short", [](NurbsCase&, KVIZSurfaceEvaluator& e) { e.SetUKnotCount(8); }},
        {"knot count not given", [](NurbsCase&, KVIZSurfaceEvaluator& e) { e.SetVKnotCount(-1); }},
        {"closed over open knots", [](NurbsCase&, KVIZSurfaceEvaluator& e) { e.SetUClosed(1); }},
        {"no knots",
         [](NurbsCase&, KVIZSurfaceEvaluator& e) { e.SetDataArray(KVIZNURBSurfaceEvaluator::eVKnots, nullptr); }},
        {"decreasing knots", [](NurbsCase& c, KVIZSurfaceEvaluator&) { c.u.knots[4] = -1; }},
        {"not finite knots", [](NurbsCase& c, KVIZSurfaceEvaluator&) { c.u.knots[8] = NAN; }},
        {"no knot span",
         [](NurbsCase& c, KVIZSurfaceEvaluator&) { std::fill(c.u.knots.begin(), c.u.knots.end(), 0.5); }},
        {"no weights",
         [](NurbsCase&, KVIZSurfaceEvaluator& e) { e.SetDataArray(KVIZNURBSurfaceEvaluator::eWeights, nullptr); }},
        {"no scratch",
         [](NurbsCase&, KVIZSurfaceEvaluator& e) { e.SetDataArray(KVIZNURBSurfaceEvaluator::eHomogeneousPoints, nullptr); }},
        {"step 0", [](NurbsCase&, KVIZSurfaceEvaluator& e) { e.SetUStep(0); }},
        {"step beyond the cap",
         [](NurbsCase&, KVIZSurfaceEvaluator& e) { e.SetVStep(KVIZSurfaceEvaluator::kVizMaxSurfaceStep + 1); }},
        {"grid beyond the cap",
         [](NurbsCase& c, KVIZSurfaceEvaluator& e) {
             std::mt19937 rng(4);
             // Counts and steps are each acceptable here, the steps being exactly at their limit;
             // what must be refused is the size of the vertex grid they produce together.
             for (NurbsDirection* d : {&c.u, &c.v}) {
                 d->count = 100;
                 d->knots = OpenKnots(100, 4, rng);
             }
             c.Random(rng);
             // Random and the new knots may have reallocated the vectors, so the pointers must be
             // handed over again. The steps follow because Configure sets them from the case.
             c.Configure(e);
             e.SetUStep(KVIZSurfaceEvaluator::kVizMaxSurfaceStep);
             e.SetVStep(KVIZSurfaceEvaluator::kVizMaxSurfaceStep);
         }},
        {"no source", [](NurbsCase&, KVIZSurfaceEvaluator& e) { e.SetSourceArray(nullptr, 5, 4); }},
        {"no destination",
         [](NurbsCase&, KVIZSurfaceEvaluator& e) { e.SetDestinationNormalArray(nullptr); }},
    };
    for (const Row& row : rows) {
        NurbsCase c;
        c.u.count = 5;
        c.u.knots = {0, 0, 0, 0, 0.25, 1, 1, 1, 1};
        c.v.knots = {0, 0, 0, 0, 1, 1, 1, 1};
        std::mt19937 rng(3);
        c.Random(rng);
        auto evaluator = CreateNURBSurfaceEvaluator(4, 4);
        c.Configure(*evaluator);
        // U has two spans and V one, at step 4, so the grid is 9 * 5 = 45 vertices. The 9s mark
        // the buffer as unwritten.
        std::vector<KVizVec4> positions(45, KVizVec4(9, 9, 9, 9)), normals(45);
        evaluator->SetDestinationVertexArray(positions.data());
        evaluator->SetDestinationNormalArray(normals.data());
        // The setup must pass before it is spoiled; otherwise the refusal below could have another
        // cause.
        ASSERT_TRUE(evaluator->Validate()) << evaluator->GetLastError();
        row.spoil(c, *evaluator);
        EXPECT_FALSE(evaluator->Evaluate(nullptr)) << row.what;
        EXPECT_STRNE(evaluator->GetLastError(), "") << row.what;
        // A refused evaluation must leave the destination untouched.
        EXPECT_EQ(positions[0][0], 9.0) << row.what;
    }
}

TEST(KVizSurfaceEvaluatorTest, GateRefusesMalformedPatches) {
    // The closed rows fail on divisibility: a closed cubic Bezier needs a multiple of 3 points and
    // has 7, a closed quadric one a multiple of 2 and has 5. The same types with 6 and 4 points
    // are accepted in the vertex count test.
    struct Row {
        const char* what;
        int uType, uCount;
        bool closed;
        int step;
    } const rows[] = {
        {"unknown basis type", 7, 4, false, 4},
        {"fewer points than the order", 3, 3, false, 4},
        {"closed Bezier not a whole number of spans", 0, 7, true, 4},
        {"closed quadric Bezier with an odd count", 1, 5, true, 4},
        {"step 0", 3, 4, false, 0},
        {"negative step", 3, 4, false, -2},
    };
    for (const Row& row : rows) {
        auto evaluator = CreateSurfaceEvaluator(row.uType, 3);
        evaluator->SetUClosed(row.closed ? 1 : 0);
        // Steps of 4 are the default and are left alone, so those rows test the gate with an
        // untouched step.
        if (row.step != 4) evaluator->SetUStep(row.step);
        Grid grid(row.uCount, 4);
        EXPECT_EQ(evaluator->GetUVertexCount(), 0u) << row.what;
        EXPECT_FALSE(grid.Run(*evaluator)) << row.what;
        EXPECT_STRNE(evaluator->GetLastError(), "") << row.what;
    }
}

// The counts of a new source rebuild the tables, even without a settings change.
TEST(KVizSurfaceEvaluatorTest, NewCountsRebuildTheTables) {
    auto evaluator = CreateSurfaceEvaluator(3, 3);
    Grid small(4, 4);
    ASSERT_TRUE(small.Run(*evaluator));
    Grid large(9, 4);
    ASSERT_TRUE(large.Run(*evaluator));
    EXPECT_EQ(evaluator->GetUVertexCount(), 25u);
    // Nine columns make six spans, 6 * 4 + 1 = 25 vertices. Vertex 24 ends the first row, where
    // weights 1/6, 4/6, 1/6 on columns 6, 7 and 8 give x = 7, and the same weights on rows 0, 1
    // and 2 give y = 1.
    ExpectNear(large.positions[24], {7, 1, 0, 0}, "position", 24);
}

}  // namespace
