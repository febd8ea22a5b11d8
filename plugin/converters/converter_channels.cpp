/*
 * Moves groups of related channels between host parameters and VIZ curves, leaving the per-curve
 * work to the ObjectConverter passed in. Export copies keyed sources curve by curve, then reduces
 * the group together. Import clears old animation first, builds the keyed curves, and fills in
 * defaults last. The channel builders at the end pair parameters with take curves for both
 * directions.
 */
#include "plugin/converters/converter_channels.h"

#include <algorithm>

#include "animation/kfcurve.h"
#include "animation/kviz_take_node.h"

namespace {

int KeyCount(const KFCurve* curve) { return curve ? curve->GetKeyCount() : 0; }

}  // namespace

bool ExportChannelGroup(ObjectConverter& converter, const std::vector<ParameterChannel>& group,
                        const CurveValueTransform* transform) {
    bool copied = false;
    std::vector<KFCurve*> curves;
    for (const ParameterChannel& channel : group) {
        if (!channel.curve) continue;
        // Collected before the key test, so the reduction below also covers curves that received
        // no keys in this pass.
        curves.push_back(channel.curve);
        const Halvex::FCurve source(channel.parameter.GetSource());
        // A parameter whose source is not a function curve counts as having no keys, and its VIZ
        // curve is left as it was.
        const long keys = source.IsValid() ? source.GetNumKeys() : 0;
        if (keys < 1) continue;
        converter.ExportFCurve(channel.parameter, channel.curve, static_cast<int>(keys), transform);
        copied = true;
    }
    if (copied) converter.ReduceConstantKeys(curves.data(), static_cast<int>(curves.size()));
    return copied;
}

bool ImportChannelGroup(ObjectConverter& converter, const std::vector<ParameterChannel>& group,
                        const CurveValueTransform* transform, UnkeyedDefaults defaults) {
    int largest = 0;
    for (const ParameterChannel& channel : group) {
        converter.RemoveParameterAnimation(channel.parameter);
        largest = std::max(largest, KeyCount(channel.curve));
    }
    if (largest > 0) {
        converter.AllocKeyBuffers(largest);
        // Unkeyed and null curves pass through harmlessly: ImportFCurve returns at once for a
        // count of zero.
        for (const ParameterChannel& channel : group)
            converter.ImportFCurve(channel.curve, channel.parameter, KeyCount(channel.curve), transform);
        converter.FreeKeyBuffers();
    }
    // With key counts 5, 0, 0, kWhenNoneKeyed writes nothing while both kEachUnkeyed rules write
    // the last two channels. With 0, 0, 0, kEachUnkeyedWhenAnyKeyed writes nothing and the other
    // two rules write all three.
    const bool writeDefaults = defaults == UnkeyedDefaults::kEachUnkeyed ||
                               (defaults == UnkeyedDefaults::kWhenNoneKeyed && largest == 0) ||
                               (defaults == UnkeyedDefaults::kEachUnkeyedWhenAnyKeyed && largest > 0);
    if (writeDefaults)
        for (const ParameterChannel& channel : group) {
            // A keyed channel is skipped so that a constant is not written over the function curve
            // just built.
            if (!channel.curve || KeyCount(channel.curve) > 0) continue;
            const double value = channel.curve->GetDefaultValue();
            converter.SetParameterValue(channel.parameter, transform ? transform->TransformValue(value) : value);
        }
    return largest > 0;
}

bool ConverterOptionIsOn(int optionIndex) { return static_cast<bool>(ReadConverterOption(optionIndex)); }

// The channels' host names, made once: both passes look them up for every object.
std::vector<ParameterChannel> TranslationChannels(const Halvex::ProjectItem& item, KVizTakeNode& take) {
    static const Halvex::CString names[3] = {L"posx", L"posy", L"posz"};
    return {{item.GetParameter(names[0]), take.GetTranslationXCurve()},
            {item.GetParameter(names[1]), take.GetTranslationYCurve()},
            {item.GetParameter(names[2]), take.GetTranslationZCurve()}};
}

std::vector<ParameterChannel> RotationChannels(const Halvex::ProjectItem& item, KVizTakeNode& take) {
    static const Halvex::CString names[3] = {L"rotx", L"roty", L"rotz"};
    return {{item.GetParameter(names[0]), take.GetRotationXCurve()},
            {item.GetParameter(names[1]), take.GetRotationYCurve()},
            {item.GetParameter(names[2]), take.GetRotationZCurve()}};
}
