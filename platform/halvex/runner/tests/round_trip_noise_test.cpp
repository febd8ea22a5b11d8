// What a round-trip comparison takes for noise: the end keys' outer handles, tangent handles
// within the step a file keeps them in, numbers within 1e-5 of their size; and what it does not.
#include <gtest/gtest.h>

#include "../round_trip_noise.h"

namespace round_trip_noise_test {

TEST(RoundTripNoise, HandlesThatShapeNoSegmentAreBlanked) {
    const std::string text =
        "curve n posy 3 1\n"
        "key n posy 1 90 3 -5 0 5 0\n"
        "key n posy 30 80 3 -5 0 5 0\n"
        "key n posy 60 90 3 -5 0 5 0\n"
        "set n posx d:1\n"
        "key m rotx 1 10 2 -1 2 3 4\n"
        "key k posz 0 0 2 1 1 1 1\n"
        "key k posz 12 3 3 -4 -1 4 1\n"
        "key k posz 24 1 1 -2 2 2 2\n"
        "key k posz 30 1 2 -2 2 2 2";
    EXPECT_EQ(WithoutIdleHandles(text),
              "curve n posy 3 1\n"
              "key n posy 1 90 3 ~ ~ 5 0\n"
              "key n posy 30 80 3 -5 0 5 0\n"
              "key n posy 60 90 3 -5 0 ~ ~\n"
              "set n posx d:1\n"
              "key m rotx 1 10 2 ~ ~ ~ ~\n"
              "key k posz 0 0 2 ~ ~ ~ ~\n"
              "key k posz 12 3 3 ~ ~ 4 1\n"
              "key k posz 24 1 1 -2 2 ~ ~\n"
              "key k posz 30 1 2 ~ ~ ~ ~");
}

TEST(RoundTripNoise, NumbersWithinWhatAFileKeepsSettle) {
    const std::string before =
        "key n posy 1 90 3 ~ ~ 5 0\n"
        "key n posy 30 80 3 -5 0 5 1\n"
        "key n posy 60 90 3 -5 0 ~ ~\n";
    const struct {
        const char* lost;
        const char* added;
        bool settles;
    } cases[] = {
        // A handle of 5 frames over a 29-frame segment comes back 29 x 1723 / 9999 long.
        {"key n posy 1 90 3 ~ ~ 5 0", "key n posy 1 90 3 ~ ~ 4.997199986163033 0", true},
        {"key n posy 30 80 3 -5 0 5 1", "key n posy 30 80 3 -4.997199986163033 0 4.998500002542369 0.9997", true},
        {"key n posy 1 90 3 ~ ~ 5 0", "key n posy 1 90 3 ~ ~ 4.99 0", false},
        // A handle of no length comes back at most 1/9999 second (at 30 frames a second) long.
        {"key n posy 1 90 3 ~ ~ 0 0", "key n posy 1 90 3 ~ ~ 0.0024 0", true},
        {"key n posy 1 90 3 ~ ~ 0 0", "key n posy 1 90 3 ~ ~ 0.01 0", false},
        {"key n posy 30 80 3 -5 0 5 1", "key n posy 30 80 3 -5 0 5 1.01", false},
        {"key n posy 30 80 3 -5 0 5 1", "key n posy 31 80 3 -5 0 5 1", false},
        {"set n scly d:2", "set n scly d:2.00001", true},
        {"set n scly d:2", "set n scly d:2.001", false},
        {"set n scly d:2", "set n sclz d:2", false},
        {"set n scly d:2", "set n scly f:2", false},
        // A world position near zero is as exact as the largest coordinate of its mesh.
        {"world m 2 0 0 0 200 1.414 0", "world m 2 0.0004 0 0 200 1.414 -0.0009", true},
        {"world m 2 0 0 0 200 1.414 0", "world m 2 0 0 0 200 1.414 0.01", false},
        {"world m 1 0 0 0", "world m 1 0 0.00002 0", false},
        // A pose or a direction is as exact as its largest number, to a thousandth: six-decimal
        // matrices and resampled motion; a turn of a degree is no noise.
        {"pose l 10 1 0 0 0 1 0 0 0 1 300 0 0", "pose l 10 1 0.0002 0 0 1 0 0 0 1 300.2 0 0", true},
        {"aim l 10 0 0 -1", "aim l 10 0.0009 0 -1", true},
        {"aim l 10 0 0 -1", "aim l 10 0.0175 0 -0.9998", false},
        {"pose l 10 0 0 1", "pose l 11 0 0 1", false},
        {"pose l 10 0 0 1", "pose k 10 0 0 1", false},
        // Compared without the path (formats that rename nodes): the frame still counts.
        {"pose 10 0 0 1", "pose 10 0 0.0001 1", true},
        {"pose 10 0 0 1", "pose 11 0 0 1", false},
        // A sampled value is as exact as a thousandth of itself (or of 1); its frame is exact.
        {"value l shader.color.red 10 0.31", "value l shader.color.red 10 0.3105", true},
        {"value l shader.color.red 10 0.31", "value l shader.color.red 10 0.33", false},
        {"value l shader.color.red 10 0.31", "value l shader.color.red 11 0.31", false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> lost = {c.lost}, added = {c.added};
        SettleNoise(before, lost, added);
        EXPECT_EQ(lost.empty(), c.settles) << c.lost << " / " << c.added;
        EXPECT_EQ(added.empty(), c.settles) << c.lost << " / " << c.added;
    }
}

TEST(RoundTripNoise, EachAddedLineSettlesOneLostLine) {
    std::vector<std::string> lost = {"set a posx d:1", "set a posx d:1"}, added = {"set a posx d:1.000001"};
    SettleNoise("", lost, added);
    EXPECT_EQ(lost.size(), 1u);
    EXPECT_TRUE(added.empty());
}

}  // namespace round_trip_noise_test
