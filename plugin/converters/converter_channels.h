#pragma once

// Channel groups of the camera and light converters: host parameters beside the VIZ curves that
// carry their animation, moved one group at a time (the three translation axes, the colour...).
#include <vector>

#include "plugin/converters/object_converter.h"

struct ParameterChannel {
    Halvex::Parameter parameter;
    // Null when the take has no such channel: the parameter is then left alone.
    KFCurve* curve;
};

// Copies every parameter of the group that a keyed function curve drives into its VIZ curve;
// when any was copied, constant keys are reduced over all the group's curves. Answers whether
// any was copied.
bool ExportChannelGroup(ObjectConverter& converter, const std::vector<ParameterChannel>& group,
                        const CurveValueTransform* transform = nullptr);

// What an import writes into parameters whose curves carry no keys: the curve's default value,
// through the transform's value slot.
enum class UnkeyedDefaults {
    kNone,
    // Every parameter, but only when no curve of the group has keys.
    kWhenNoneKeyed,
    // Every parameter whose own curve has no keys, whatever the others have.
    kEachUnkeyed,
    // The same, but only when some curve of the group has keys.
    kEachUnkeyedWhenAnyKeyed,
};

// Removes the group's parameter animation, builds a host function curve from each keyed VIZ
// curve, then writes the defaults the rule asks for. Answers whether any curve had keys.
bool ImportChannelGroup(ObjectConverter& converter, const std::vector<ParameterChannel>& group,
                        const CurveValueTransform* transform, UnkeyedDefaults defaults);

class KVizTakeNode;

// The local translation and rotation parameters of a host object ("posx".."rotz") beside the
// take's translation and rotation curves.
std::vector<ParameterChannel> TranslationChannels(const Halvex::ProjectItem& item, KVizTakeNode& take);
std::vector<ParameterChannel> RotationChannels(const Halvex::ProjectItem& item, KVizTakeNode& take);

// An option of the run read as a flag; a missing option reads false.
bool ConverterOptionIsOn(int optionIndex);
