#pragma once
// KFCurvePieceBlock: one block cut into pieces, for a tree of curve nodes made at once; from the
// key pool's pages when it serves, else from the heap.
//
// The rules, kept here: every piece lies behind a word that points back to its block; a piece is
// let go on its own (Release, with the size it was taken with), wherever its owner has moved
// meanwhile, and the block is freed with the last piece; the pieces are aligned to 8 bytes. In
// sanitizer builds a released piece is poisoned, so a use after its owner let it go shows while
// the rest of the block lives.
#include <atomic>
#include <cstddef>
#include <cstring>
#include <new>

#include "animation/kfcurve_block_pool_internal.h"
#include "core/support/kpoison.h"

// One block cut into pieces, each behind a word that points back to the block. A piece is
// let go on its own, wherever it has moved meanwhile; the last one frees the block.
class KFCurvePieceBlock {
public:
    static constexpr std::size_t kHeader = sizeof(KFCurvePieceBlock*);
    static std::size_t PieceSize(std::size_t bytes) {
        return kHeader + ((bytes + 7) & ~std::size_t{7});
    }

    // Room for pieces of the given total size (PieceSize each). Throws std::bad_alloc.
    static KFCurvePieceBlock* Make(std::size_t pieceBytes, int pieces) {
        const std::size_t bytes = sizeof(KFCurvePieceBlock) + pieceBytes;
        // A tree of a fresh scene's take lies in the pool's pages when it can, as its keys do.
        if (KFCurveBlockPool::Serves()) {
            if (void* raw = KFCurveBlockPool::TakePiece(bytes)) return new (raw) KFCurvePieceBlock(pieces, true);
        }
        void* raw = ::operator new(bytes);
        return new (raw) KFCurvePieceBlock(pieces, false);
    }
    // The next piece of the given size.
    void* Take(std::size_t bytes) {
        KFCurvePieceBlock* self = this;
        std::memcpy(mNext, &self, kHeader);
        void* piece = mNext + kHeader;
        mNext += PieceSize(bytes);
        return piece;
    }
    static void Release(void* piece, std::size_t bytes) noexcept {
        KFCurvePieceBlock* block;
        std::memcpy(&block, static_cast<char*>(piece) - kHeader, kHeader);
        // The rest of the block lives on: the sanitizers see the piece go all the same.
        static_cast<void>(bytes);
        TREVANE_POISON(piece, bytes);
        if (block->mPieces.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        const bool pooled = block->mPooled;
        block->~KFCurvePieceBlock();
        if (pooled) KFCurveBlockPool::Give(block);
        else ::operator delete(block);
    }

private:
    KFCurvePieceBlock(int pieces, bool pooled)
        : mPieces(pieces), mNext(reinterpret_cast<char*>(this) + sizeof(KFCurvePieceBlock)), mPooled(pooled) {}

    std::atomic<int> mPieces;
    char* mNext;
    // Whether the block came from KFCurveBlockPool, which takes it back.
    bool mPooled;
};
