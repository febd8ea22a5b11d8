#include "animation/kpiece_storage.h"

#include <new>

#include "animation/kfcurve_block_pool_internal.h"
#include "core/support/kitem_array_storage.h"

namespace {

// Arrays take pieces of one size only, 1 KB, the size the pass's nodes take already: each further
// size would map (and, backed by huge pages, make resident) a 2 MB chunk of its own for the few
// arrays of that size. A buffer of half that or less stays on the heap, as a piece would more
// than double it; none is taken while the hooks must see every allocation.
constexpr std::size_t kArrayPiece = 1024;

void* TakeArrayPiece(std::size_t bytes) noexcept {
    if (bytes <= kArrayPiece / 2 || bytes > kArrayPiece || !KFCurveBlockPool::Serves())
        return nullptr;
    return KFCurveBlockPool::TakePiece(bytes);
}

void GiveArrayPiece(void* block) noexcept {
    KFCurveBlockPool::Give(block);
}

bool HoldsArrayPiece(const void* block) noexcept {
    return KFCurveBlockPool::Holds(block);
}

}  // namespace

void* KPieceStorage::Take(std::size_t bytes) noexcept {
    if (bytes <= KFCurveBlockPool::kLargestPiece && KFCurveBlockPool::Serves()) {
        if (void* piece = KFCurveBlockPool::TakePiece(bytes)) return piece;
    }
    return ::operator new(bytes, std::nothrow);
}

void KPieceStorage::Give(void* block) noexcept {
    if (block == nullptr) return;
    if (KFCurveBlockPool::Holds(block))
        KFCurveBlockPool::Give(block);
    else
        ::operator delete(block);
}

void KPieceStorage::ReleaseIdle() noexcept {
    KFCurveBlockPool::ReleaseEmptyChunks();
}

void KPieceStorage::ServeItemArrays() noexcept {
    KItemArrayStorage::Install({&TakeArrayPiece, &GiveArrayPiece, &HoldsArrayPiece});
}
