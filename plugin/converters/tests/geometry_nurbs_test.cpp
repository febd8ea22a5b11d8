/*
 * Tests the transfer of NURBS surfaces between the host and VIZ nodes, in memory and through VIZ 6
 * files. Most checks are geometric: a small B-spline evaluator written here samples a surface
 * before and after the trip, so a mistake in knots, point order or closure shows up as a moved
 * point. The fixture supplies the path: Export puts a host surface on a node, ThroughFile writes
 * and rereads the scene, and Import builds a host object from a node. Host::Reset starts a new
 * host scene, so whatever a test compares later is copied out before it.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "converter_fixture.h"
#include "core/object/kviz_user_notification.h"
#include "formats/viz/kviz_reader_viz6.h"
#include "formats/viz/kviz_writer_viz6.h"
#include "io/kviz_stream_options.h"
#include "platform/halvex/halvex_commands.h"
#include "platform/halvex/halvex_geometry.h"
#include "plugin/converters/geometry_converter.h"
#include "plugin/converters/geometry_nurbs.h"
#include "plugin/converters/host_names.h"
#include "plugin/converters/material_transfer.h"
#include "scene/kviz_layer.h"
#include "scene/kviz_nurb.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_shape.h"
#include "scene/kviz_surface_material.h"
#include "scene/kviz_texture.h"

using namespace Halvex;

namespace geometry_nurbs_test {

// ---- An evaluation of our own: de Boor's scheme on weighted points ----

// One direction as a plain B-spline: its full knot vector and, per B-spline point, the index of
// the surface point it is.
struct Spline {
    int degree = 0;
    // One more than points plus degree: a spline of m points and degree d needs m + d + 1 knots,
    // and both builders below keep to that.
    std::vector<double> knots;
    std::vector<int> points;
    // The curve is defined from knot d to knot m, where m is the number of B-spline points;
    // outside that interval fewer than d + 1 points have influence.
    double Low() const { return knots[static_cast<std::size_t>(degree)]; }
    double High() const { return knots[points.size()]; }
};

// The host's form: open directions list n + d - 1 knots (no outer ones), closed ones the n + 1
// bounds of their spans, repeated with the period over points taken round the loop.
Spline HostSpline(const std::vector<double>& k, int n, int d, bool closed) {
    Spline s;
    s.degree = d;
    if (!closed) {
        // Any value works because DeBoor reads knots from index 1 up to m + d - 1, and the two
        // outer ones sit at 0 and m + d. They are there to keep the indices right.
        s.knots.push_back(k.front() - 1.0);  // outer knots: any value will do
        s.knots.insert(s.knots.end(), k.begin(), k.end());
        s.knots.push_back(k.back() + 1.0);
        for (int i = 0; i < n; ++i) s.points.push_back(i);
        return s;
    }
    // The closed list has n + 1 entries, so its last minus its first is the length of one loop.
    const double period = k[static_cast<std::size_t>(n)] - k[0];
    // Starts d knots before the loop and ends d after it. With k = {0, 1, 2, 3, 4}, n = 4 and d =
    // 3 this gives the 11 knots -3 to 7, so Low() is knot 3 = 0 and High() is knot 7 = 4, the
    // host's own interval.
    for (int i = 0; i < n + 2 * d + 1; ++i) {
        int j = i - d, shift = 0;
        while (j < 0) j += n, --shift;
        while (j >= n) j -= n, ++shift;
        // j stays below n, so the closing bound k[n] is reached as k[0] plus one period.
        s.knots.push_back(k[static_cast<std::size_t>(j)] + shift * period);
    }
    // The first d points come again at the end, so the curve's last span runs into its first. With
    // n = 4 and d = 3 the list is 0 1 2 3 0 1 2.
    for (int i = 0; i < n + d; ++i) s.points.push_back(i % n);
    return s;
}

// A VIZ periodic direction: n + 2 order - 1 knots over n + d points round the loop.
Spline PeriodicSpline(const double* k, int count, int n, int d) {
    Spline s;
    s.degree = d;
    // The vector is taken as it stands: n + 2 order - 1 equals n + 2 d + 1, just what n + d points
    // of degree d need, so nothing is repeated or padded here.
    s.knots.assign(k, k + count);
    for (int i = 0; i < n + d; ++i) s.points.push_back(i % n);
    return s;
}

using Point4 = std::array<double, 4>;

// De Boor on homogeneous points (x w, y w, z w, w).
Point4 DeBoor(const Spline& s, const std::vector<Point4>& homogeneous, double x) {
    // m counts B-spline points, which in a closed direction is d more than the surface has.
    const int d = s.degree, m = static_cast<int>(s.points.size());
    // Finds the span that holds x. Repeated knots are stepped over, and the stop at m - 1 keeps
    // the upper end in the last span. With knots {-1, 0, 2, 4, 5}, d = 1 and three points, x = 4
    // stays in span 2, where alpha is 1 and the result is the last point.
    int span = d;
    while (span < m - 1 && x >= s.knots[static_cast<std::size_t>(span + 1)]) ++span;
    // A working copy of the d + 1 points that influence this span; the rounds below overwrite it.
    std::vector<Point4> p(static_cast<std::size_t>(d + 1));
    for (int i = 0; i <= d; ++i) p[static_cast<std::size_t>(i)] = homogeneous[static_cast<std::size_t>(i + span - d)];
    // Each round blends neighbours and leaves one point fewer. j runs downwards because p[j] needs
    // the previous round's p[j - 1], which an upward loop would already have replaced.
    for (int r = 1; r <= d; ++r)
        for (int j = d; j >= r; --j) {
            const double lo = s.knots[static_cast<std::size_t>(j + span - d)];
            const double hi = s.knots[static_cast<std::size_t>(j + 1 + span - r)];
            // The divisor is positive while x lies in a span of non-zero length: lo is at or below
            // the span's start and hi at or above its end.
            const double alpha = (x - lo) / (hi - lo);
            // The weight is blended like the coordinates; the division by it waits until both
            // directions are done.
            for (int c = 0; c < 4; ++c)
                p[static_cast<std::size_t>(j)][c] = (1 - alpha) * p[static_cast<std::size_t>(j - 1)][c] + alpha * p[static_cast<std::size_t>(j)][c];
        }
    return p[static_cast<std::size_t>(d)];
}

// A surface of points at (first index, second index), evaluated along the first at a and the
// second at b.
struct Grid {
    Spline first, second;
    // Gives plain coordinates with the weight beside them, not multiplied in; Evaluate does the
    // multiplying.
    std::function<Point4(int, int)> point;  // (x, y, z, w)
};

// Tensor product evaluation: each line of points along the first direction is reduced to one point
// at a, and the resulting column is reduced at b. Dividing by the weight between the two steps
// would give a wrong result for a rational surface, so it happens once at the end.
std::array<double, 3> Evaluate(const Grid& g, double a, double b) {
    std::vector<Point4> column;
    for (int j : g.second.points) {
        std::vector<Point4> line;
        for (int i : g.first.points) {
            Point4 p = g.point(i, j);
            // Into homogeneous form, so that a blend of weighted points stays linear.
            line.push_back({p[0] * p[3], p[1] * p[3], p[2] * p[3], p[3]});
        }
        column.push_back(DeBoor(g.first, line, a));
    }
    const Point4 h = DeBoor(g.second, column, b);
    return {h[0] / h[3], h[1] / h[3], h[2] / h[3]};
}

// The host surface: U along direction 1, V along direction 0, read through its accessors.
Grid HostGrid(const NurbsSurface& surface) {
    // The exchange of directions is made here and nowhere else in the evaluator: first is the
    // host's direction 1 and second its direction 0.
    Grid g;
    const CControlPointRefArray points = surface.GetControlPoints();
    auto spline = [&](int direction) {
        const CKnotArray k = surface.GetKnots(direction);
        std::vector<double> knots;
        for (long i = 0; i < k.GetCount(); ++i) knots.push_back(k.GetItem(i));
        return HostSpline(knots, static_cast<int>(points.Dimension(direction)), static_cast<int>(k.GetDegree()), k.GetClosed());
    };
    g.first = spline(1);
    g.second = spline(0);
    // The point array is captured by value because the grid outlives this function. The host's
    // array takes the direction 0 index first, hence (v, u).
    g.point = [points](int u, int v) {
        const ControlPoint p = points.GetItem(v, u);
        return Point4{p.GetX(), p.GetY(), p.GetZ(), p.GetW()};
    };
    return g;
}

// Reads the first surface of the object's mesh; the tests make objects with one surface each.
NurbsSurface SurfaceOf(const X3DObject& object) {
    return NurbsSurface(NurbsSurfaceMesh(object.GetActivePrimitive().GetGeometry()).GetSurfaces().GetItem(0L));
}

// ---- The surfaces ----

// n points of degree d along one direction: uneven knots when open, even ones when closed (a
// closed direction keeps its closure only with even knots).
std::vector<double> Knots(int n, int d, bool closed, double scale) {
    // Both forms follow the host's lists: n + 1 knots when closed, n + d - 1 when open.
    std::vector<double> k;
    if (closed) {
        for (int i = 0; i <= n; ++i) k.push_back(scale * i - 1.5);
        return k;
    }
    // The end knots have d copies, which makes the surface start and end on its outer points. For
    // n = 5, d = 2 and scale 0.5 the list is 0, 0, 0.5, 1.185, 1.685, 1.685, six knots as n + d -
    // 1 asks.
    for (int i = 0; i < d; ++i) k.push_back(0.0);
    double at = 0.0;
    // The step grows by 0.37 of the scale each time, so a transfer that assumed even spacing would
    // be noticed.
    for (int i = 0; i < n - d - 1; ++i) k.push_back(at += scale * (1.0 + 0.37 * i));
    at += scale;
    for (int i = 0; i < d; ++i) k.push_back(at);
    return k;
}

struct SurfaceCase {
    std::string name;
    // Index 0 of counts, degrees, closed and knots is U, the host's direction 1, and index 1 is V.
    CNurbsSurfaceData record;
};

// Every closure and degree from 1 to 3 in each direction; weighted, with weights that are not all
// 1 (VIZ files keep no weight: they write 1.0).
std::vector<SurfaceCase> SurfaceCases(bool weighted) {
    std::vector<SurfaceCase> cases;
    // Bit 0 of closure closes U and bit 1 closes V. With three degrees each way this makes 36
    // cases, the open ones first; other tests pick cases by position, so the loop order matters:
    // [0] is open1_open1 and [4] is open2_open2.
    for (int closure = 0; closure < 4; ++closure)
        for (int du = 1; du <= 3; ++du)
            for (int dv = 1; dv <= 3; ++dv) {
                SurfaceCase c;
                const bool uClosed = closure & 1, vClosed = closure & 2;
                // The name serves as object name, node name and search key after the file trip, so
                // it has to be different for each case.
                c.name = std::string(uClosed ? "closed" : "open") + std::to_string(du) + "_" + (vClosed ? "closed" : "open") + std::to_string(dv);
                CNurbsSurfaceData& r = c.record;
                // One point more in U than the formula for V gives, so equal degrees have unequal
                // counts and an exchange of directions cannot pass unseen there.
                r.counts[0] = du + 3;
                r.counts[1] = dv + 2;
                r.degrees[0] = du;
                r.degrees[1] = dv;
                r.closed[0] = uClosed;
                r.closed[1] = vClosed;
                r.knots[0] = Knots(du + 3, du, uClosed, 0.5);
                r.knots[1] = Knots(dv + 2, dv, vClosed, 2.0);
                // The coordinates follow no symmetry, so reversed or exchanged rows land
                // elsewhere. The weights run from 0.5 to 1.1 in steps of 0.1.
                for (int i = 0; i < r.counts[0] * r.counts[1]; ++i)
                    r.controlPoints.insert(r.controlPoints.end(),
                                           {std::sin(i * 1.3) * 4, std::cos(i * 0.7) * 3 + i, 0.25 * i * i - 2, weighted ? 0.5 + 0.1 * (i % 7) : 1.0});
                cases.push_back(c);
            }
    return cases;
}

// Parameters across the defined interval, both ends included.
std::vector<double> Samples(const Spline& s) {
    // Seven parameters, evenly spread. Both ends matter: the lower one tests the first span and
    // the upper one the stop in DeBoor's span search.
    std::vector<double> out;
    for (int i = 0; i <= 6; ++i) out.push_back(s.Low() + (s.High() - s.Low()) * i / 6.0);
    return out;
}

// 49 positions, second direction innermost. Each grid is sampled over its own interval, so two
// surfaces whose knots differ by a shift or a scale give the same list; knots that matter are
// compared separately.
std::vector<std::array<double, 3>> Sample(const Grid& g) {
    std::vector<std::array<double, 3>> out;
    for (double a : Samples(g.first))
        for (double b : Samples(g.second)) out.push_back(Evaluate(g, a, b));
    return out;
}

// Stands in for the plug-in's options with shape export on and each other index off.
bool ExportShapesOption(int index) { return index == kOptionExportShapes; }

// Keeps a temporary folder and a message catalogue for each test. The catalogue is where refused
// surfaces and shapes are counted, through Refusals.
class NurbsTransferTest : public ConverterTest {
protected:
    void SetUp() override {
        ConverterTest::SetUp();
        // A writable array, because mkdtemp puts the final name in place of the X characters.
        char pattern[] = "/tmp/trevane_nurbs_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        notification_.Init();
        // Registered under the number that Refusals looks up.
        notification_.DefineMessage(kFileReadErrors, KString("Import"),
                                    KString("The following error(s) occured while attempting to read the VIZ file:"), 2);
    }
    void TearDown() override {
        // The reader is set globally by some tests, so it is removed here; otherwise its options
        // would carry over into the next test.
        SetConverterOptionReader(nullptr);
        // The overload with an error code does not throw, so a failed clean-up cannot end the test
        // run.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // A node for the host object with the surface exported into it.
    PluginNode* Export(const X3DObject& object, KVizScene* scene) {
        PluginNode* node = Node(VizText(object.GetName()).Buffer(), object);
        auto* converter = new GeometryConverter(manager_.get(), node);
        converter->ExportNurbsSurface(object);
        // Without a scene the node stays unattached, which is enough for tests that look at its
        // attribute alone.
        if (scene) scene->GetRootNode()->AddChild(node);
        return node;
    }

    // The scene through a VIZ 6 file and back, read into a fresh scene.
    KVizScene* ThroughFile(KVizScene* scene, int mode) {
        // The mode is part of the file name, so a binary and an ASCII trip within one test do not
        // share a file.
        const std::string path = (folder_ / ("surfaces" + std::to_string(mode) + ".viz")).string();
        {
            // The writer lives in its own block and is gone before the reader opens the same path.
            // The checks are EXPECT because ASSERT returns without a value and cannot be used in a
            // function that returns one.
            KVizWriterViz6 writer(manager_.get(), nullptr);
            writer.SetFileMode(mode);
            EXPECT_TRUE(writer.FileCreate(path.c_str()));
            KVizStreamOptions* options = writer.GetWriteOptions();
            EXPECT_TRUE(writer.Write(scene, options));
            options->Destroy();
            EXPECT_TRUE(writer.FileClose());
        }
        KVizReaderViz6 reader(manager_.get(), nullptr);
        EXPECT_TRUE(reader.FileOpen(path.c_str()));
        KVizStreamOptions* options = reader.GetReadOptions(true);
        KVizScene* read = manager_->CreateKVizScene();
        EXPECT_TRUE(reader.Read(read, options));
        options->Destroy();
        return read;
    }

    // The node's surface made in the host under the scene root; its host object.
    X3DObject Import(KVizNode* node) {
        auto* plugin = dynamic_cast<PluginNode*>(node);
        // A failed cast is recorded and answered with an invalid object, which the callers check
        // with IsValid.
        EXPECT_NE(plugin, nullptr);
        if (!plugin) return X3DObject();
        // Set before the import, so that a refusal is entered in this fixture's catalogue.
        plugin->SetUserNotification(&notification_);
        auto* converter = new GeometryConverter(manager_.get(), plugin);
        converter->ImportNurbsSurface();
        // Stays invalid if the import refused the surface.
        return X3DObject(plugin->GetHostRef());
    }

    // Null if the node has no attribute or one of another kind.
    KVizNurb* NurbOf(KVizNode* node) { return dynamic_cast<KVizNurb*>(node->GetNodeAttribute()); }

    std::filesystem::path folder_;
    // Details of catalogue message 12, one per surface or shape refused.
    int Refusals() const {
        const KVizUserNotificationEntry* entry = notification_.FindEntry(kFileReadErrors);
        // No entry means that nothing has been reported yet.
        return entry ? entry->GetDetailCount() : 0;
    }

    static constexpr int kFileReadErrors = 12;
    KVizUserNotification notification_{KString(""), KString("")};
};

void ExpectSameSurface(const Grid& original, const Grid& imported) {
    const auto expected = Sample(original), got = Sample(imported);
    // Sizes are compared with ASSERT first, since the loop indexes both lists together.
    ASSERT_EQ(expected.size(), got.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[i][c], expected[i][c], 1e-9) << "sample " << i << " component " << c;
}

// Runs the 36 cases three ways: straight from the exported nodes, through a binary file and
// through an ASCII file. Geometry, knots and the host's own evaluation are each compared.
TEST_F(NurbsTransferTest, EverySurfaceComesBackThroughAVizFile) {
    constexpr int kInMemory = -1;  // imported from the exported nodes themselves
    for (int mode : {kInMemory, int(KVizWriterViz6::eBinary), int(KVizWriterViz6::eAscii)}) {
        SCOPED_TRACE(mode);
        // Uneven weights are used in memory only, because a file would return them as 1.0 and the
        // sampled points would then differ.
        const auto cases = SurfaceCases(mode == kInMemory);
        Host::Reset();
        // Reset replaces the scene, so the root held by the fixture has to be fetched again.
        root_ = Application().GetActiveSceneRoot();
        KVizScene* scene = manager_->CreateKVizScene();
        std::vector<std::vector<std::array<double, 3>>> originals;
        std::vector<CNurbsSurfaceData> records;
        for (const SurfaceCase& c : cases) {
            const X3DObject object = root_.AddNurbsSurface(c.record, CString::FromUtf8(c.name));
            ASSERT_TRUE(object.IsValid());
            // Samples and records are plain copies; the host objects they come from do not outlast
            // the second Reset below.
            originals.push_back(Sample(HostGrid(SurfaceOf(object))));
            records.push_back(SurfaceOf(object).GetData());
            Export(object, scene);
        }
        KVizScene* read = mode == kInMemory ? scene : ThroughFile(scene, mode);
        Host::Reset();  // a fresh host scene to import into
        for (std::size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].name);
            KVizNode* node = read->FindNodeByName(cases[i].name.c_str());
            ASSERT_NE(node, nullptr);
            const X3DObject object = Import(node);
            ASSERT_TRUE(object.IsValid());
            const NurbsSurface surface = SurfaceOf(object);
            const auto got = Sample(HostGrid(surface));
            ASSERT_EQ(got.size(), originals[i].size());
            for (std::size_t k = 0; k < got.size(); ++k)
                for (int c = 0; c < 3; ++c) ASSERT_NEAR(got[k][c], originals[i][k][c], 1e-9) << "sample " << k;
            // The host keeps what it was given: counts, degrees, closure and knots.
            const CNurbsSurfaceData data = surface.GetData();
            for (int d = 0; d < 2; ++d) {
                EXPECT_EQ(data.counts[d], records[i].counts[d]);
                EXPECT_EQ(data.degrees[d], records[i].degrees[d]);
                EXPECT_EQ(data.closed[d], records[i].closed[d]);
                ASSERT_EQ(data.knots[d].size(), records[i].knots[d].size());
                for (std::size_t k = 0; k < data.knots[d].size(); ++k) EXPECT_NEAR(data.knots[d][k], records[i].knots[d][k], 1e-12);
            }
            // The flags mark a closed direction that had to be made open. The closed cases here
            // have even knots, so neither flag may be set.
            EXPECT_FALSE(dynamic_cast<PluginNode*>(node)->mClosedInU);
            EXPECT_FALSE(dynamic_cast<PluginNode*>(node)->mClosedInV);
            // The host's own evaluation agrees with ours.
            const Grid grid = HostGrid(surface);
            // Ties the evaluator of this test to the host's. Without it an error in DeBoor or
            // HostGrid could affect both sides of the comparison above and cancel out.
            for (double a : Samples(grid.first))
                for (double b : Samples(grid.second)) {
                    MATH::CVector3 p;
                    ASSERT_TRUE(surface.EvaluatePosition(a, b, p).Succeeded());
                    const auto q = Evaluate(grid, a, b);
                    for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], q[c], 1e-9);
                }
        }
        // The catalogue is not cleared between modes, so this covers the modes run so far.
        EXPECT_EQ(Refusals(), 0);
    }
}

// Checks the exported attribute directly, with counts, degrees and closure different in the two
// directions so that each value shows which direction it came from.
TEST_F(NurbsTransferTest, ExportExchangesDirectionsAndExtendsKnots) {
    // Host direction 0 has 2 points (degree 1, open), direction 1 has 4 (degree 3, closed).
    CNurbsSurfaceData record;
    record.counts[0] = 4;  // U: the host's direction 1
    record.counts[1] = 2;
    record.degrees[0] = 3;
    record.degrees[1] = 1;
    record.closed[0] = true;
    // Five knots for four closed points. VIZ wants 4 + 4 + 1 = 9, so two are added at each end by
    // the period of 4: 2 - 4 = -2 and 3 - 4 = -1 in front, 1 + 4 = 5 and 2 + 4 = 6 behind.
    record.knots[0] = {0, 1, 2, 3, 4};
    // An open direction has no period and goes on with its end step: two knots become the four
    // that 2 points of order 2 need, {-1, 0, 1, 2}.
    record.knots[1] = {0, 1};
    // Every component of every point is distinct within its column, weights included, so a
    // misplaced point is recognised by x or w alone.
    for (int i = 0; i < 8; ++i) record.controlPoints.insert(record.controlPoints.end(), {double(i), 10.0 + i, 20.0 + i, 1.0 + i});
    X3DObject object = root_.AddNurbsSurface(record, L"s");
    Parameter steps = object.GetParameter(L"geomapprox");
    steps.PutParameterValue(L"gapproxvwustep", CValue(7));
    steps.PutParameterValue(L"gapproxvwvstep", CValue(2));
    KVizNurb* nurb = NurbOf(Export(object, nullptr));
    ASSERT_NE(nurb, nullptr);
    EXPECT_EQ(nurb->GetUCount(), 4);
    EXPECT_EQ(nurb->GetVCount(), 2);
    EXPECT_EQ(nurb->GetUOrder(), 4);
    EXPECT_EQ(nurb->GetVOrder(), 2);
    EXPECT_EQ(nurb->GetUType(), KVizNurb::eClosed);
    EXPECT_EQ(nurb->GetVType(), KVizNurb::eOpen);
    EXPECT_EQ(nurb->GetUStep(), 7);  // unexchanged
    EXPECT_EQ(nurb->GetVStep(), 2);
    const std::vector<double> uKnots(nurb->GetUKnotVector(), nurb->GetUKnotVector() + nurb->GetUKnotCount());
    EXPECT_EQ(uKnots, (std::vector<double>{-2, -1, 0, 1, 2, 3, 4, 5, 6}));
    const std::vector<double> vKnots(nurb->GetVKnotVector(), nurb->GetVKnotVector() + nurb->GetVKnotCount());
    EXPECT_EQ(vKnots, (std::vector<double>{-1, 0, 1, 2}));
    // VIZ point (a, b) is the host's point a in direction 1 and b in direction 0.
    const CControlPointRefArray host = SurfaceOf(object).GetControlPoints();
    for (int b = 0; b < 2; ++b)
        for (int a = 0; a < 4; ++a) {
            const ControlPoint p = host.GetItem(b, a);
            // U runs fastest with a stride of 4, the U count. VIZ point 5 is a = 1, b = 1, the
            // host's item (1, 1).
            const KVizVec4& q = nurb->GetControlPoints()[b * 4 + a];
            EXPECT_EQ(q[0], p.GetX());
            EXPECT_EQ(q[3], p.GetW());
        }
    // No material of its own: the scene's default one, as a single material and texture entry.
    KVizLayer* layer = nurb->GetLayer(0);
    ASSERT_NE(layer, nullptr);
    ASSERT_NE(layer->GetMaterials(), nullptr);
    EXPECT_EQ(layer->GetMaterials()->GetMappingMode(), KVizLayerElement::eAllSame);
    EXPECT_EQ(layer->GetMaterials()->GetReferenceMode(), KVizLayerElement::eIndexToDirect);
    ASSERT_EQ(layer->GetMaterials()->GetIndexArray().GetCount(), 1);
    EXPECT_EQ(layer->GetMaterials()->GetIndexArray()[0], 0);
    ASSERT_NE(layer->GetDiffuseTextures(), nullptr);
    EXPECT_EQ(layer->GetDiffuseTextures()->GetMappingMode(), KVizLayerElement::eAllSame);
    EXPECT_EQ(nurb->GetMaterialCount(0), 1);
}

// The extra knots are split between the ends, the front getting the smaller half. The last two
// cases have 5 host knots for 6 places and are still refused, so at least one extra knot at each
// end is part of the rule.
TEST_F(NurbsTransferTest, KnotRuleFillsEveryKnotAndRefusesWhatDoesNotFit) {
    struct Case {
        std::vector<double> host;
        bool closed;
        int count;
        std::vector<double> expected;  // empty: refused
    } cases[] = {
        {{0, 0, 0, 1, 1, 1}, false, 8, {0, 0, 0, 0, 1, 1, 1, 1}},
        {{0, 1, 2, 3, 4}, true, 9, {-2, -1, 0, 1, 2, 3, 4, 5, 6}},
        {{0, 1, 2, 3, 4}, true, 8, {-1, 0, 1, 2, 3, 4, 5, 6}},  // K - n odd: the last knot continues
        {{0, 1, 2, 3, 4}, true, 7, {-1, 0, 1, 2, 3, 4, 5}},
        {{0, 2}, false, 5, {-2, 0, 2, 4, 6}},                    // fewer host knots than room
        {{3}, false, 3, {}},                                     // one knot: nothing to extrapolate
        {{}, true, 4, {}},
        {{0, 1, 2, 3, 4}, true, 6, {}},                          // more host knots than room
        {{0, 1, 2, 3, 4}, false, 6, {}},
    };
    for (const Case& c : cases) {
        // The 99s show what was written: a filled vector may keep none of them, and a refused one
        // must keep them all.
        std::vector<double> viz(static_cast<std::size_t>(c.count), 99.0);
        const bool done = ExtendHostKnots(c.host, c.closed, viz.data(), c.count);
        EXPECT_EQ(done, !c.expected.empty());
        EXPECT_EQ(viz, c.expected.empty() ? std::vector<double>(static_cast<std::size_t>(c.count), 99.0) : c.expected);
    }
}

// A VIZ surface made directly: types, counts, orders and knots as given, points 0, 1, 2...
KVizNurb* MakeNurb(KVizSdkManager& manager, int uType, int uCount, int uOrder, int vType, int vCount, int vOrder,
                   const std::vector<double>& uKnots, const std::vector<double>& vKnots) {
    KVizNurb* nurb = manager.CreateKVizNurb("");
    // The orders come first because the knot vectors are sized from them when the points are made.
    nurb->SetOrder(uOrder, vOrder);
    EXPECT_TRUE(nurb->InitControlPoints(uCount, uType, vCount, vType));
    // The copies check no length. The caller has to pass count + order knots for an open
    // direction, one more for a closed one and count + 2 order - 1 for a periodic one.
    std::copy(uKnots.begin(), uKnots.end(), nurb->GetUKnotVector());
    std::copy(vKnots.begin(), vKnots.end(), nurb->GetVKnotVector());
    // The x coordinate is the point's index, which lets a test see where a point went. The weights
    // go round 1, 1.25, 1.5.
    for (int i = 0; i < uCount * vCount; ++i) nurb->GetControlPoints()[i] = KVizVec4(i, 2.0 * i, -i, 1.0 + 0.25 * (i % 3));
    return nurb;
}

// In each row the expected list lacks the first and last VIZ knot. A closed or periodic direction
// stays closed with even knots; with uneven ones, such as 1, 2, 4, it is reported as opened
// instead.
TEST_F(NurbsTransferTest, ReadingTrimsKnotsTestsClosureAndReversesRows) {
    struct Case {
        int type, count, order;
        std::vector<double> knots, trimmed;
        bool closed, opened;
    } cases[] = {
        {KVizNurb::eOpen, 4, 4, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, false, false},
        {KVizNurb::eClosed, 4, 4, {-2, -1, 0, 1, 2, 3, 4, 5, 6}, {-1, 0, 1, 2, 3, 4, 5}, true, false},
        {KVizNurb::eClosed, 2, 2, {0, 1, 2, 4, 5}, {1, 2, 4}, false, true},
        {KVizNurb::ePeriodic, 3, 2, {0, 1, 2, 3, 4, 5}, {1, 2, 3, 4}, true, false},
        {KVizNurb::ePeriodic, 3, 2, {0, 1, 2, 3.5, 4, 5}, {1, 2, 3.5, 4}, false, true},
    };
    for (const Case& c : cases) {
        KVizNurb* nurb = MakeNurb(*manager_, c.type, c.count, c.order, KVizNurb::eOpen, 2, 2, c.knots, {0, 0, 1, 1});
        HostSurfaceForm form;
        std::string problem;
        ASSERT_TRUE(ReadVizNurbSurface(*nurb, nurb->GetControlPoints(), nurb->GetControlPointsCount(), form, problem));
        EXPECT_EQ(form.uKnots, c.trimmed);
        EXPECT_EQ(form.vKnots, (std::vector<double>{0, 1}));
        EXPECT_EQ(form.uClosed, c.closed);
        EXPECT_EQ(form.uOpened, c.opened);
        EXPECT_EQ(form.uDegree, c.order - 1);
        EXPECT_EQ(form.uCount, c.count);
        EXPECT_EQ(form.vCount, 2);
    }
    // A 3 x 2 grid: host point u + 3 (1 - v) from VIZ point u + 3 v.
    double viz[6][4], host[6][4];
    // Tens give the point and units the component, so each of the 24 values is unique.
    for (int i = 0; i < 6; ++i)
        for (int c = 0; c < 4; ++c) viz[i][c] = 10 * i + c;
    // The destination is the first argument. VIZ point 0, at u = 0 and v = 0, lands at host index
    // 3.
    ReverseControlPointRows(&host[0][0], &viz[0][0], 3, 2);
    for (int v = 0; v < 2; ++v)
        for (int u = 0; u < 3; ++u)
            for (int c = 0; c < 4; ++c) EXPECT_EQ(host[u + 3 * (1 - v)][c], viz[u + 3 * v][c]);
}

// Covers the periodic type, which the export test does not produce. The file's surface is
// evaluated from its own knots and points, without the converter, and compared with the imported
// one.
TEST_F(NurbsTransferTest, PeriodicFileSurfacesMatchTheirHostSurfaces) {
    for (int d = 1; d <= 3; ++d) {
        SCOPED_TRACE(d);
        constexpr int n = 5;
        const int order = d + 1;
        std::vector<double> uniform;
        // For degree 3 these are 12 knots from -1 to 4.5. The defined interval runs from knot 3 =
        // 0.5 to knot 8 = 3, five spans of 0.5 for five points.
        for (int i = 0; i < n + 2 * order - 1; ++i) uniform.push_back(0.5 * i - 1.0);
        KVizNurb* nurb = MakeNurb(*manager_, KVizNurb::ePeriodic, n, order, KVizNurb::eOpen, 3, 2, uniform, {0, 0, 0.4, 1, 1});
        PluginNode* node = Node(("periodic" + std::to_string(d)).c_str());
        node->SetNodeAttribute(nurb);
        const X3DObject object = Import(node);
        ASSERT_TRUE(object.IsValid());
        Grid file;
        file.first = PeriodicSpline(nurb->GetUKnotVector(), nurb->GetUKnotCount(), n, d);
        file.second.degree = 1;
        // An open VIZ direction already lists its outer knots, so it is a full vector for the
        // evaluator and needs no padding.
        file.second.knots.assign(nurb->GetVKnotVector(), nurb->GetVKnotVector() + nurb->GetVKnotCount());
        file.second.points = {0, 1, 2};
        file.point = [nurb](int u, int v) {
            const KVizVec4& p = nurb->GetControlPoints()[v * n + u];
            return Point4{p[0], p[1], p[2], p[3]};
        };
        ExpectSameSurface(file, HostGrid(SurfaceOf(object)));
        EXPECT_TRUE(SurfaceOf(object).GetData().closed[0]);
        EXPECT_FALSE(node->mClosedInU);
    }
}

TEST_F(NurbsTransferTest, ImportSetsStepsNameMaterialAndFlags) {
    // The U knots that remain after trimming are 1, 2, 4. Their uneven steps are what makes the
    // import open this closed direction.
    KVizNurb* nurb = MakeNurb(*manager_, KVizNurb::eClosed, 2, 2, KVizNurb::eOpen, 2, 2, {0, 1, 2, 4, 5}, {0, 0, 1, 1});
    // Two steps on either side of a limit: 12 arrives as 10, while 4 arrives unchanged.
    nurb->SetStep(12, 4);
    KVizSurfaceMaterial* red = KVizSurfaceMaterial::Create(manager_.get(), "Red");
    KVizSurfaceMaterial* blue = KVizSurfaceMaterial::Create(manager_.get(), "Blue");
    PluginNode* node = Node("Surf");
    node->SetNodeAttribute(nurb);
    // Two materials on one surface: the host object ends up with the first.
    ASSERT_GE(nurb->AddMaterial(red, 0), 0);
    ASSERT_GE(nurb->AddMaterial(blue, 0), 0);
    const X3DObject object = Import(node);
    ASSERT_TRUE(object.IsValid());
    EXPECT_EQ(object.GetName(), CString(L"Surf"));
    Parameter steps = object.GetParameter(L"geomapprox");
    EXPECT_EQ(static_cast<int>(steps.GetParameterValue(L"gapproxvwustep")), 10);
    EXPECT_EQ(static_cast<int>(steps.GetParameterValue(L"gapproxvwvstep")), 4);
    EXPECT_TRUE(node->mClosedInU);  // declared closed, uneven knots: made open
    EXPECT_FALSE(node->mClosedInV);
    EXPECT_FALSE(SurfaceOf(object).GetData().closed[0]);
    EXPECT_EQ(object.GetOwnMaterial().GetName(), CString(L"Red"));
}

// Each accepted shape is expected to cause one SaveShapeKey command, so the test reads the host's
// command record instead of the geometry.
TEST_F(NurbsTransferTest, ShapesBecomeShapeKeyCommandsInHostOrder) {
    KVizNurb* nurb = MakeNurb(*manager_, KVizNurb::eOpen, 3, 2, KVizNurb::eOpen, 2, 2, {0, 0, 1, 2, 2}, {0, 0, 1, 1});
    PluginNode* node = Node("shaped");
    node->SetNodeAttribute(nurb);
    for (const char* name : {"Smile", "Short", "Frown"}) {
        KVizShape* shape = KVizShape::Create(manager_.get(), "");
        // The surface has 3 x 2 = 6 points, so a shape of 5 does not match it.
        shape->InitControlPoints(std::string(name) == "Short" ? 5 : 6);
        // y holds the point's index, which is what the order check at the end reads back.
        for (int i = 0; i < shape->GetControlPointsCount(); ++i) shape->GetControlPoints()[i] = KVizVec4(name[0], i, 0.5 * i, 1);
        ASSERT_GE(nurb->AddShape(shape, name), 0);
    }
    ASSERT_TRUE(Import(node).IsValid());
    std::vector<const Host::CommandCall*> calls;
    for (const Host::CommandCall& call : Host::CommandCalls())
        if (call.name.GetWideString().find(L".ActivePrimitive.Geometry.SaveShapeKey") != std::wstring::npos) calls.push_back(&call);
    ASSERT_EQ(calls.size(), 2u);  // the shape of 5 points is refused
    EXPECT_EQ(Refusals(), 1);
    const wchar_t* names[] = {L"Smile", L"Frown"};
    // The refused shape leaves a gap: Frown keeps its place 2 among the surface's shapes and is
    // not renumbered to 1.
    const int indices[] = {0, 2};
    for (std::size_t k = 0; k < calls.size(); ++k) {
        const CValueArray& a = calls[k]->arguments;
        ASSERT_EQ(a.GetCount(), 7u);
        EXPECT_EQ(static_cast<int>(a[0]), indices[k]);
        EXPECT_EQ(static_cast<double>(a[1]), -1.0);
        EXPECT_EQ(a[4].GetAsText(), CString(names[k]));
        const CValueArray points = a[5].GetArray(), positions = a[6].GetArray();
        ASSERT_EQ(points.GetCount(), 6u);
        // Three coordinates for each of the 6 points, in one flat list. Entry (1, 0) is the third
        // point, so its y is at (1 * 2 + 0) * 3 + 1 = 7 and has to be 1, the VIZ index 0 * 3 + 1.
        ASSERT_EQ(positions.GetCount(), 18u);
        // U outer, V inner: entry (u, v) is the shape's point v * 3 + u.
        for (int u = 0; u < 3; ++u)
            for (int v = 0; v < 2; ++v) EXPECT_EQ(static_cast<double>(positions[static_cast<std::size_t>((u * 2 + v) * 3 + 1)]), v * 3 + u);
    }
}

TEST_F(NurbsTransferTest, HostileCountsAreRefusedWithAWarning) {
    // Orders changed after the knots were sized: the knot counts then overrun the vectors.
    KVizNurb* overrun = MakeNurb(*manager_, KVizNurb::eOpen, 3, 2, KVizNurb::eOpen, 2, 2, {0, 0, 1, 2, 2}, {0, 0, 1, 1});
    // The vector was sized for 3 + 2 = 5 U knots; at order 9 the surface claims 3 + 9 = 12.
    overrun->SetOrder(9, 2);
    // One point per direction at order 1: no knot left between the end ones.
    KVizNurb* bare = MakeNurb(*manager_, KVizNurb::eOpen, 1, 1, KVizNurb::eOpen, 1, 1, {0, 1}, {0, 1});
    // Points that are not U x V.
    KVizNurb* points = MakeNurb(*manager_, KVizNurb::eOpen, 3, 2, KVizNurb::eOpen, 2, 2, {0, 0, 1, 2, 2}, {0, 0, 1, 1});
    // The base class call changes the number of points to 4 and leaves the U and V counts at 3 and
    // 2.
    points->KVizGeometryBase::InitControlPoints(4);
    for (KVizNurb* nurb : {overrun, bare, points}) {
        PluginNode* node = Node("hostile");
        node->SetNodeAttribute(nurb);
        EXPECT_FALSE(Import(node).IsValid());
        EXPECT_FALSE(node->HasHostObject());
    }
    // One refusal for each of the three, and below it no object left behind in the scene.
    EXPECT_EQ(Refusals(), 3);
    EXPECT_EQ(X3DObject(root_).GetChildren().GetCount(), 0);

    // Host surfaces whose knots do not fit their points are left out of the export.
    CNurbsSurfaceData few;
    few.counts[0] = few.counts[1] = 4;
    few.knots[0] = {0, 1};
    few.knots[1] = {0};
    // 4 x 4 points of four components are 64 numbers, so the points are complete and the knots
    // alone are at fault.
    few.controlPoints.assign(64, 1.0);
    const X3DObject object = root_.AddNurbsSurface(few, L"few");
    KVizNurb* nurb = NurbOf(Export(object, nullptr));
    ASSERT_NE(nurb, nullptr);
    // The node still gets a surface attribute, but an empty one.
    EXPECT_EQ(nurb->GetControlPointsCount(), 0);
    bool warned = false;
    for (const Host::LogEntry& entry : Host::Log()) warned = warned || entry.text.GetWideString().find(L"few") != std::wstring::npos;
    EXPECT_TRUE(warned);
}

// The envelope has to be switched off before the points are read and on again afterwards, in that
// order and once each.
TEST_F(NurbsTransferTest, EnvelopedSurfaceHasItsEnvelopeOffWhileRead) {
    // TearDown removes this reader again.
    SetConverterOptionReader([](int index) { return CValue(ExportShapesOption(index)); });
    CNurbsSurfaceData record = SurfaceCases(true)[0].record;
    X3DObject object = root_.AddNurbsSurface(record, L"skin");
    X3DObject bone = root_.AddNull(L"bone");
    CRefArray deformers;
    deformers.Add(bone);
    ASSERT_TRUE(CClusterPropertyBuilder(object.GetActivePrimitive().GetGeometry()).AddEnvelopeWeight(deformers).IsValid());
    Export(object, nullptr);
    std::vector<std::pair<std::wstring, bool>> switched;
    for (const Host::CommandCall& call : Host::CommandCalls())
        if (call.name == CString(L"DeactivateAbove"))
            switched.emplace_back(call.arguments[0].GetAsText().GetWideString(), static_cast<bool>(call.arguments[1]));
    ASSERT_EQ(switched.size(), 2u);
    EXPECT_EQ(switched[0], std::make_pair(std::wstring(L"skin.surfmsh.envelopop"), true));
    EXPECT_EQ(switched[1], std::make_pair(std::wstring(L"skin.surfmsh.envelopop"), false));
    // The command list shows what was asked for; this checks the state the host is left in.
    EXPECT_FALSE(Host::IsOperatorDeactivated(L"skin.surfmsh.envelopop"));
}

}  // namespace geometry_nurbs_test

namespace geometry_nurbs_test {

TEST_F(NurbsTransferTest, ShapeKeysTravelInTheSurfacesPointOrder) {
    SetConverterOptionReader([](int index) { return CValue(ExportShapesOption(index)); });
    CNurbsSurfaceData record;  // U (host direction 1): 3 points, V (direction 0): 2
    record.counts[0] = 3;
    record.counts[1] = 2;
    record.degrees[0] = 2;
    record.degrees[1] = 1;
    // n + d - 1 knots in each direction: 3 + 2 - 1 = 4 and 2 + 1 - 1 = 2.
    record.knots[0] = {0, 1, 2, 3};
    record.knots[1] = {0, 1};
    for (int i = 0; i < 6; ++i) record.controlPoints.insert(record.controlPoints.end(), {double(i), 2.0 * i, 0.5 * i, 1.0});
    const X3DObject object = root_.AddNurbsSurface(record, L"face");
    Geometry geometry = object.GetActivePrimitive().GetGeometry();
    const CLongArray points{0, 1, 2, 3, 4, 5};
    CDoubleArray offsets;  // host point i moves by (i, 10 i, 100 i)
    // Each axis has its own factor, so both a wrong point and a wrong axis can be told from the
    // value.
    for (int i = 0; i < 6; ++i) offsets.insert(offsets.end(), {double(i), 10.0 * i, 100.0 * i});
    ASSERT_TRUE(geometry.SaveShapeKey(0, -1.0, 0, 2, L"Smile", points, offsets).IsValid());
    const MATH::CVector3Array base = geometry.GetPointPositions();

    KVizScene* scene = manager_->CreateKVizScene();
    KVizNurb* nurb = NurbOf(Export(object, scene));
    ASSERT_NE(nurb, nullptr);
    ASSERT_EQ(nurb->GetShapeCount(), 1);
    // VIZ point (a, b) is host point a * 2 + b, its shape point that point moved by its offset.
    const KVizVec4* shape = nurb->GetShape(0)->GetControlPoints();
    for (int b = 0; b < 2; ++b)
        for (int a = 0; a < 3; ++a) {
            const int host = a * 2 + b;
            // The VIZ shape holds finished positions, not offsets. For a = 1, b = 1 it is VIZ
            // point 4 and host point 3, so y is that point's base plus 30.
            EXPECT_EQ(shape[b * 3 + a][1], base[static_cast<std::size_t>(host)].GetY() + 10.0 * host);
        }
    // Checks that the shape operator was addressed during the export, so that the surface can be
    // read without its influence.
    bool combinerOff = false;
    for (const Host::CommandCall& call : Host::CommandCalls())
        combinerOff = combinerOff || (call.name == CString(L"DeactivateAbove") &&
                                      call.arguments[0].GetAsText() == CString(L"face.surfmsh.clustershapecombiner"));
    EXPECT_TRUE(combinerOff);

    KVizScene* read = ThroughFile(scene, KVizWriterViz6::eBinary);
    // Starts a new host scene, so that the command sought below is the one made by the import.
    Host::Reset();
    ASSERT_TRUE(Import(read->FindNodeByName("face")).IsValid());
    const Host::CommandCall* saved = nullptr;
    for (const Host::CommandCall& call : Host::CommandCalls())
        if (call.name.GetWideString().find(L".ActivePrimitive.Geometry.SaveShapeKey") != std::wstring::npos) saved = &call;
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->arguments[4].GetAsText(), CString(L"Smile"));
    // The positions come back in the host's point order.
    const CValueArray positions = saved->arguments[6].GetArray();
    ASSERT_EQ(positions.GetCount(), 18u);
    for (int i = 0; i < 6; ++i) {
        // Positions again, base plus offset. x and z are checked here, while the export check
        // above looked at y.
        EXPECT_DOUBLE_EQ(static_cast<double>(positions[static_cast<std::size_t>(i * 3)]), base[static_cast<std::size_t>(i)].GetX() + i);
        EXPECT_DOUBLE_EQ(static_cast<double>(positions[static_cast<std::size_t>(i * 3 + 2)]), base[static_cast<std::size_t>(i)].GetZ() + 100.0 * i);
    }
}

}  // namespace geometry_nurbs_test

namespace geometry_nurbs_test {

// Follows one material with one image from the host through an ASCII file and back.
TEST_F(NurbsTransferTest, MaterialAndTextureTravelWithTheSurface) {
    X3DObject object = root_.AddNurbsSurface(SurfaceCases(false)[4].record, L"cloth");
    Material material = object.AddMaterial(L"Phong", false, L"Linen");
    const std::string image = (folder_ / "linen.pgm").string();
    // A binary grey image of 8 x 4 pixels, hence the 32 bytes. The unnamed stream closes at the
    // end of the statement, so the file is complete before the clip refers to it.
    std::ofstream(image, std::ios::binary) << "P5\n8 4\n255\n" << std::string(32, '\x40');
    CRef shader;
    Shader(material.GetShaders().GetItem(0L)).GetParameter(L"diffuse").ConnectFromPreset(L"Image", hxTextureShaderFamily, shader);
    Shader(shader).GetParameter(L"tex").Connect(CreateImageClip(CString::FromUtf8(image), L"linen", 8, 4));

    KVizScene* scene = manager_->CreateKVizScene();
    KVizNurb* nurb = NurbOf(Export(object, scene));
    ASSERT_NE(nurb, nullptr);
    ASSERT_EQ(nurb->GetMaterialCount(0), 1);
    ASSERT_EQ(nurb->GetTextureCount(0), 1);
    EXPECT_TRUE(nurb->GetTexture(0, 0)->GetSwapUV());
    // The two layer elements have different types; the casts to their common base let one loop
    // check both.
    for (KVizLayerElement* element : {static_cast<KVizLayerElement*>(nurb->GetLayer(0)->GetMaterials()),
                                      static_cast<KVizLayerElement*>(nurb->GetLayer(0)->GetDiffuseTextures())}) {
        EXPECT_EQ(element->GetMappingMode(), KVizLayerElement::eAllSame);
        ASSERT_EQ(element->GetIndexArray().GetCount(), 1);
        EXPECT_EQ(element->GetIndexArray()[0], 0);
    }

    KVizScene* read = ThroughFile(scene, KVizWriterViz6::eAscii);
    Host::Reset();
    const X3DObject imported = Import(read->FindNodeByName("cloth"));
    ASSERT_TRUE(imported.IsValid());
    const Material own = imported.GetOwnMaterial();
    ASSERT_TRUE(own.IsValid());
    EXPECT_EQ(own.GetName(), CString(L"Linen"));  // materials travel under their own names
    // The file name alone is compared, not the whole path.
    const std::wstring file = own.GetCurrentImageClip().GetFileName().GetWideString();
    EXPECT_NE(file.find(L"linen.pgm"), std::wstring::npos) << std::string(file.begin(), file.end());
}

}  // namespace geometry_nurbs_test
