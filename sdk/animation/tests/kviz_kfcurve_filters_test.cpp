// The curve filters as scene objects: created by class through the manager, each wrapper
// forwards to its engine; the base class answers as an empty filter.
#include <gtest/gtest.h>

#include <memory>

#include "animation/kviz_kfcurve_filters.h"
#include "core/math/kviz_affine_matrix.h"
#include "core/support/kerror_state.h"
#include "kfcurve_filter_test_support.h"

using namespace filter_test;

namespace {

// Checks that filter objects created through a scene manager pass their calls on to the engines
// behind them, and that the base class gives fixed, empty answers. The fixture brings up the
// library, then a manager, then the class registrations, and undoes this in reverse around each
// test. Tests create filters by raw pointer and never destroy them, since the manager's object
// list is emptied at the end. Curves are held apart from the manager, through CurvePtr.
class KVizKFCurveFiltersTest : public ::testing::Test {
protected:
    void SetUp() override {
        KPlug::LibraryInit();
        mManager = std::make_unique<KVizSdkManagerBase>();
        // The class ids are static and outlive each manager, so the base's id stands for all five:
        // once it is valid, later tests skip the whole block. The base is registered first because
        // the other four name its id as their parent.
        if (!KVizKFCurveFilters::ClassId.IsValid()) {
            mManager->RegisterClass(KVizKFCurveFilters::ClassId, "KVizKFCurveFilters",
                                    KVizObject::ClassId, &KVizKFCurveFilters::Allocate);
            mManager->RegisterClass(KVizKFCurveFilterConstantKeyReducer::ClassId,
                                    "KVizKFCurveFilterConstantKeyReducer",
                                    KVizKFCurveFilters::ClassId,
                                    &KVizKFCurveFilterConstantKeyReducer::Allocate);
            mManager->RegisterClass(KVizKFCurveFilterMatrixConverter::ClassId,
                                    "KVizKFCurveFilterMatrixConverter",
                                    KVizKFCurveFilters::ClassId,
                                    &KVizKFCurveFilterMatrixConverter::Allocate);
            mManager->RegisterClass(KVizKFCurveFilterResample::ClassId,
                                    "KVizKFCurveFilterResample", KVizKFCurveFilters::ClassId,
                                    &KVizKFCurveFilterResample::Allocate);
            mManager->RegisterClass(KVizKFCurveFilterUnroll::ClassId, "KVizKFCurveFilterUnroll",
                                    KVizKFCurveFilters::ClassId,
                                    &KVizKFCurveFilterUnroll::Allocate);
        }
    }
    void TearDown() override {
        while (mManager->GetObjectCount() > 0) mManager->GetObject(KClassId(), 0)->Destroy();
        // Must come before LibraryRelease: left to the fixture's destructor, the manager would be
        // torn down after the library.
        mManager.reset();
        KPlug::LibraryRelease();
    }
    // Held by pointer so that it can be built after LibraryInit and dropped before LibraryRelease,
    // which a plain member could not.
    std::unique_ptr<KVizSdkManagerBase> mManager;
};

TEST_F(KVizKFCurveFiltersTest, WrappersReportTheirEnginesNames) {
    struct Case {
        KVizKFCurveFilters* filter;
        const char* name;
    } cases[] = {
        {KVizKFCurveFilterConstantKeyReducer::Create(mManager.get(), ""), "Constant Key Reducer"},
        {KVizKFCurveFilterMatrixConverter::Create(mManager.get(), ""), "FCurve Matrix Converter"},
        {KVizKFCurveFilterResample::Create(mManager.get(), "mine"), "FCurve Resample"},
        {KVizKFCurveFilterUnroll::Create(mManager.get(), ""), "Unroll Filter"},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.filter, nullptr);
        // The resample filter was created as "mine" yet reports the engine's name: the object name
        // plays no part in GetName.
        EXPECT_STREQ(c.filter->GetName(), c.name);
        EXPECT_EQ(c.filter->GetStartTime(), KTIME_MINUS_INFINITY);
        EXPECT_EQ(c.filter->GetStopTime(), KTIME_PLUS_INFINITY);
        // -1 means no error yet; 0 is already a real error id, as the zero period in the next test
        // shows.
        EXPECT_EQ(c.filter->GetLastErrorID(), -1);
        ASSERT_NE(c.filter->GetError(), nullptr);
    }
}

TEST_F(KVizKFCurveFiltersTest, WrappersForwardToTheEngine) {
    KVizKFCurveFilterResample* resample = KVizKFCurveFilterResample::Create(mManager.get(), "");
    CurvePtr curve = MakeCurve({{0, 0}, {1, 10}});
    resample->SetPeriod(KTime(0));
    EXPECT_FALSE(resample->Apply(*curve));
    EXPECT_EQ(resample->GetLastErrorID(), 0);
    EXPECT_STREQ(resample->GetLastErrorString(), "Bad Period");
    resample->SetPeriod(Sec(0.25));
    resample->SetStartTime(Sec(0.5));
    EXPECT_EQ(resample->GetStartTime(), Sec(0.5));
    // The start at 0.5 s falls between key 0 at 0 s and key 1 at 1 s, and the answer is the
    // earlier one.
    EXPECT_EQ(resample->GetStartKey(*curve), 0);
    EXPECT_TRUE(resample->Apply(*curve));
    EXPECT_EQ(curve->GetKeyCount(), 4);  // 0, 0.5, 0.75, 1
    resample->Reset();
    EXPECT_EQ(resample->GetStartTime(), KTIME_MINUS_INFINITY);

    KVizKFCurveFilterUnroll* unroll = KVizKFCurveFilterUnroll::Create(mManager.get(), "");
    CurvePtr x = MakeSeries({170, -170}), y = MakeSeries({0, 0}), z = MakeSeries({0, 0});
    KFCurve* curves[3] = {x.get(), y.get(), z.get()};
    EXPECT_TRUE(unroll->Apply(curves, 3));
    // From 170 to -170 is a jump of -340; adding a full turn gives 190, a step of only 20.
    EXPECT_EQ(Values(*x), (std::vector<float>{170, 190}));

    KVizKFCurveFilterMatrixConverter* converter =
        KVizKFCurveFilterMatrixConverter::Create(mManager.get(), "");
    EXPECT_TRUE(converter->SetSourceMatrix(0, KVizAffineMatrix()));
    // One curve is refused even with a source matrix set, and the failure has its own id, 2.
    EXPECT_FALSE(converter->Apply(*x));
    EXPECT_EQ(converter->GetLastErrorID(), 2);
}

TEST_F(KVizKFCurveFiltersTest, TheBaseAnswersAsAnEmptyFilter) {
    KVizKFCurveFilters* base = KVizKFCurveFilters::Create(mManager.get(), "base");
    ASSERT_NE(base, nullptr);
    CurvePtr curve = MakeSeries({1, 1, 1});
    EXPECT_EQ(base->GetName(), nullptr);
    base->SetStartTime(Sec(3));
    EXPECT_EQ(base->GetStartTime(), KTime(0));
    // Compares addresses, not values: both getters return a reference to the same object.
    EXPECT_EQ(&base->GetStartTime(), &base->GetStopTime());
    EXPECT_EQ(base->GetStartKey(*curve), 0);
    EXPECT_FALSE(base->NeedApply(*curve));
    EXPECT_FALSE(base->Apply(*curve));
    EXPECT_EQ(curve->GetKeyCount(), 3);
    EXPECT_EQ(base->GetLastErrorID(), -1);
    EXPECT_EQ(base->GetLastErrorString(), nullptr);
    EXPECT_EQ(base->GetError(), nullptr);
}

}  // namespace
