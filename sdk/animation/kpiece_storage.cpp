#include "animation/kpiece_storage.h"

#include <new>

#include "animation/kfcurve_block_pool_internal.h"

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
