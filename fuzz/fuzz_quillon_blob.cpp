// Quillon's operators reading whatever a scene holds: any bytes in the control's "SamplerData"
// blob, any densities, cell indices and ClipCount, the control anywhere. Every read must end in
// weights or zeros, never in a crash or an overflow.
#include <cstdint>
#include <cstring>
#include <vector>

#include "facial/operators/tests/quillon_host.h"
#include "fuzz_input.h"
#include "platform/halvex/halvex_userdata.h"

using namespace Halvex;

namespace {

// Builds the value from eight input bytes, the first becoming the most significant: 3F F0 and six
// zero bytes give 1.0, 7F F0 and six zero bytes give infinity. No bit pattern is filtered out, so
// NaN, infinities and denormals reach the operators too. The copy through memcpy reinterprets the
// bits without breaking the aliasing rules.
double Double(FuzzInput& in) {
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = bits << 8 | in.Byte();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Input is consumed as the steps run, so adding, dropping or moving a read changes what every
// later byte means and makes saved inputs exercise something else.
void Evaluate(FuzzInput& in) {
    FaceRig rig(4);
    CValueArray arguments = rig.ApplyArguments(in.Int32(), in.Int32(), in.Int32());
    rig.Run(L"zt_ApplyQuillonOp", arguments);
    // A second, multi-clip operator on the same clips.
    Host::DefineOperator(L"ZT_ShapesOp");
    const Factory factory = Application().GetFactory();
    CustomOperator shapes(factory.CreateObject(L"ZT_ShapesOp"));
    UserDataBlob blob(rig.control.GetProperties().GetItem(L"SamplerData"));
    shapes.AddInputPort(rig.control.GetKinematics().GetLocal(), L"InCntrlLocal");
    shapes.AddInputPort(rig.face.GetKinematics().GetLocal(), L"InParentCntrlLocal");
    shapes.AddInputPort(blob, L"InSamplerMatrixBlob");
    // One output port per clip, named by index: Outweight0, Outweight1 and so on. The ports are
    // fixed here, while ClipCount below is any 32-bit value, so it can be negative or far above
    // the number of ports.
    for (std::size_t c = 0; c < rig.clips.size(); ++c)
        shapes.AddOutputPort(rig.clips[c].GetParameter(L"weight"), CString(L"Outweight" + std::to_wstring(c)));
    const wchar_t* densities[3] = {L"n0", L"n1", L"n2"};
    Parameter added;
    for (const wchar_t* name : densities)
        shapes.AddParameter(factory.CreateParamDef(name, CValue::siDouble, 4, name, L"", CValue(Double(in)), CValue(),
                                                   CValue(), CValue(), CValue()),
                            added);
    shapes.AddParameter(factory.CreateParamDef(L"ClipCount", CValue::siInt4, 4, L"ClipCount", L"", CValue(in.Int32()),
                                               CValue(), CValue(), CValue(), CValue()),
                        added);
    shapes.AddParameter(factory.CreateParamDef(L"NoNeutralPose", CValue::siBool, 4, L"NoNeutralPose", L"",
                                               CValue(in.Flag()), CValue(), CValue(), CValue(), CValue()),
                        added);
    shapes.Connect();
    // The blob: 128 bytes most of the time, any other size else.
    const std::size_t size = in.Flag() ? 128 : static_cast<std::size_t>(in.Below(256));
    // The size can be zero, in which case the blob is given an empty buffer with a count of 0.
    std::vector<unsigned char> bytes(size);
    for (unsigned char& byte : bytes) byte = in.Byte();
    blob.PutValue(bytes.data(), static_cast<unsigned int>(bytes.size()));
    for (int round = 0; round < 2; ++round) {
        // The list is fetched again in each round, and every operator in it may get a new density
        // and index, not just the one built here.
        const CRefArray operators = Host::Operators();
        for (long i = 0; i < operators.GetCount(); ++i) {
            Operator op(operators.GetItem(i));
            if (in.Flag()) op.GetParameter(densities[in.Below(3)]).PutValue(CValue(Double(in)));
            if (in.Flag()) op.GetParameter(L"i").PutValue(CValue(in.Int32()));
        }
        if (in.Flag()) shapes.GetParameter(L"ClipCount").PutValue(CValue(in.Int32()));
        // The move comes last, so the new position meets the parameters just changed.
        rig.MoveControl(Double(in), Double(in), Double(in));
    }
    // The host's state is static and outlives this call, while the fuzzer runs many inputs in one
    // process.
    Host::Reset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    Evaluate(in);
    return 0;
}
