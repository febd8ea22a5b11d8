// A block cut into pieces on its own: each piece is its own room, and the block lives exactly as
// long as its last piece, whatever order they go in (the leak checker and the address sanitizer
// see a block freed early or never).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "animation/kfcurve_piece_block_internal.h"

TEST(KFCurvePieceBlockTest, PiecesAreAlignedApartAndTheLastOneFreesTheBlock) {
    const std::size_t sizes[] = {1, 8, 13, 24, 100};
    const int orders[][5] = {{0, 1, 2, 3, 4}, {4, 3, 2, 1, 0}, {2, 0, 4, 1, 3}};
    for (const auto& order : orders) {
        std::size_t total = 0;
        for (std::size_t bytes : sizes) total += KFCurvePieceBlock::PieceSize(bytes);
        KFCurvePieceBlock* block = KFCurvePieceBlock::Make(total, 5);
        std::vector<unsigned char*> pieces;
        for (std::size_t i = 0; i < 5; ++i) {
            auto* piece = static_cast<unsigned char*>(block->Take(sizes[i]));
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(piece) % 8, 0u) << "piece " << i;
            std::memset(piece, int(i + 1), sizes[i]);
            pieces.push_back(piece);
        }
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_TRUE(std::all_of(pieces[i], pieces[i] + sizes[i],
                                    [i](unsigned char b) { return b == i + 1; }))
                << "piece " << i << " was written over by another";
        }
        for (int at : order) {
            // The pieces still held keep what was written into them.
            EXPECT_EQ(pieces[at][sizes[at] - 1], at + 1);
            KFCurvePieceBlock::Release(pieces[at], sizes[at]);
        }
    }
}
