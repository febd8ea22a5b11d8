/*
 * Offers the zt_ApplyQuillonOp command, which rigs a list of clips so that the weight of each
 * follows a control moved inside a sampler. The Init callback declares the arguments in a fixed
 * order and Execute reads them back by position, resolves the objects and checks them all. Only
 * then does ApplyQuillonOps write the sampler blob and connect one operator to each clip. That
 * operator's update looks up its ports and parameters by the names given here, so both sides have
 * to change together.
 */
#include "facial/operators/apply_command.h"
#include "facial/operators/quillon_callback_guard.h"

#include <cstdint>
#include <string>

#include "facial/operators/command_arguments.h"
#include "facial/operators/quillon_exports.h"
#include "facial/operators/sampler_data.h"
#include "platform/halvex/halvex_clip.h"
#include "platform/halvex/halvex_kinematics.h"

using namespace Halvex;

namespace quillon {

namespace {

constexpr int kParameterCapabilities = 4;
constexpr int kConstructionMode = 4;

// The text of a number as the host writes a long value.
CString Numbered(const wchar_t* stem, long number) {
    // For example, the stem weight and the number 12 give the port name weight12.
    return CString(stem) + CValue(static_cast<std::int64_t>(number)).GetAsText();
}

struct ParameterSpec {
    const wchar_t* name;
    CValue::DataType type;
    CValue defaultValue, minimum, maximum;
};

// The array is taken by reference to exactly five entries, so a list of another length does not
// compile. Each name and each pair of limits is handed to the host twice.
void AddParameters(const Factory& factory, CustomOperator& op, const ParameterSpec (&specs)[5]) {
    for (const ParameterSpec& spec : specs) {
        const CRef definition = factory.CreateParamDef(spec.name, spec.type, kParameterCapabilities, spec.name, CString(),
                                                       spec.defaultValue, spec.minimum, spec.maximum, spec.minimum,
                                                       spec.maximum);
        Parameter added;
        op.AddParameter(definition, added);
    }
}

CValue Long(long value) { return CValue(static_cast<std::int64_t>(value)); }

}  // namespace

CRefArray ApplyQuillonOps(const CRefArray& clips, const X3DObject& samplerObject, long n0, long n1, long n2,
                          const X3DObject& control, const X3DObject& controlParent, bool noNeutralPose) {
    CRefArray made;
    const long count = clips.GetCount();
    const Factory factory = Application().GetFactory();
    const KinematicState controlLocal = control.GetKinematics().GetLocal();
    const KinematicState parentLocal = controlParent.GetKinematics().GetLocal();
    // Written once, ahead of the loop, since every operator made below reads the same blob through
    // its InSamplerMatrixBlob port.
    const UserDataBlob blob = WriteSamplerData(samplerObject, control, controlParent, kSamplerDataName);
    for (long c = 0; c < count; ++c) {
        CustomOperator op(factory.CreateObject(L"ztr_QuillonOp"));
        const Parameter weight = Clip(clips.GetItem(c)).GetParameter(L"weight");
        // The clip's own weight is the port the operator writes. The third clip (c = 2) gets port
        // weight2 and i = 2, so it shows the weight of cell 2.
        op.AddIOPort(weight, Numbered(L"weight", c), -1, -1, 0);
        op.AddInputPort(controlLocal, L"InCntrlLocal", -1, -1, 0);
        op.AddInputPort(parentLocal, L"InParentCntrlLocal", -1, -1, 0);
        op.AddInputPort(blob, L"InSamplerMatrixBlob", -1, -1, 0);
        const ParameterSpec specs[5] = {
            {L"n0", CValue::siDouble, Long(n0), CValue(0.0), CValue(1.0)},
            {L"n1", CValue::siDouble, Long(n1), CValue(0.0), CValue(1.0)},
            {L"n2", CValue::siDouble, Long(n2), CValue(0.0), CValue(1.0)},
            {L"i", CValue::siInt2, Long(c), CValue(0), CValue(256)},
            {L"NoNeutralPose", CValue::siBool, CValue(noNeutralPose), CValue(0), CValue(1)},
        };
        AddParameters(factory, op, specs);
        // Connecting comes last, once the ports and parameters the update asks for are all in
        // place.
        op.Connect(kConstructionMode);
        made.Add(op);
    }
    return made;
}

}  // namespace quillon

extern "C" CStatus zt_ApplyQuillonOp_Init(CRef& context) {
    return quillon::GuardCallback("zt_ApplyQuillonOp_Init", [&]() -> CStatus {
        Command command(Context(context).GetSource());
        command.PutDescription(CString());
        command.EnableReturnValue(true);
        // The order here fixes the positions Execute uses: Clip 0, Sampler 1, the densities 2 to
        // 4, Control 5, ControlParent 6, then the two below at 7 and 8.
        for (const wchar_t* name : {L"Clip", L"Sampler", L"n0", L"n1", L"n2", L"Control", L"ControlParent"})
            command.AddArgument(name, CValue());
        command.AddArgument(L"NoNeutraPose", CValue(false));
        command.AddArgument(L"Method", CValue(3));
        return CStatus::OK;
    });
}

namespace {

// Why the command's objects cannot be rigged, or the empty text: every object named must exist
// and every clip must have the weight the operator drives. Nothing is changed before this holds.
std::string MissingArgument(const CRefArray& clips, const CRef (&objects)[3]) {
    // Same order as the objects array that Execute fills; changing one without the other makes the
    // message name the wrong argument.
    const char* const objectNames[3] = {"Sampler", "Control", "ControlParent"};
    for (int k = 0; k < 3; ++k)
        if (!objects[k].IsValid()) return std::string("the ") + objectNames[k] + " argument names no object";
    // The reference is tested before it is treated as a clip. An empty list passes, and then the
    // blob is still written but no operator is made.
    for (long c = 0; c < clips.GetCount(); ++c)
        if (!clips.GetItem(c).IsValid() || !Clip(clips.GetItem(c)).GetParameter(L"weight").IsValid())
            return "clip " + std::to_string(c) + " of the Clip argument is not a shape clip with a weight";
    return {};
}

}  // namespace

extern "C" CStatus zt_ApplyQuillonOp_Execute(CRef& reference) {
    return quillon::GuardCallback("zt_ApplyQuillonOp_Execute", [&]() -> CStatus {
        const CValueArray arguments = Context(reference).GetAttribute(L"Arguments").GetArray();
        auto argument = [&](std::size_t i) { return quillon::Argument(arguments, i); };
        auto number = [&](std::size_t i) { return static_cast<long>(static_cast<std::int64_t>(argument(i))); };
        const CRefArray clips = ReferencesOf(argument(0));
        const CRef objects[3] = {ReferenceOf(argument(1)), ReferenceOf(argument(5)), ReferenceOf(argument(6))};
        const std::string missing = MissingArgument(clips, objects);
        if (!missing.empty()) {
            // Reads in the log as, for example: zt_ApplyQuillonOp failed: the Sampler argument
            // names no object.
            quillon::ReportCallbackFailure("zt_ApplyQuillonOp", missing.c_str());
            return CStatus::Fail;
        }
        // The Method argument (8) is not read.
        quillon::ApplyQuillonOps(clips, X3DObject(objects[0]), number(2), number(3), number(4), X3DObject(objects[1]),
                                 X3DObject(objects[2]), static_cast<bool>(argument(7)));
        return CStatus::OK;
    });
}
