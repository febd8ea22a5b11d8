// Triangles of a polygon from its corner positions: the index strip for convex polygons, ear
// clipping in the polygon's plane for concave ones.
#include <cmath>
#include <vector>

#include "scene/kviz_geometry_converter.h"

namespace {

// Ear clipping looks at every corner for each ear it cuts; beyond this many corners a concave
// polygon keeps the strip, so that a huge polygon cannot hold a write for hours.
constexpr int kMaxClippedCorners = 1024;

struct Point2 {
    double x;
    double y;
};

double Cross(const Point2& a, const Point2& b, const Point2& c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// The projected corners: on the stack for the usual sizes, so that the quads of a large mesh
// cost no allocation each.
class Points2 {
public:
    void resize(std::size_t n) {
        mSize = n;
        if (n > kFixed) mHeap.resize(n);
    }
    std::size_t size() const { return mSize; }
    Point2& operator[](std::size_t i) { return mSize > kFixed ? mHeap[i] : mFixed[i]; }
    const Point2& operator[](std::size_t i) const { return mSize > kFixed ? mHeap[i] : mFixed[i]; }

private:
    static constexpr std::size_t kFixed = 32;
    Point2 mFixed[kFixed];
    std::vector<Point2> mHeap;
    std::size_t mSize = 0;
};

// The polygon in the plane its normal (Newell's) is most nearly perpendicular to, turned so that
// it winds counter-clockwise there; false for a polygon without area.
bool Project(const KVizVec4* positions, int n, Points2& points, double& scale) {
    double normal[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < n; ++i) {
        const KVizVec4& a = positions[i];
        const KVizVec4& b = positions[(i + 1) % n];
        normal[0] += (a[1] - b[1]) * (a[2] + b[2]);
        normal[1] += (a[2] - b[2]) * (a[0] + b[0]);
        normal[2] += (a[0] - b[0]) * (a[1] + b[1]);
    }
    int axis = 0;
    for (int k = 1; k < 3; ++k)
        if (std::fabs(normal[k]) > std::fabs(normal[axis])) axis = k;
    if (!(std::fabs(normal[axis]) > 0.0)) return false;
    const int u = (axis + 1) % 3;
    const int v = (axis + 2) % 3;
    const double sign = normal[axis] > 0.0 ? 1.0 : -1.0;
    points.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) points[i] = {positions[i][u], sign * positions[i][v]};
    scale = std::fabs(normal[axis]);
    return true;
}

bool IsConvex(const Points2& p, double tolerance) {
    const int n = static_cast<int>(p.size());
    for (int i = 0; i < n; ++i) {
        if (Cross(p[(i + n - 1) % n], p[i], p[(i + 1) % n]) < -tolerance) return false;
    }
    return true;
}

bool InsideTriangle(const Point2& a, const Point2& b, const Point2& c, const Point2& p) {
    return Cross(a, b, p) >= 0.0 && Cross(b, c, p) >= 0.0 && Cross(c, a, p) >= 0.0;
}

// Cuts ears off the ring of corners until a triangle remains. A ring without any ear (a polygon
// that crosses itself) ends as a fan of what is left.
int ClipEars(int* corners, const Points2& p, double tolerance) {
    std::vector<int> ring(p.size());
    for (std::size_t i = 0; i < ring.size(); ++i) ring[i] = static_cast<int>(i);
    int written = 0;
    auto emit = [&](int a, int b, int c) {
        corners[written++] = a;
        corners[written++] = b;
        corners[written++] = c;
    };
    while (ring.size() > 3) {
        const int m = static_cast<int>(ring.size());
        bool cut = false;
        for (int i = 0; i < m && !cut; ++i) {
            const int a = ring[(i + m - 1) % m], b = ring[i], c = ring[(i + 1) % m];
            if (Cross(p[a], p[b], p[c]) <= tolerance) continue;
            bool empty = true;
            for (int k = 0; k < m && empty; ++k) {
                const int q = ring[k];
                if (q == a || q == b || q == c) continue;
                empty = !InsideTriangle(p[a], p[b], p[c], p[q]);
            }
            if (!empty) continue;
            emit(a, b, c);
            ring.erase(ring.begin() + i);
            cut = true;
        }
        if (!cut) break;
    }
    for (std::size_t k = 1; k + 1 < ring.size(); ++k) emit(ring[0], ring[k], ring[k + 1]);
    return written;
}

}  // namespace

int TriangulatePolygonCorners(int* corners, const KVizVec4* positions, int n, bool fanWhenConvex) {
    if (!corners || n < 3) return 0;
    auto convex = [&] {
        if (!fanWhenConvex) return TriangulatePolygonIndices(corners, n);
        for (int k = 1; k + 1 < n; ++k) {
            corners[3 * (k - 1)] = 0;
            corners[3 * (k - 1) + 1] = k;
            corners[3 * (k - 1) + 2] = k + 1;
        }
        return 3 * (n - 2);
    };
    Points2 points;
    double scale = 0.0;
    if (n == 3 || n > kMaxClippedCorners || !positions || !Project(positions, n, points, scale))
        return convex();
    // Turns smaller than this share of the polygon's doubled area count as straight.
    const double tolerance = 1e-12 * scale;
    if (IsConvex(points, tolerance)) return convex();
    ClipEars(corners, points, tolerance);
    return 3 * (n - 2);
}
