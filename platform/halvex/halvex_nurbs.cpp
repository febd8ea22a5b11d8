// NURBS surfaces of the stand-in host: the record's layout, the knots the surface keeps and the
// evaluation of a point, as the host's viewport and tools see the surface.
#include "platform/halvex/halvex_nurbs.h"

#include <algorithm>
#include <cmath>

namespace Halvex {

namespace {

constexpr int kRecordU = 0, kRecordV = 1;  // the record's indices
// The surface numbers its directions the other way round from the record: index 0 is V here but U
// there. Each loop that copies between the two has to translate the index.
constexpr int kDirectionV = 0, kDirectionU = 1;
constexpr long kMaxDegree = 31;
constexpr long kDefaultStep = 3;

// An open cubic direction of 5 points needs 5 + 3 - 1 = 7 knots; a closed one of 4 points needs 5,
// whatever its degree.
long KnotsNeeded(long count, long degree, bool closed) { return closed ? count + 1 : count + degree - 1; }

// The centred run of the needed count when there are more knots; the knots as given otherwise.
std::vector<double> HostKnots(const std::vector<double>& knots, long count, long degree, bool closed) {
    const long needed = KnotsNeeded(count, degree, closed);
    const long given = static_cast<long>(knots.size());
    // Too few knots are passed on as they are; MakeDirection later refuses them because the count
    // does not fit.
    if (degree < 1 || count < 1 || needed < 1 || given <= needed) return knots;
    // A full cubic vector {0,0,0,0,1,1,1,1} over 4 points has 8 knots where 6 are needed, so one
    // goes from each end and {0,0,0,1,1,1} stays. With an odd surplus the extra knot is dropped
    // from the back.
    const auto first = knots.begin() + (given - needed) / 2;
    return std::vector<double>(first, first + needed);
}

// One direction made ready for evaluation: the full knot vector and, per point of the vector's
// point list, the surface's point index along that direction.
struct Direction {
    long degree = 0;
    std::vector<double> knots;  // count + degree + 1 entries over the listed points
    std::vector<long> points;   // open: 0 .. n-1; closed: 0 .. n-1, then round again
    double low = 0, high = 0;   // the defined interval
};

bool NonDecreasing(const std::vector<double>& values) {
    for (std::size_t i = 1; i < values.size(); ++i)
        if (!(values[i] >= values[i - 1])) return false;  // NaN fails too
    return true;
}

// Checks the stored counts and knots before building anything from them, so Basis can index
// without tests of its own. When it returns false, out may be partly filled and must not be used.
bool MakeDirection(const detail::SceneData& data, int direction, Direction& out) {
    const long n = data.counts[direction], d = data.degrees[direction];
    const bool closed = data.closed[direction];
    const std::vector<double>& k = data.knots[direction];
    // A closed direction may have fewer points than its degree, since its points repeat round the
    // loop; an open one needs at least degree + 1.
    if (d < 1 || d > kMaxDegree || n < (closed ? 2 : d + 1) || static_cast<long>(k.size()) != KnotsNeeded(n, d, closed) ||
        !NonDecreasing(k))
        return false;
    out.degree = d;
    // Open cubic knots {0,0,0,1,1,1} over 4 points become {0,0,0,0,1,1,1,1}, the count + degree +
    // 1 entries that Basis expects.
    if (!closed) {
        // The outer knots do not change the surface inside its interval: repeat the end ones.
        out.knots.push_back(k.front());
        out.knots.insert(out.knots.end(), k.begin(), k.end());
        out.knots.push_back(k.back());
        for (long i = 0; i < n; ++i) out.points.push_back(i);
    } else {
        // Span bounds repeated with the period on both sides, over n + d points round the loop.
        const double period = k[static_cast<std::size_t>(n)] - k[0];
        if (!(period > 0)) return false;
        for (long j = -d; j <= n + d; ++j) {
            // Division rounds towards zero, so negative j needs its own form to round down. With n
            // = 4 and knots 0 to 4, j = -3 gives wraps = -1 and takes k[1] - 4 = -3; j = 7 gives
            // wraps = 1 and takes k[3] + 4 = 7.
            const long wraps = j < 0 ? -((-j + n - 1) / n) : j / n;
            out.knots.push_back(k[static_cast<std::size_t>(j - wraps * n)] + static_cast<double>(wraps) * period);
        }
        for (long i = 0; i < n + d; ++i) out.points.push_back(i % n);
    }
    const long last = static_cast<long>(out.points.size());
    // For that closed cubic of 4 points the list has 7 points, so low is knots[3] = 0 and high is
    // knots[7] = 4, exactly one period.
    out.low = out.knots[static_cast<std::size_t>(d)];
    out.high = out.knots[static_cast<std::size_t>(last)];
    return out.high > out.low;
}

// The span holding t (clamped, or wrapped for a closed direction) and the d + 1 basis values
// that do not vanish there, for the points span - d .. span.
long Basis(const Direction& direction, bool closed, double t, std::vector<double>& values) {
    const long d = direction.degree, last = static_cast<long>(direction.points.size());
    const std::vector<double>& u = direction.knots;
    // The inner fmod keeps the sign of its argument, so the period is added and the remainder
    // taken again. Over the interval 0 to 4, t = -1 becomes 3 and t = 4 becomes 0.
    if (closed) t = direction.low + std::fmod(std::fmod(t - direction.low, direction.high - direction.low) + (direction.high - direction.low),
                                              direction.high - direction.low);
    t = std::min(std::max(t, direction.low), direction.high);
    // Ends with t at or after knot span and before knot span + 1, stepping over repeated knots.
    // The search stops at last - 1, so t equal to high belongs to the last span instead of running
    // past the points.
    long span = d;
    while (span < last - 1 && !(t < u[static_cast<std::size_t>(span + 1)])) ++span;
    values.assign(static_cast<std::size_t>(d + 1), 0.0);
    std::vector<double> left(static_cast<std::size_t>(d + 1)), right(static_cast<std::size_t>(d + 1));
    values[0] = 1.0;
    // The Cox-de Boor recurrence, raising the degree by one per round in place; saved carries the
    // share that the next value receives. For degree 1 between knots 0 and 1, t = 0.25 gives 0.75
    // and 0.25.
    for (long j = 1; j <= d; ++j) {
        left[static_cast<std::size_t>(j)] = t - u[static_cast<std::size_t>(span + 1 - j)];
        right[static_cast<std::size_t>(j)] = u[static_cast<std::size_t>(span + j)] - t;
        double saved = 0.0;
        for (long r = 0; r < j; ++r) {
            const double denominator = right[static_cast<std::size_t>(r + 1)] + left[static_cast<std::size_t>(j - r)];
            // Repeated knots can make the denominator 0; such a term counts as 0.
            const double term = denominator != 0.0 ? values[static_cast<std::size_t>(r)] / denominator : 0.0;
            values[static_cast<std::size_t>(r)] = saved + right[static_cast<std::size_t>(r + 1)] * term;
            saved = left[static_cast<std::size_t>(j - r)] * term;
        }
        values[static_cast<std::size_t>(j)] = saved;
    }
    return span;
}

}  // namespace

namespace detail {

void StoreSurface(SceneData& surface, const CNurbsSurfaceData& record) {
    const int fromRecord[2] = {kRecordV, kRecordU};  // by direction
    for (int direction = 0; direction < 2; ++direction) {
        const int r = fromRecord[direction];
        // A negative count would turn into a huge size in the assign below, so it is stored as 0.
        surface.counts[direction] = std::max(0L, record.counts[r]);
        surface.degrees[direction] = record.degrees[r];
        surface.closed[direction] = record.closed[r];
        surface.knots[direction] = HostKnots(record.knots[r], surface.counts[direction], record.degrees[r], record.closed[r]);
    }
    const long uCount = surface.counts[kDirectionU], vCount = surface.counts[kDirectionV];
    surface.controlPoints.assign(static_cast<std::size_t>(uCount * vCount * 4), 0.0);
    for (long u = 0; u < uCount; ++u)
        for (long row = 0; row < vCount; ++row) {
            const std::size_t from = static_cast<std::size_t>((u + uCount * row) * 4);
            // With 2 points along U and 3 along V, record point u = 1, row = 0 is number 1 and
            // lands at (3 - 1 - 0) + 3 * 1 = 5, so its values move from offset 4 to offset 20.
            const std::size_t to = static_cast<std::size_t>(((vCount - 1 - row) + vCount * u) * 4);
            // The default is chosen per component, so a point that the record cuts short keeps the
            // components it has.
            for (std::size_t c = 0; c < 4; ++c)
                surface.controlPoints[to + c] = from + c < record.controlPoints.size() ? record.controlPoints[from + c] : (c == 3 ? 1.0 : 0.0);
        }
}

CNurbsSurfaceData SurfaceRecord(const SceneData& surface) {
    CNurbsSurfaceData record;
    const int toRecord[2] = {kRecordV, kRecordU};
    for (int direction = 0; direction < 2; ++direction) {
        const int r = toRecord[direction];
        record.counts[r] = surface.counts[direction];
        record.degrees[r] = surface.degrees[direction];
        record.closed[r] = surface.closed[direction];
        record.knots[r] = surface.knots[direction];
    }
    // Uses the same index formula as StoreSurface with source and target exchanged. The surface
    // must hold 4 values for each of its uCount * vCount points, as StoreSurface leaves it. Knots
    // come back in the trimmed form, without outer knots a record once brought.
    const long uCount = surface.counts[kDirectionU], vCount = surface.counts[kDirectionV];
    record.controlPoints.assign(surface.controlPoints.size(), 0.0);
    for (long u = 0; u < uCount; ++u)
        for (long row = 0; row < vCount; ++row)
            std::copy_n(surface.controlPoints.begin() + ((vCount - 1 - row) + vCount * u) * 4, 4,
                        record.controlPoints.begin() + (u + uCount * row) * 4);
    return record;
}

void AddSurfaceApproximation(const ObjectPtr& object) {
    auto property = MakeProperty(object, "Property", L"Geometry Approximation", L"geomapprox");
    auto compound = MakeParameter(object, L"geomapprox", CValue());
    for (const wchar_t* name : {L"gapproxvwustep", L"gapproxvwvstep"}) {
        auto step = MakeParameter(property, name, CValue(static_cast<int>(kDefaultStep)));
        // The compound lists the same parameter objects as the property, not copies, so a step
        // changed through one is seen through the other.
        compound->parameters.push_back(step);
    }
}

}  // namespace detail

CStatus NurbsSurface::EvaluatePosition(double u, double v, MATH::CVector3& position) const {
    if (!data_) return CStatus::Fail;
    const auto& data = detail::SceneOf(*data_);
    Direction along[2];
    // Both directions and the size of the point list are checked first, because the sums below
    // index without further tests. On failure position keeps its old value.
    if (!MakeDirection(data, kDirectionV, along[kDirectionV]) ||
        !MakeDirection(data, kDirectionU, along[kDirectionU]) ||
        data.controlPoints.size() != static_cast<std::size_t>(data.counts[0] * data.counts[1] * 4))
        return CStatus::Fail;
    std::vector<double> basisU, basisV;
    const long spanU = Basis(along[kDirectionU], data.closed[kDirectionU], u, basisU);
    const long spanV = Basis(along[kDirectionV], data.closed[kDirectionV], v, basisV);
    double sum[4] = {0, 0, 0, 0};
    for (std::size_t a = 0; a < basisU.size(); ++a)
        for (std::size_t b = 0; b < basisV.size(); ++b) {
            // Basis value a belongs to entry span - degree + a of the point list, which leads a
            // closed direction back to its first points.
            const long pu = along[kDirectionU].points[static_cast<std::size_t>(spanU - along[kDirectionU].degree) + a];
            const long pv = along[kDirectionV].points[static_cast<std::size_t>(spanV - along[kDirectionV].degree) + b];
            const double* p = &data.controlPoints[static_cast<std::size_t>((pv + data.counts[kDirectionV] * pu) * 4)];
            // Points count by basis value times their own weight, and the sum is divided by the
            // total at the end. Two points at x = 0 and x = 4 with weights 1 and 3 and basis 0.5
            // each give 6 / 2 = 3.
            const double weight = basisU[a] * basisV[b] * p[3];
            for (int c = 0; c < 3; ++c) sum[c] += weight * p[c];
            sum[3] += weight;
        }
    // Weights can cancel out or all be zero, which leaves no position to divide out.
    if (sum[3] == 0.0) return CStatus::Fail;
    position.Set(sum[0] / sum[3], sum[1] / sum[3], sum[2] / sum[3]);
    return CStatus::OK;
}

}  // namespace Halvex
