#pragma once
// Surface evaluators: they turn a rectangular grid of control points (U fastest) into a regular
// grid of vertices, writing a position and a normal (dV x dU, not normalised) per vertex into the
// caller's arrays and, on request, the control points that shape each vertex into a weighted
// mapping. KVIZSurfaceEvaluator evaluates piecewise polynomial patches with a 4 x 4 basis matrix
// per direction; KVIZNURBSurfaceEvaluator evaluates rational B-spline surfaces from knot vectors
// and weights. Every span is read through a window of at most 4 x 4 control points, so orders
// above 4 cannot be represented.
//
// Nothing is evaluated before a gate has accepted the settings: orders 1..4, enough control
// points, steps 1..kVizMaxSurfaceStep, a vertex grid of at most kVizMaxSurfaceVertices, and for
// NURBS knot vectors of exactly the length of their layout. A refused surface has vertex counts
// 0, Evaluate answers false and GetLastError says why.
//
// The tables that depend only on the settings are built once per settings change, so further
// evaluations of the same layout (the shapes of a surface) are one pass over them. The caller's
// arrays (source, destinations, knots, weights, scratch) must outlive the evaluation; the
// destination arrays hold at least GetUVertexCount() x GetVVertexCount() elements.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/math/kviz_vector.h"

class KVizWeightedMapping;

class KVIZSurfaceEvaluator {
public:
    // Samples per span (or per knot span) a direction may be given.
    static constexpr int kVizMaxSurfaceStep = 1024;
    // Vertices a grid may have.
    static constexpr std::int64_t kVizMaxSurfaceVertices = std::int64_t(1) << 26;

    KVIZSurfaceEvaluator();
    virtual ~KVIZSurfaceEvaluator();
    KVIZSurfaceEvaluator(const KVIZSurfaceEvaluator&) = delete;
    KVIZSurfaceEvaluator& operator=(const KVIZSurfaceEvaluator&) = delete;

    // Rebuilds the tables when needed, detects degenerate edges when the source changed, writes
    // every vertex and, with a mapping, its relations. False, with nothing written, when the
    // gate refuses the settings or a destination array is missing.
    virtual bool Evaluate(KVizWeightedMapping* mapping);

    virtual void SetUClosed(int closed);
    virtual void SetVClosed(int closed);
    virtual void SetUStep(int step);
    virtual void SetVStep(int step);
    virtual bool IsUStartDegenerate();
    virtual bool IsUEndDegenerate();
    virtual bool IsVStartDegenerate();
    virtual bool IsVEndDegenerate();
    virtual void SetDestinationVertexArray(KVizVec4* vertices);
    // 0 while the gate refuses the settings.
    virtual unsigned GetUVertexCount();
    virtual unsigned GetVVertexCount();
    virtual void SetDestinationNormalArray(KVizVec4* normals);
    virtual void SetUCardinalTension(double tension);
    virtual void SetVCardinalTension(double tension);
    virtual int SetSourceArray(KVizVec4* points, int uCount, int vCount);
    virtual int SetDataArray(int kind, void* data);

    void SetUOrder(int order);
    void SetVOrder(int order);
    void SetUSpanAdvance(int advance);
    void SetVSpanAdvance(int advance);
    void SetUBasisMatrix(const double matrix[16]);
    void SetVBasisMatrix(const double matrix[16]);
    // Types 0..4 (Bezier, quadric Bezier, cardinal, B-spline, linear) set the matrix, order and
    // span advance and reset the step to 4; any other type changes nothing.
    void SetUBasisType(int type);
    void SetVBasisType(int type);
    // The length of the knot vectors handed to a NURBS evaluator; its gate requires the
    // layout's (open: count + order, closed: count + 2 order - 1).
    void SetUKnotCount(int count) { mU.mKnotCount = count; }
    void SetVKnotCount(int count) { mV.mKnotCount = count; }
    bool IsUClosed() const { return mU.mClosed == 1; }
    bool IsVClosed() const { return mV.mClosed == 1; }
    // Runs the gate; false with the reason in GetLastError.
    bool Validate();
    const char* GetLastError() const { return mError.c_str(); }
    // Bytes the evaluator holds for its tables and work arrays.
    std::size_t GetMemoryUsage() const;

protected:
    // Everything one direction needs; U and V are two of them.
    struct Direction {
        int mClosed = 0;
        int mOrder = 4;
        int mStep = 4;
        int mSpanAdvance = 1;
        unsigned mVertexCount = 0;
        int mCount = 0;
        double mTension = 0.0;
        bool mBasisSet = false;
        double mBasisMatrix[16] = {};
        double mDerivativeCoefficients[12] = {};
        // Spans of the current layout, found by the gate.
        int mSpanCount = 0;
        // Four basis values (derivatives) per sample.
        std::vector<double> mBasisTable;
        std::vector<double> mDerivativeTable;
        // Per vertex column (row): the window's first control point and the sample's entry.
        std::vector<int> mWindowStart;
        std::vector<int> mSample;
        // Scales the derivatives of the products.
        double mDerivativeScale = 1.0;
        // NURBS: the knots, their count and the window moves per span.
        const double* mKnots = nullptr;
        int mKnotCount = -1;
        std::vector<int> mSpanAdvances;
        bool mStartDegenerate = false;
        bool mEndDegenerate = false;

        bool IsClosed() const { return mClosed == 1; }
    };

    // Fills the direction's span count; false with a reason when its layout is refused.
    virtual bool LayoutDirection(Direction& direction, const char* name);
    // Checks of the data arrays beyond the layout; false with a reason.
    virtual bool ValidateData() { return true; }
    // Vertex count of an accepted layout.
    virtual unsigned CountVertices(const Direction& direction) const;
    // Basis tables, window starts and sample entries of the direction.
    virtual void ComputeBasis(Direction& direction);
    virtual void ComputeWeightSums() {}
    virtual void EvaluateSurface();
    unsigned BuildWeightedMapping(KVizWeightedMapping& mapping);
    // Factors of the mapping's weights, one per control point; null for none.
    virtual const double* MappingFactors() const { return nullptr; }
    // The layout the tables were built for: a change rebuilds them.
    virtual std::vector<std::int64_t> LayoutKey() const;

    void ComputeUBasis() { ComputeBasis(mU); }
    void ComputeVBasis() { ComputeBasis(mV); }
    void ComputeBasisProducts();
    void DetectDegenerateEdges();
    void FixDegenerateNormals();
    // Adds a relation (control point, vertex, weight) for every weight not equal to 0.
    static void AddWindowToMapping(KVizWeightedMapping& mapping, int vertex, const int* points,
                                   const double* weights, int count);
    bool Refuse(const std::string& reason);

    // The window of vertex (j, i): its rows and columns folded into the grid.
    void WindowOf(int j, int i, int rows[4], int columns[4]) const;
    // The product entry of vertex (j, i).
    int EntryOf(int j, int i) const {
        return mV.mSample[static_cast<std::size_t>(j)] * SampleCount(mU) +
               mU.mSample[static_cast<std::size_t>(i)];
    }
    static int SampleCount(const Direction& d) { return static_cast<int>(d.mBasisTable.size() / 4); }
    void StoreVertex(std::size_t vertex, const double position[3], const double du[3],
                     const double dv[3]);

    Direction mU, mV;
    KVizVec4* mDestinationVertices = nullptr;
    KVizVec4* mDestinationNormals = nullptr;
    const KVizVec4* mSource = nullptr;
    std::vector<KVizVec4> mUDerivatives, mVDerivatives;
    bool mSettingsChanged = true;
    bool mSourceChanged = true;
    // Three product tables, 16 values per (V sample, U sample) entry.
    std::vector<double> mProducts, mUDerivativeProducts, mVDerivativeProducts;

private:
    void SetBasisMatrix(Direction& direction, const double matrix[16]);
    void SetBasisType(Direction& direction, int type);
    void SetCardinalTension(Direction& direction, double tension);
    unsigned VertexCount(Direction& direction);
    bool RowCollapses(int row) const;
    bool ColumnCollapses(int column) const;
    std::vector<std::int64_t> mBuiltLayout;
    std::string mError;
};

class KVIZNURBSurfaceEvaluator : public KVIZSurfaceEvaluator {
public:
    enum EDataKind {
        eWeights = 0,
        eUKnots = 1,
        eVKnots = 2,
        eReserved3 = 3,
        eReserved4 = 4,
        eHomogeneousPoints = 5
    };

    KVIZNURBSurfaceEvaluator();
    ~KVIZNURBSurfaceEvaluator() override;

    int SetDataArray(int kind, void* data) override;

protected:
    bool LayoutDirection(Direction& direction, const char* name) override;
    unsigned CountVertices(const Direction& direction) const override;
    void ComputeBasis(Direction& direction) override;
    void ComputeWeightSums() override;
    void EvaluateSurface() override;
    bool ValidateData() override;
    const double* MappingFactors() const override { return mWeights; }
    std::vector<std::int64_t> LayoutKey() const override;

private:
    // Weighted points (w x, w y, w z) into the scratch array.
    void FillHomogeneousPoints();

    const double* mWeights = nullptr;
    double* mHomogeneousPoints = nullptr;
    void* mReserved3 = nullptr;
    void* mReserved4 = nullptr;
    std::vector<double> mWeightSums;
};

// A polynomial evaluator with the basis type of each direction set.
std::unique_ptr<KVIZSurfaceEvaluator> CreateSurfaceEvaluator(int uType, int vType);
// A NURBS evaluator with its two orders set.
std::unique_ptr<KVIZSurfaceEvaluator> CreateNURBSurfaceEvaluator(int uOrder, int vOrder);
