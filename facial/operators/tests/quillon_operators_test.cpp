/*
 * Tests the weights the operators produce, comparing them with the reference calculation in
 * reference_weight.h. The operators of ztr_QuillonOp come from the apply command, one per clip,
 * while the other types are built by hand with MultiClipOperator, which needs the sampler blob to
 * exist first. A test then moves the control, which evaluates the operators, and reads the
 * weights. Preset values such as 0.77 reveal whether an operator wrote to a target at all.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "facial/operators/quillon_operators.h"
#include "facial/sampler/tests/reference_weight.h"
#include "platform/halvex/halvex_userdata.h"
#include "quillon_host.h"

using namespace Halvex;

namespace {

const double kUnitScale[3] = {1, 1, 1};

// The position is the control's place after mapping into the sampler's unit box, not its raw local
// position. The scale is the stored one, with 0 for an axis that is off.
double Expected(const double scale[3], double n0, double n1, double n2, int cell, double x, double y, double z) {
    double n[3] = {n0, n1, n2};
    const double control[3] = {x, y, z};
    return ReferenceCell(scale, n, cell, control);
}

// An operator defined outside the plug-in: ports and parameters as its callbacks read them.
CustomOperator MultiClipOperator(const FaceRig& rig, const wchar_t* type, double n0, double n1, double n2, long clipCount,
                                 bool noNeutralPose) {
    // The type has to be known to the host before the factory is asked to create an operator of
    // it.
    Host::DefineOperator(type);
    const Factory factory = Application().GetFactory();
    CustomOperator op(factory.CreateObject(type));
    op.AddInputPort(rig.control.GetKinematics().GetLocal(), L"InCntrlLocal");
    op.AddInputPort(rig.face.GetKinematics().GetLocal(), L"InParentCntrlLocal");
    // Finds the blob by name on the control, so WriteSamplerData must have run before this.
    op.AddInputPort(UserDataBlob(rig.control.GetProperties().GetItem(L"SamplerData")), L"InSamplerMatrixBlob");
    const struct {
        const wchar_t* name;
        CValue::DataType type;
        CValue value;
    } parameters[] = {{L"n0", CValue::siDouble, CValue(n0)},
                      {L"n1", CValue::siDouble, CValue(n1)},
                      {L"n2", CValue::siDouble, CValue(n2)},
                      {L"ClipCount", CValue::siInt4, CValue(static_cast<int>(clipCount))},
                      {L"NoNeutralPose", CValue::siBool, CValue(noNeutralPose)}};
    for (const auto& p : parameters) {
        Parameter added;
        op.AddParameter(factory.CreateParamDef(p.name, p.type, 4, p.name, L"", p.value, CValue(), CValue(), CValue(), CValue()),
                        added);
    }
    // Returned unconnected: the caller first adds the output ports its test needs and then calls
    // Connect.
    return op;
}

// ZT_ShapesOp with one port per clip, Outweight0, Outweight1, ...
CustomOperator ShapesOperator(const FaceRig& rig, double n0, double n1, double n2, long clipCount, bool noNeutralPose) {
    CustomOperator op = MultiClipOperator(rig, L"ZT_ShapesOp", n0, n1, n2, clipCount, noNeutralPose);
    // The ports follow the rig's clips and not clipCount, so the two can differ.
    for (std::size_t c = 0; c < rig.clips.size(); ++c)
        op.AddOutputPort(rig.clips[c].GetParameter(L"weight"), CString(L"Outweight" + std::to_wstring(c)));
    return op;
}

// Runs the command instead of writing bytes, so the operators read what the plug-in itself stores.
void WriteSamplerData(const FaceRig& rig) {
    CValueArray arguments;
    arguments.Add(CValue(rig.samplerBox));
    arguments.Add(CValue(rig.control));
    arguments.Add(CValue(rig.face));
    rig.Run(L"zt_AddSamplerDataCache", arguments);
}

struct Pose {
    double x, y, z;
};

// The unit box runs from -0.5 to 0.5 on each axis. The list has two opposite corners, the centre,
// points on faces and inside, and one point far outside, (3, -4, 0.2).
const Pose kPoses[] = {{-0.5, -0.5, -0.5}, {0.5, 0.5, 0.5}, {0, 0, 0},       {0.25, -0.5, 0.1},
                       {0.5, 0, -0.25},    {3, -4, 0.2},    {0.49, 0.01, -0.3}, {-0.1, 0.4, 0.5}};

}  // namespace

TEST(QuillonOperators, ClipWeightsFollowTheControlThroughTheGrid) {
    const struct {
        long n[3];
        int clips;
    } grids[] = {{{0, 0, 0}, 8}, {{1, 1, 1}, 27}, {{1, 0, 2}, 30}};
    for (const auto& g : grids) {
        FaceRig rig(g.clips);
        rig.Run(L"zt_ApplyQuillonOp", rig.ApplyArguments(g.n[0], g.n[1], g.n[2]));
        for (const Pose& p : kPoses) {
            rig.MoveControl(p.x, p.y, p.z);
            for (int c = 0; c < g.clips; ++c)
                EXPECT_NEAR(rig.Weight(static_cast<std::size_t>(c)),
                            Expected(kUnitScale, g.n[0], g.n[1], g.n[2], c, p.x, p.y, p.z), 1e-12)
                    << "cell " << c << " at " << p.x << "," << p.y << "," << p.z;
        }
    }
}

TEST(QuillonOperators, ScaledAndMovedSamplerMapsTheControlIntoItsUnitBox) {
    FaceRig rig(27);
    Place(rig.samplerBox, "pos", 1, 0, 0);
    Place(rig.samplerBox, "scl", 2, 2, 0.001);  // z off
    rig.Run(L"zt_ApplyQuillonOp", rig.ApplyArguments(1, 1, 1));
    const double scale[3] = {2, 2, 0};
    // In the box this is ((1.5 - 1) / 2, -0.5 / 2) = (0.25, -0.25). The z axis is off because
    // 0.001 is below the threshold, so the 7 has no effect and z counts as 0.
    rig.MoveControl(1.5, -0.5, 7);
    double sum = 0;
    for (int c = 0; c < 9; ++c) {
        EXPECT_NEAR(rig.Weight(static_cast<std::size_t>(c)), Expected(scale, 1, 1, 1, c, 0.25, -0.25, 0), 1e-12) << c;
        sum += rig.Weight(static_cast<std::size_t>(c));
    }
    // The nine cells share the whole weight between them.
    EXPECT_NEAR(sum, 1.0, 1e-12);
    // Cells past the 3x3 grid of x and y (z has one sample) get nothing here.
    for (int c = 9; c < 27; ++c) EXPECT_EQ(rig.Weight(static_cast<std::size_t>(c)), 0.0) << c;
}

TEST(QuillonOperators, SingleClipOperatorNeverComposesTheParentPose) {
    double weights[2][8];
    for (bool flag : {false, true}) {
        FaceRig rig(8);
        // With the face away from the origin, composing its pose would turn the control's (0.1,
        // -0.2, 0.3) into (0.4, 0, 0.4) and change the weights. Both flag values must give
        // identical results.
        Place(rig.face, "pos", 0.3, 0.2, 0.1);
        rig.Run(L"zt_ApplyQuillonOp", rig.ApplyArguments(0, 0, 0, flag));
        rig.MoveControl(0.1, -0.2, 0.3);
        // The flag serves as the row index, false being 0 and true 1.
        for (std::size_t c = 0; c < 8; ++c) weights[flag][c] = rig.Weight(c);
    }
    for (int c = 0; c < 8; ++c) EXPECT_EQ(weights[0][c], weights[1][c]) << c;
}

TEST(QuillonOperators, FirstEvaluationFixesThePoseLaterDensitiesChangeOnlyTheTerms) {
    FaceRig rig(8);
    rig.Run(L"zt_ApplyQuillonOp", rig.ApplyArguments(0, 0, 0));
    rig.MoveControl(0.25, 0.1, -0.2);
    const double before = rig.Weight(7);
    // The sampler moves and its blob is written again: the operators keep the first pose.
    Place(rig.samplerBox, "pos", 0.4, 0, 0);
    WriteSamplerData(rig);
    Host::EvaluateOperators();
    // Compared exactly, since the same pose and parameters must repeat the same calculation.
    EXPECT_EQ(rig.Weight(7), before);
    // n0 becomes 1: two samples on x still, a full-step tent and no half term on x.
    Operator(Host::Operators().GetItem(7)).GetParameter(L"n0").PutValue(CValue(1.0));
    Host::EvaluateOperators();
    // P is the sample of cell 7, the corner (0.5, 0.5, 0.5). The step stays 1, the distance
    // between the two samples at -0.5 and 0.5, because the grid was fixed with density 0.
    const double n[3] = {1, 0, 0}, v[3] = {0.25, 0.1, -0.2}, P[3] = {0.5, 0.5, 0.5}, step[3] = {1, 1, 1};
    const int on[3] = {1, 1, 1};
    EXPECT_DOUBLE_EQ(rig.Weight(7), ReferenceWeight(v, P, on, n, step));
    EXPECT_NE(rig.Weight(7), before);
}

TEST(QuillonOperators, BlobOfAnotherSizeGivesZeroAndOneWarningUntilWritten) {
    FaceRig rig(8);
    rig.Run(L"zt_ApplyQuillonOp", rig.ApplyArguments(0, 0, 0));
    UserDataBlob blob(rig.control.GetProperties().GetItem(L"SamplerData"));
    const unsigned char shorter[64] = {};
    // Shortened before the first move, because an operator that has already read a pose keeps it
    // and would not look at the blob again.
    blob.PutValue(shorter, sizeof shorter);
    // A non-zero start shows that the 0 expected below was written by the operator.
    rig.clips[0].GetParameter(L"weight").PutValue(CValue(0.9));
    const std::size_t logged = Host::Log().size();
    rig.MoveControl(-0.5, -0.5, -0.5);
    // The second move evaluates again with the blob still short and must not log a second time.
    rig.MoveControl(-0.4, -0.5, -0.5);
    EXPECT_EQ(rig.Weight(0), 0.0);
    ASSERT_EQ(Host::Log().size(), logged + 8);  // once per operator
    EXPECT_EQ(Host::Log()[logged].text.ToUtf8(),
              "ztr_QuillonOp: the sampler data holds 64 bytes, not the 128 of a sampler pose; its weights stay 0 until "
              "it is written");
    EXPECT_EQ(Host::Log()[logged].severity, 4);
    WriteSamplerData(rig);
    Host::EvaluateOperators();
    // The weight belongs to the last position, and writing the blob was enough to bring the
    // operators back.
    EXPECT_DOUBLE_EQ(rig.Weight(0), Expected(kUnitScale, 0, 0, 0, 0, -0.4, -0.5, -0.5));
    EXPECT_EQ(Host::Log().size(), logged + 8);
}

// A blob longer than a sampler pose: the pose is its first 128 bytes.
TEST(QuillonOperators, LongerBlobIsReadFromItsFirstBytes) {
    FaceRig rig(8);
    rig.Run(L"zt_ApplyQuillonOp", rig.ApplyArguments(1, 1, 1));
    UserDataBlob blob(rig.control.GetProperties().GetItem(L"SamplerData"));
    const unsigned char* bytes = nullptr;
    unsigned int size = 0;
    blob.GetValue(bytes, size);
    ASSERT_EQ(size, 128u);
    // The pose is copied out before the blob is overwritten, then padded with 72 non-zero bytes
    // that would disturb the result if they were read.
    std::vector<unsigned char> longer(bytes, bytes + size);
    longer.resize(200, 0x5a);
    blob.PutValue(longer.data(), static_cast<unsigned int>(longer.size()));
    const std::size_t logged = Host::Log().size();
    rig.MoveControl(0.25, -0.5, 0.1);
    // The grid has 27 cells, but only the first 8 have a clip.
    for (std::size_t c = 0; c < 8; ++c)
        EXPECT_NEAR(rig.Weight(c), Expected(kUnitScale, 1, 1, 1, static_cast<int>(c), 0.25, -0.5, 0.1), 1e-12) << c;
    EXPECT_EQ(Host::Log().size(), logged);
}

TEST(QuillonShapesOp, EveryPortGetsTheWeightItsNameCarries) {
    for (bool noNeutralPose : {false, true}) {
        FaceRig rig(27);
        Place(rig.face, "pos", 0.1, -0.2, 0.05);
        // Written after the face has moved. The sampler is a child of the face, so its relative
        // pose is still the identity.
        WriteSamplerData(rig);
        ShapesOperator(rig, 1, 1, 1, 27, noNeutralPose).Connect();
        for (const Pose& p : kPoses) {
            rig.MoveControl(p.x, p.y, p.z);
            // With NoNeutralPose the control's pose is taken through the face's local pose.
            const double dx = noNeutralPose ? 0.1 : 0, dy = noNeutralPose ? -0.2 : 0, dz = noNeutralPose ? 0.05 : 0;
            for (int c = 0; c < 27; ++c)
                EXPECT_NEAR(rig.Weight(static_cast<std::size_t>(c)),
                            Expected(kUnitScale, 1, 1, 1, c, p.x + dx, p.y + dy, p.z + dz), 1e-12)
                    << c << (noNeutralPose ? " composed" : "");
        }
        // One evaluation: one update per port.
        EXPECT_EQ(Host::OperatorCalls().back().port, 26);
    }
}

TEST(QuillonShapesOp, PortsPastClipCountAndOddNamesAreLeftAlone) {
    FaceRig rig(4);
    WriteSamplerData(rig);
    CustomOperator op = MultiClipOperator(rig, L"ZT_ShapesOp", 0, 0, 0, 2, false);
    // With ClipCount 2, Outweight0 and Outweight1 are served. Outweight01 is no valid name because
    // of its leading zero, and Outweight3 is past the count; both must keep 0.77.
    const wchar_t* names[] = {L"Outweight0", L"Outweight01", L"Outweight1", L"Outweight3"};
    for (std::size_t c = 0; c < 4; ++c) op.AddOutputPort(rig.clips[c].GetParameter(L"weight"), names[c]);
    for (const Clip& clip : rig.clips) clip.GetParameter(L"weight").PutValue(CValue(0.77));
    op.Connect();
    rig.MoveControl(-0.5, -0.5, -0.5);
    EXPECT_EQ(rig.Weight(0), 1.0);
    EXPECT_EQ(rig.Weight(1), 0.77);
    EXPECT_EQ(rig.Weight(2), 0.0);
    EXPECT_EQ(rig.Weight(3), 0.77);
    // ClipCount grows to 4: the offsets are laid out again for four cells.
    op.GetParameter(L"ClipCount").PutValue(CValue(4));
    // Only z differs from the earlier corner, and the full weight moves from cell 0 to cell 1, so
    // z is the axis that runs fastest. Weight(2) is that cell, as the third port is named
    // Outweight1.
    rig.MoveControl(-0.5, -0.5, 0.5);
    EXPECT_EQ(rig.Weight(0), 0.0);
    EXPECT_EQ(rig.Weight(2), 1.0);
    EXPECT_EQ(rig.Weight(3), 0.0);
    // More than there are ports, or negative: clamped.
    for (int count : {1 << 30, -5}) {
        op.GetParameter(L"ClipCount").PutValue(CValue(count));
        Host::EvaluateOperators();
    }
    // Cell 0 has weight 0 at this position, and a negative count writes to no port, so the value
    // is 0 after both.
    EXPECT_EQ(rig.Weight(0), 0.0);
}

// Ports need not be there for every cell: a port gets its weight when its index is below
// ClipCount, however few ports the operator has.
TEST(QuillonShapesOp, SparsePortsBelowClipCountGetTheirWeights) {
    // The sets cover a lone port, a gap, descending order, and a cell that exists in the grid but
    // is not below the ClipCount of 9.
    const std::vector<std::vector<int>> cases = {{3}, {0, 8}, {8, 1}, {26}};
    for (const std::vector<int>& indices : cases) {
        FaceRig rig(static_cast<int>(indices.size()));
        WriteSamplerData(rig);
        CustomOperator op = MultiClipOperator(rig, L"ZT_ShapesOp", 1, 1, 1, 9, false);
        for (std::size_t p = 0; p < indices.size(); ++p)
            op.AddOutputPort(rig.clips[p].GetParameter(L"weight"), CString(L"Outweight" + std::to_wstring(indices[p])));
        for (const Clip& clip : rig.clips) clip.GetParameter(L"weight").PutValue(CValue(0.77));
        op.Connect();
        for (const Pose& pose : {Pose{0.25, -0.5, 0.1}, Pose{0.5, 0.5, 0.5}}) {
            rig.MoveControl(pose.x, pose.y, pose.z);
            for (std::size_t p = 0; p < indices.size(); ++p) {
                if (indices[p] < 9) {
                    EXPECT_NEAR(rig.Weight(p), Expected(kUnitScale, 1, 1, 1, indices[p], pose.x, pose.y, pose.z), 1e-12)
                        << indices[p];
                } else {
                    EXPECT_EQ(rig.Weight(p), 0.77) << indices[p];
                }
            }
        }
    }
}

// A port named for a cell far out (and ClipCount as large): the weights are worked out for the
// named cells only, so memory follows the ports, not the index their names carry.
TEST(QuillonShapesOp, AFarIndexSizesNothingByItself) {
    FaceRig rig(3);
    WriteSamplerData(rig);
    CustomOperator op = MultiClipOperator(rig, L"ZT_ShapesOp", 1, 1, 1, 2000000000, false);
    // The first index is the last one below ClipCount. 13 is the centre of the 3 x 3 x 3 grid, as
    // 1 * 9 + 1 * 3 + 1 = 13.
    const int indices[] = {1999999999, 13, 2000000001};
    for (std::size_t p = 0; p < 3; ++p)
        op.AddOutputPort(rig.clips[p].GetParameter(L"weight"), CString(L"Outweight" + std::to_wstring(indices[p])));
    for (const Clip& clip : rig.clips) clip.GetParameter(L"weight").PutValue(CValue(0.77));
    op.Connect();
    rig.MoveControl(0.1, -0.2, 0.05);
    EXPECT_EQ(rig.Weight(0), Expected(kUnitScale, 1, 1, 1, indices[0], 0.1, -0.2, 0.05));
    EXPECT_NEAR(rig.Weight(1), Expected(kUnitScale, 1, 1, 1, 13, 0.1, -0.2, 0.05), 1e-12);
    // Makes sure the comparison above is not met by two zeros.
    EXPECT_GT(rig.Weight(1), 0.0);
    EXPECT_EQ(rig.Weight(2), 0.77);  // past ClipCount
    // ClipCount lowered below the far port: it is left alone from then on, the near one still
    // follows the control.
    op.GetParameter(L"ClipCount").PutValue(CValue(20));
    // A fresh value, so that any further write to the far port would show.
    rig.clips[0].GetParameter(L"weight").PutValue(CValue(0.5));
    rig.MoveControl(0.0, 0.0, 0.0);
    EXPECT_EQ(rig.Weight(0), 0.5);
    EXPECT_NEAR(rig.Weight(1), Expected(kUnitScale, 1, 1, 1, 13, 0, 0, 0), 1e-12);
}

TEST(QuillonSamplerOp, WeightsGoToTheParametersOfTheOutputProperty) {
    FaceRig rig(0);
    WriteSamplerData(rig);
    CustomProperty weights(rig.control.AddProperty(L"CustomProperty", false, L"Weights"));
    for (int c = 0; c < 8; ++c) {
        Parameter added;
        weights.AddParameter(CString(L"w" + std::to_wstring(c)), CValue::siDouble, 4, L"", L"", CValue(0.5), added);
    }
    // ClipCount starts at 0, so connecting and evaluating must leave the parameters at their
    // default of 0.5.
    CustomOperator op = MultiClipOperator(rig, L"ZT_SamplerOp", 0, 0, 0, 0, false);
    // One port targets the whole property, and the operator fills w0, w1 and so on in cell order.
    op.AddOutputPort(weights, L"Out");
    ASSERT_TRUE(op.Connect().Succeeded());
    rig.MoveControl(0.5, 0.5, 0.5);
    for (int c = 0; c < 8; ++c) EXPECT_EQ(static_cast<double>(weights.GetParameterValue(CString(L"w" + std::to_wstring(c)))), 0.5);
    // A count of 100 exceeds the eight parameters and must give the same weights as a count of 8.
    for (int count : {8, 100}) {
        op.GetParameter(L"ClipCount").PutValue(CValue(count));
        rig.MoveControl(0.5, 0.0, 0.5);
        for (int c = 0; c < 8; ++c)
            EXPECT_DOUBLE_EQ(static_cast<double>(weights.GetParameterValue(CString(L"w" + std::to_wstring(c)))),
                             Expected(kUnitScale, 0, 0, 0, c, 0.5, 0.0, 0.5))
                << c;
    }
}

TEST(QuillonSimpleMultiOp, WritesOneHalf) {
    FaceRig rig(1);
    Host::DefineOperator(L"SimpleMultiOp");
    CustomOperator op(Application().GetFactory().CreateObject(L"SimpleMultiOp"));
    // This operator has no inputs, and its port name plays no part in the result.
    op.AddOutputPort(rig.clips[0].GetParameter(L"weight"), L"anything");
    ASSERT_TRUE(op.Connect().Succeeded());
    Host::EvaluateOperators();
    EXPECT_EQ(rig.Weight(0), 0.5);
}

TEST(QuillonShapesOp, PortNamesReadAsTheHostWritesNumbers) {
    const struct {
        const wchar_t* name;
        // Wider than 32 bits, since 9999999999 must come back intact. -1 marks a name that is no
        // weight port: one with no digits, a leading zero, a sign, other characters around it, a
        // different case, or, in the last numeric case, eleven digits.
        long long index;
    } cases[] = {{L"Outweight0", 0},          {L"Outweight12", 12},     {L"Outweight", -1},    {L"Outweight012", -1},
                 {L"outweight1", -1},         {L"Outweight1a", -1},     {L"Outweight-1", -1},  {L"Outweight9999999999", 9999999999},
                 {L"Outweight99999999999", -1}, {L"XOutweight1", -1}};
    for (const auto& c : cases) EXPECT_EQ(quillon::OutweightIndex(c.name), c.index) << CString(c.name).ToUtf8();
}
