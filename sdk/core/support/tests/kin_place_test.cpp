// An object made in a holder's room ends once, however its end is reached, and the room is never
// freed (the address sanitizer reports a free of memory that is not a heap block, and a use of an
// object after its end).
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "core/support/kin_place.h"

namespace {

// Declared before its class is complete, as an owner declares the room of an internal class.
struct LateRoomed;
struct RoomOwner {
    KInPlace<LateRoomed, 64, 8> mRoomed;
};

struct LateRoomed {
    LateRoomed(RoomOwner* owner, int* ended, std::string text)
        : mOwner(owner), mEnded(ended), mText(std::move(text)) {}
    ~LateRoomed() {
        ++*mEnded;
        // What an ending object calls may reach its end again: the room reads as empty already.
        mSawEmpty = !mOwner->mRoomed.IsLive();
        mOwner->mRoomed.Destroy();
        if (mSawEmptyOut) *mSawEmptyOut = mSawEmpty;
    }
    RoomOwner* mOwner;
    int* mEnded;
    // A heap block of its own (past the short-string room): a second end would free it twice.
    std::string mText;
    bool mSawEmpty = false;
    bool* mSawEmptyOut = nullptr;
};

struct RefusesToBe {
    explicit RefusesToBe(bool refuse) {
        if (refuse) throw std::runtime_error("refused");
    }
};

bool InsideObject(const void* inner, const void* outer, std::size_t size) {
    const auto at = reinterpret_cast<std::uintptr_t>(inner);
    const auto from = reinterpret_cast<std::uintptr_t>(outer);
    return at >= from && at < from + size;
}

}  // namespace

TEST(KInPlaceTest, MakesEndsAndRemakesInItsOwnRoom) {
    int ended = 0;
    const std::string longText(100, 'x');
    {
        RoomOwner owner;
        EXPECT_FALSE(owner.mRoomed.IsLive());
        EXPECT_EQ(owner.mRoomed.get(), nullptr);

        LateRoomed& made = owner.mRoomed.Construct(&owner, &ended, longText);
        EXPECT_TRUE(owner.mRoomed.IsLive());
        EXPECT_EQ(owner.mRoomed.get(), &made);
        EXPECT_TRUE(InsideObject(&made, &owner, sizeof owner)) << "no heap block of its own";

        bool sawEmpty = false;
        made.mSawEmptyOut = &sawEmpty;
        owner.mRoomed.Destroy();
        EXPECT_EQ(ended, 1);
        EXPECT_TRUE(sawEmpty) << "the room reads as empty while its object ends";
        EXPECT_FALSE(owner.mRoomed);
        owner.mRoomed.Destroy();
        EXPECT_EQ(ended, 1) << "an empty room ends nothing";

        // The room again, then a construction over a live object ends that one first.
        owner.mRoomed.Construct(&owner, &ended, longText);
        owner.mRoomed.Construct(&owner, &ended, longText + "y");
        EXPECT_EQ(ended, 2);
        EXPECT_EQ(owner.mRoomed->mText, longText + "y");
    }
    EXPECT_EQ(ended, 3) << "the holder's own end ends a live object";
}

TEST(KInPlaceTest, AConstructorThatThrowsLeavesTheRoomEmpty) {
    KInPlace<RefusesToBe, sizeof(RefusesToBe), alignof(RefusesToBe)> room;
    room.Construct(false);
    EXPECT_TRUE(room.IsLive());
    EXPECT_THROW(room.Construct(true), std::runtime_error);
    EXPECT_FALSE(room.IsLive());
    EXPECT_EQ(room.get(), nullptr);
    room.Construct(false);
    EXPECT_TRUE(room.IsLive());
}
