/*
 * Wraps curve filters as objects of the SDK manager: the base owns one engine and passes its calls
 * on to it, and each derived class picks the engine in its constructor. Calls on a wrapper go
 * straight to the engine, which does the work on curves and curve nodes and keeps the time span
 * and the error state. Destruct drops the engine while the wrapper still exists, so the forwarders
 * test for it first and otherwise answer a neutral value or do nothing. Settings particular to one
 * filter reach it through a cast back to the engine's concrete type.
 */
#include "animation/kviz_kfcurve_filters.h"

#include "animation/kfcurve_filter.h"
#include "animation/kfcurve_filter_constant_key_reducer.h"
#include "animation/kfcurve_filter_matrix_converter.h"
#include "animation/kfcurve_filter_resample.h"
#include "animation/kfcurve_filter_unroll.h"

// ---- the base: forwards to the engine when there is one ---------------------------------------

TREVANE_VIZ_CLASS_IMPLEMENT(KVizKFCurveFilters)

KVizKFCurveFilters::KVizKFCurveFilters(KVizSdkManagerBase* manager, const char* name)
    : KVizObject(manager, name), mOwnTime(0) {}

KVizKFCurveFilters::~KVizKFCurveFilters() = default;

void KVizKFCurveFilters::Destruct(bool recursive, bool dependents) {
    // The engine goes before the base class tears the object down; from here on the forwarders
    // take their no-engine branch.
    mEngine.reset();
    KVizObject::Destruct(recursive, dependents);
}

void KVizKFCurveFilters::SetEngine(std::unique_ptr<KFCurveFilter> engine) {
    // Takes ownership and destroys the engine held before, along with the settings made on it.
    mEngine = std::move(engine);
}

const char* KVizKFCurveFilters::GetName() const {
    return mEngine ? mEngine->GetName() : nullptr;
}

KTime& KVizKFCurveFilters::GetStartTime() {
    // The reference is writable, so assigning through it changes the engine's start time directly.
    // Without an engine both time getters answer the same mOwnTime, so a write through one shows
    // in the other.
    return mEngine ? mEngine->GetStartTime() : mOwnTime;
}

void KVizKFCurveFilters::SetStartTime(KTime time) {
    // Without an engine the time is dropped; mOwnTime is not written.
    if (mEngine) mEngine->SetStartTime(time);
}

KTime& KVizKFCurveFilters::GetStopTime() {
    return mEngine ? mEngine->GetStopTime() : mOwnTime;
}

void KVizKFCurveFilters::SetStopTime(KTime time) {
    if (mEngine) mEngine->SetStopTime(time);
}

int KVizKFCurveFilters::GetStartKey(KFCurve& curve) const {
    // 0 is also a valid key index, so the result alone does not tell a missing engine from a span
    // starting at the first key.
    return mEngine ? mEngine->GetStartKey(curve) : 0;
}

int KVizKFCurveFilters::GetStopKey(KFCurve& curve) const {
    return mEngine ? mEngine->GetStopKey(curve) : 0;
}

bool KVizKFCurveFilters::NeedApply(KFCurve& curve) {
    return mEngine && mEngine->NeedApply(curve);
}

bool KVizKFCurveFilters::NeedApply(KFCurve** curves, int count) {
    return mEngine && mEngine->NeedApply(curves, count);
}

bool KVizKFCurveFilters::NeedApply(KFCurveNode& node, bool recursive) {
    return mEngine && mEngine->NeedApply(node, recursive);
}

bool KVizKFCurveFilters::Apply(KFCurve& curve) {
    // False covers both a missing engine and an engine that answered false; GetLastErrorID gives
    // -1 in the first case.
    return mEngine && mEngine->Apply(curve);
}

bool KVizKFCurveFilters::Apply(KFCurve** curves, int count) {
    return mEngine && mEngine->Apply(curves, count);
}

bool KVizKFCurveFilters::Apply(KFCurveNode& node, bool recursive) {
    return mEngine && mEngine->Apply(node, recursive);
}

void KVizKFCurveFilters::Reset() {
    if (mEngine) mEngine->Reset();
}

KErrorState* KVizKFCurveFilters::GetError() {
    // A pointer rather than a reference, so that a missing engine can be answered with null;
    // callers have to test it.
    return mEngine ? &mEngine->GetError() : nullptr;
}

int KVizKFCurveFilters::GetLastErrorID() const {
    return mEngine ? mEngine->GetLastErrorID() : -1;
}

const char* KVizKFCurveFilters::GetLastErrorString() const {
    return mEngine ? mEngine->GetLastErrorString() : nullptr;
}

// ---- the four wrappers -------------------------------------------------------------------------

TREVANE_VIZ_CLASS_IMPLEMENT(KVizKFCurveFilterConstantKeyReducer)

KVizKFCurveFilterConstantKeyReducer::KVizKFCurveFilterConstantKeyReducer(
    KVizSdkManagerBase* manager, const char* name)
    : KVizKFCurveFilters(manager, name) {
    SetEngine(std::make_unique<KFCurveFilterConstantKeyReducer>());
}

TREVANE_VIZ_CLASS_IMPLEMENT(KVizKFCurveFilterMatrixConverter)

KVizKFCurveFilterMatrixConverter::KVizKFCurveFilterMatrixConverter(KVizSdkManagerBase* manager,
                                                                   const char* name)
    : KVizKFCurveFilters(manager, name) {
    SetEngine(std::make_unique<KFCurveFilterMatrixConverter>());
}

KFCurveFilterMatrixConverter& KVizKFCurveFilterMatrixConverter::Converter() const {
    // The cast is unchecked: it relies on the engine being the one the constructor installed, and
    // on the caller having tested GetEngine() first, since a null engine would be dereferenced.
    return static_cast<KFCurveFilterMatrixConverter&>(*GetEngine());
}

bool KVizKFCurveFilterMatrixConverter::SetSourceMatrix(int slot, const KVizAffineMatrix& matrix) {
    // The test comes first because Converter() dereferences the engine; the && skips it when there
    // is none.
    return GetEngine() && Converter().SetSourceMatrix(slot, matrix);
}

void KVizKFCurveFilterMatrixConverter::SetResamplingPeriod(KTime period) {
    if (GetEngine()) Converter().SetResamplingPeriod(period);
}

void KVizKFCurveFilterMatrixConverter::SetGenerateLastKeyAtStopTime(bool on) {
    if (GetEngine()) Converter().SetGenerateLastKeyAtStopTime(on);
}

void KVizKFCurveFilterMatrixConverter::SetApplyUnroll(bool on) {
    if (GetEngine()) Converter().SetApplyUnroll(on);
}

void KVizKFCurveFilterMatrixConverter::SetApplyConstantKeyReducer(bool on) {
    if (GetEngine()) Converter().SetApplyConstantKeyReducer(on);
}

void KVizKFCurveFilterMatrixConverter::SetExtraOption(bool writeTranslation) {
    if (GetEngine()) Converter().SetExtraOption(writeTranslation);
}

TREVANE_VIZ_CLASS_IMPLEMENT(KVizKFCurveFilterResample)

KVizKFCurveFilterResample::KVizKFCurveFilterResample(KVizSdkManagerBase* manager,
                                                     const char* name)
    : KVizKFCurveFilters(manager, name) {
    SetEngine(std::make_unique<KFCurveFilterResample>());
}

KFCurveFilterResample& KVizKFCurveFilterResample::Resample() const {
    // Same conditions as Converter(): an engine must be present and be of the type installed
    // above.
    return static_cast<KFCurveFilterResample&>(*GetEngine());
}

void KVizKFCurveFilterResample::SetPeriod(KTime period) {
    if (GetEngine()) Resample().SetPeriod(period);
}

void KVizKFCurveFilterResample::SetResampleOption(bool keepKeyTypes) {
    if (GetEngine()) Resample().SetResampleOption(keepKeyTypes);
}

TREVANE_VIZ_CLASS_IMPLEMENT(KVizKFCurveFilterUnroll)

KVizKFCurveFilterUnroll::KVizKFCurveFilterUnroll(KVizSdkManagerBase* manager, const char* name)
    : KVizKFCurveFilters(manager, name) {
    SetEngine(std::make_unique<KFCurveFilterUnroll>());
}
