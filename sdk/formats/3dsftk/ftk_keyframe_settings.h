#pragma once
// The keyframer's settings: animation length, current frame and the active segment.
#include <cstdint>

struct FtkDatabase;

struct FtkKeyframeSettingsRecord {
    std::uint32_t animationLength;  // frames, default 30
    std::uint32_t currentFrame;     // default 0
    std::uint8_t segmentUsed;       // default 0
    std::uint32_t segmentBegin;     // default 0
    std::uint32_t segmentEnd;       // default 30
};

void FtkInitKeyframeSettings(FtkKeyframeSettingsRecord** settings);
void FtkReleaseKeyframeSettings(FtkKeyframeSettingsRecord** settings);
// The header step, then (when it succeeded) the segment step.
void FtkPutKeyframeSettings(FtkDatabase* database, const FtkKeyframeSettingsRecord* settings);
// KFHDR's animation length (its revision and name kept) and KFCURTIME.
void FtkPutKeyframeHeader(FtkDatabase* database, const FtkKeyframeSettingsRecord* settings);
// KFSEG when the segment is used; an unused segment empties the KFSEG there is.
void FtkPutKeyframeSegment(FtkDatabase* database, const FtkKeyframeSettingsRecord* settings);
