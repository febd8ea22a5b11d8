/*
 * Runs the operators that turn a control's pose into clip weights. Init hangs a SamplerCache on
 * the operator instance, the updates use it, and Term frees it. The first update that can read the
 * sampler blob lays the grid out in the cache; later ones reuse that grid and read only the poses
 * and parameters again. ztr_QuillonOp works out a single cell, while ZT_SamplerOp and ZT_ShapesOp
 * go through ComputeClipWeights for many cells and differ in how they find the room to write.
 * SimpleMultiOp uses no cache and writes a constant.
 */
#include "facial/operators/quillon_operators.h"
#include "facial/operators/quillon_callback_guard.h"

#include <algorithm>
#include <memory>

#include "facial/operators/quillon_exports.h"
#include "facial/operators/sampler_cache.h"
#include "facial/operators/sampler_data.h"
#include "platform/halvex/halvex_kinematics.h"

using namespace Halvex;

namespace quillon {

namespace {

// Names are made once, as the updates run for every port of every evaluation; they are made on
// first use, inside a callback's guard, not when the host loads the library, where an allocation
// that fails would end the host.
const CString& BlobPortName() {
    static const CString name(L"InSamplerMatrixBlob");
    return name;
}
const CString& ControlPortName() {
    static const CString name(L"InCntrlLocal");
    return name;
}
const CString& ParentPortName() {
    static const CString name(L"InParentCntrlLocal");
    return name;
}
const CString& CellIndexName() {
    static const CString name(L"i");
    return name;
}
const CString& ClipCountName() {
    static const CString name(L"ClipCount");
    return name;
}
const CString& NoNeutralPoseName() {
    static const CString name(L"NoNeutralPose");
    return name;
}
const CString& DensityName(int axis) {
    static const CString names[3] = {L"n0", L"n1", L"n2"};
    return names[axis];
}
constexpr std::wstring_view kOutweight(L"Outweight");
constexpr int kWarningSeverity = 4;

// Callers test the result for null, as Init may have failed to store a cache.
SamplerCache* CacheOf(const Context& context) { return static_cast<SamplerCache*>(context.GetUserData().GetPointer()); }

sampler::Vec3 Densities(const OperatorContext& context) {
    sampler::Vec3 n;
    for (int k = 0; k < 3; ++k) n[k] = static_cast<double>(context.GetParameterValue(DensityName(k)));
    return n;
}

MATH::CTransformation Pose(const OperatorContext& context, const CString& port) {
    return KinematicState(ReferenceOf(context.GetInputValue(port))).GetTransform(kCurrentTime);
}

void WarnUnreadableBlob(SamplerCache& cache, const OperatorContext& context, unsigned int size) {
    // Updates can run again and again while the blob is unreadable, so the flag keeps this to one
    // message for each cache.
    if (cache.warned) return;
    cache.warned = true;
    const CString type = Operator(context.GetSource()).GetType();
    Application().LogMessage(type + CString(L": the sampler data holds ") + CValue(static_cast<std::int64_t>(size)).GetAsText() +
                                 CString(L" bytes, not the 128 of a sampler pose; its weights stay 0 until it is written"),
                             kWarningSeverity);
}

// The sampler transform of this evaluation. The first one lays the grid out from the blob; false
// while the blob holds no sampler pose.
bool SamplerTransform(SamplerCache& cache, const OperatorContext& context, sampler::Vec3& densities,
                      std::int32_t firstCell, std::int32_t cells, MATH::CTransformation& transform) {
    // Once the grid is laid out the blob is not read again, so densities, firstCell and cells have
    // no effect here from then on.
    if (cache.valid) {
        transform = cache.samplerTransform;
        return true;
    }
    const UserDataBlob blob(ReferenceOf(context.GetInputValue(BlobPortName())));
    MATH::CMatrix4 matrix;
    if (!ReadSamplerMatrix(blob, matrix)) {
        const unsigned char* bytes = nullptr;
        unsigned int size = 0;
        blob.GetValue(bytes, size);
        WarnUnreadableBlob(cache, context, size);
        return false;
    }
    BuildSamplerGrid(cache, transform, matrix, densities, firstCell, cells);
    return true;
}

// ClipCount clamped to what the operator can write. The room is asked again only when ClipCount
// changes, and the offsets of a built cache are laid out again for the new count.
std::int32_t ClipCount(SamplerCache& cache, const OperatorContext& context, CellLimit limit) {
    const std::int64_t requested = static_cast<std::int64_t>(context.GetParameterValue(ClipCountName()));
    if (requested != cache.requestedCells) {
        CellRoom room = limit(context);
        cache.requestedCells = requested;
        // A request of 40 with room for 27 gives 27, and one of -3 gives 0. The inner max keeps
        // the upper bound from falling below the lower one, which std::clamp does not allow.
        cache.clampedCells = static_cast<std::int32_t>(std::clamp<std::int64_t>(requested, 0, std::max(room.limit, 0)));
        cache.listed = room.listed;
        cache.cells = std::move(room.cells);
        // Before the first layout there is no grid to resize; BuildSamplerGrid then uses the count
        // returned here.
        if (cache.valid) ResizeCells(cache, cache.clampedCells);
    }
    return cache.clampedCells;
}

// One cell for each parameter of the property on the output port, so a cell number below the
// clamped count is also a valid parameter index.
CellRoom ParameterRoom(const OperatorContext& context) {
    const CustomProperty target(ReferenceOf(context.GetOutputPort().GetValue()));
    CellRoom room;
    room.limit = static_cast<std::int32_t>(std::min<long>(target.GetParameters().GetCount(), INT32_MAX));
    return room;
}

// The cells the ports are named for: every named port below ClipCount gets its weight, and only
// those cells are worked out, however far out their indices lie.
CellRoom PortRoom(const OperatorContext& context) {
    const CRefArray ports = Operator(context.GetSource()).GetOutputPorts();
    CellRoom room;
    room.listed = true;
    for (long p = 0; p < ports.GetCount(); ++p) {
        const std::int64_t index = OutweightIndex(OutputPort(ports.GetItem(p)).GetName());
        // INT32_MAX itself is left out so that adding 1 for the limit below cannot overflow.
        if (index >= 0 && index < INT32_MAX) room.cells.push_back(static_cast<std::int32_t>(index));
    }
    // Ports named for cells 700, 3 and 3 become the list 3, 700 with a limit of 701. The lookup in
    // ZT_ShapesOp_Update and ResizeCells both need this ascending order.
    std::sort(room.cells.begin(), room.cells.end());
    room.cells.erase(std::unique(room.cells.begin(), room.cells.end()), room.cells.end());
    room.limit = room.cells.empty() ? 0 : room.cells.back() + 1;
    return room;
}

CStatus CreateCache(CRef& reference) {
    Context context(reference);
    auto cache = std::make_unique<SamplerCache>();
    // The cache is let go only once the host holds its address. If storing fails, it is freed here
    // and the instance goes on without one.
    if (context.PutUserData(CValue(static_cast<void*>(cache.get()))).Succeeded()) cache.release();
    return CStatus::OK;
}

// Frees the cache and forgets its address, so that nothing reaches the freed record.
CStatus FreeCache(CRef& reference) {
    Context context(reference);
    std::unique_ptr<SamplerCache> cache(CacheOf(context));
    if (cache) context.PutUserData(CValue());
    return CStatus::OK;
}

}  // namespace

// The pointers in the result refer to the instance's cache and hold only until it is next changed
// or freed, so callers use them at once.
ClipWeights ComputeClipWeights(const OperatorContext& context, CellLimit limit) {
    SamplerCache* cache = CacheOf(context);
    if (!cache) return {};
    sampler::Vec3 n = Densities(context);
    const bool noNeutralPose = static_cast<bool>(context.GetParameterValue(NoNeutralPoseName()));
    // Has to run before SamplerTransform, because the first layout uses the cell list and the
    // listed flag set here.
    const std::int32_t cells = ClipCount(*cache, context, limit);
    MATH::CTransformation transform;
    const std::vector<std::int32_t>* listed = cache->listed ? &cache->cells : nullptr;
    if (!SamplerTransform(*cache, context, n, 0, cells, transform)) return {nullptr, cells, listed};
    const MATH::CTransformation parent = noNeutralPose ? Pose(context, ParentPortName()) : MATH::CTransformation();
    return {&EvaluateCellWeights(*cache, Pose(context, ControlPortName()), parent, noNeutralPose, transform, n), cells, listed};
}

std::int64_t OutweightIndex(const CString& portName) {
    const std::wstring& name = portName.GetWideString();
    // At least one and at most ten characters must follow the prefix; ten digits cannot overflow
    // the 64-bit index.
    if (name.size() <= kOutweight.size() || name.size() > kOutweight.size() + 10 ||
        name.compare(0, kOutweight.size(), kOutweight) != 0)
        return -1;
    const std::size_t first = kOutweight.size();
    // Rejects leading zeros: Outweight0 is cell 0, but Outweight07 is no cell, so each cell has a
    // single spelling.
    if (name[first] == L'0' && name.size() > first + 1) return -1;
    std::int64_t index = 0;
    for (std::size_t i = first; i < name.size(); ++i) {
        if (name[i] < L'0' || name[i] > L'9') return -1;
        index = index * 10 + (name[i] - L'0');
    }
    return index;
}

}  // namespace quillon

using namespace quillon;

// Gives the three cached operators the same Init and Term, so that each allocated cache has its
// matching release.
#define QUILLON_CACHE_LIFETIME(op)                                                                   \
    extern "C" CStatus op##_Init(CRef& context) {                                                    \
        return GuardCallback(#op "_Init", [&] { return CreateCache(context); });                     \
    }                                                                                                \
    extern "C" CStatus op##_Term(CRef& context) {                                                    \
        return GuardCallback(#op "_Term", [&] { return FreeCache(context); });                       \
    }
QUILLON_CACHE_LIFETIME(ztr_QuillonOp)
QUILLON_CACHE_LIFETIME(ZT_SamplerOp)
QUILLON_CACHE_LIFETIME(ZT_ShapesOp)
#undef QUILLON_CACHE_LIFETIME

extern "C" CStatus ztr_QuillonOp_Update(CRef& reference) {
    return quillon::GuardCallback("ztr_QuillonOp_Update", [&]() -> CStatus {
        const OperatorContext context(reference);
        OutputPort port = context.GetOutputPort();
        sampler::Vec3 n = Densities(context);
        const auto cell = static_cast<std::int32_t>(static_cast<int>(context.GetParameterValue(CellIndexName())));
        SamplerCache* cache = CacheOf(context);
        MATH::CTransformation transform;
        // Lays out just one cell, the one i names at that moment. Without a cache or a readable
        // blob the clip's weight is set to 0 instead of keeping its old value.
        if (!cache || !SamplerTransform(*cache, context, n, cell, 1, transform)) {
            port.PutValue(CValue(0.0));
            return CStatus::OK;
        }
        // The parent's pose is never composed here, whatever NoNeutralPose says.
        const sampler::Vec3 v =
            MapControlToSampler(Pose(context, ControlPortName()), MATH::CTransformation(), false, transform, cache->grid.axisOn);
        port.PutValue(CValue(EvaluateCellWeight(*cache, v, n, 0)));
        return CStatus::OK;
    });
}

extern "C" CStatus ZT_SamplerOp_Update(CRef& reference) {
    return quillon::GuardCallback("ZT_SamplerOp_Update", [&]() -> CStatus {
        const OperatorContext context(reference);
        const CustomProperty target(ReferenceOf(context.GetOutputPort().GetValue()));
        const CRefArray parameters = target.GetParameters();
        const ClipWeights weights = ComputeClipWeights(context, ParameterRoom);
        for (std::int32_t c = 0; c < weights.clipCount; ++c) {
            // One update writes all the parameters below the clamped count. Without weights they
            // get 0; those past the count are left alone.
            const double weight = weights.weights ? (*weights.weights)[static_cast<std::size_t>(c)] : 0.0;
            Parameter(parameters.GetItem(c)).PutValue(CValue(weight), kCurrentTime);
        }
        return CStatus::OK;
    });
}

extern "C" CStatus ZT_ShapesOp_Update(CRef& reference) {
    return quillon::GuardCallback("ZT_ShapesOp_Update", [&]() -> CStatus {
        const OperatorContext context(reference);
        OutputPort port = context.GetOutputPort();
        const std::int64_t index = OutweightIndex(port.GetName());
        const ClipWeights weights = ComputeClipWeights(context, PortRoom);
        // A port with no cell below the clamped count is left unwritten.
        if (index < 0 || index >= weights.clipCount) return CStatus::OK;
        std::size_t slot = static_cast<std::size_t>(index);
        if (weights.cells) {
            // The weights hold one value per listed cell, not per cell number, so the index has to
            // become a place in the list. With cells 3 and 700, port Outweight700 reads slot 1.
            // The count test above keeps the slot inside the part of the list that was laid out.
            const auto found = std::lower_bound(weights.cells->begin(), weights.cells->end(), index);
            if (found == weights.cells->end() || *found != index) return CStatus::OK;
            slot = static_cast<std::size_t>(found - weights.cells->begin());
        }
        port.PutValue(CValue(weights.weights ? (*weights.weights)[slot] : 0.0));
        return CStatus::OK;
    });
}

// There is no cache to make or free, yet Init and Term exist because the export list declares all
// three callbacks for each operator stem.
extern "C" CStatus SimpleMultiOp_Init(CRef&) { return CStatus::OK; }

extern "C" CStatus SimpleMultiOp_Update(CRef& reference) {
    return quillon::GuardCallback("SimpleMultiOp_Update", [&]() -> CStatus {
        OutputPort port = OperatorContext(reference).GetOutputPort();
        port.GetName();
        port.PutValue(CValue(0.5));
        return CStatus::OK;
    });
}

extern "C" CStatus SimpleMultiOp_Term(CRef&) { return CStatus::OK; }
