#pragma once

// The base of the per-object converters (camera, light, geometry): attached to one plug-in node,
// it holds the run's timing and the key work buffers of the curve transfer, and the operations
// every converter shares.
#include <vector>

#include "core/math/kviz_vector.h"
#include "core/support/ktime.h"
#include "platform/halvex/halvex_host.h"
#include "plugin/converters/key_buffer.h"

class KFCurve;
class KVizTakeNode;
class KinematicsConverter;
class PluginNode;

// Reads an option of the run's option sets by index (63 "ProtectExpressionFCurve", ...). The
// plug-in's shell installs it; without one every option reads empty.
using ConverterOptionReader = Halvex::CValue (*)(int optionIndex);
void SetConverterOptionReader(ConverterOptionReader reader);
Halvex::CValue ReadConverterOption(int optionIndex);

// Changes key times, values and tangent spans on their way between host and VIZ curves (negating a
// roll, scaling a weight to percent). The base changes nothing; a transform overrides the slots it
// needs, usually only the three value slots.
double IdentityValue(double value);

class CurveValueTransform {
public:
    virtual ~CurveValueTransform() = default;
    virtual double TransformTime(double time) const { return IdentityValue(time); }
    virtual double TransformValue(double value) const { return IdentityValue(value); }
    virtual double TransformRightSpan(double span) const { return IdentityValue(span); }
    virtual double TransformRightValue(double value) const { return IdentityValue(value); }
    virtual double TransformLeftSpan(double span) const { return IdentityValue(span); }
    virtual double TransformLeftValue(double value) const { return IdentityValue(value); }
};

// Multiplies key values and both tangent value spans by one factor; times stay as they are.
class ValueScaleTransform : public CurveValueTransform {
public:
    explicit ValueScaleTransform(double factor) : mFactor(factor) {}
    double TransformValue(double value) const override { return IdentityValue(value) * mFactor; }
    double TransformRightValue(double value) const override { return IdentityValue(value) * mFactor; }
    double TransformLeftValue(double value) const override { return IdentityValue(value) * mFactor; }
    double GetFactor() const { return mFactor; }

private:
    double mFactor;
};

class ObjectConverter {
public:
    // Attaches the converter to the node, which owns it from then on and deletes the converter
    // it held before; a converter made with a node must therefore be made with new. Without a
    // node the converter belongs to its maker.
    explicit ObjectConverter(PluginNode* node);
    virtual ~ObjectConverter();
    ObjectConverter(const ObjectConverter&) = delete;
    ObjectConverter& operator=(const ObjectConverter&) = delete;

    virtual void ExportObject() {}
    virtual void ExportAnimation() {}
    virtual void ImportAnimation() {}
    virtual void ImportEffectorAnimation() {}
    // The XYZ Euler angles (degrees) of the rotation turning direction a onto direction b,
    // followed by the Euler rotation c; out is returned.
    virtual KVizVec4& ComposeRotation(KVizVec4& out, const KVizVec4& a, const KVizVec4& b, const KVizVec4& c);

    PluginNode* GetNode() const { return mNode; }
    // Empty handles when the converter has no node.
    Halvex::CRef GetHostRef() const;
    Halvex::Scene GetHostScene() const;

    float GetFrameRate() const { return mFrameRate; }
    void SetFrameRate(float rate) { mFrameRate = rate; }
    float GetStartTime() const { return mStartTime; }
    void SetStartTime(float seconds) { mStartTime = seconds; }
    float GetStopTime() const { return mStopTime; }
    void SetStopTime(float seconds) { mStopTime = seconds; }

    // Room for n keys in each of the four buffers (nothing for n <= 0); Free releases them.
    void AllocKeyBuffers(int n);
    void FreeKeyBuffers();
    void ClearKeyBuffers();
    std::size_t GetKeyBufferSize() const { return mKeyValues.size(); }

    // The node's (or mNode's) current take node; "Take 001" is made current when only the default
    // take exists.
    KVizTakeNode* GetTakeNode(PluginNode* node = nullptr);
    // Removes redundant constant keys from count curves.
    void ReduceConstantKeys(KFCurve** curves, int count);

    // Replaces the keys of the VIZ curve by the keyCount keys of the host function curve that
    // drives the parameter (fcurve_transfer.cpp). Nothing for keyCount <= 0.
    void ExportFCurve(const Halvex::Parameter& parameter, KFCurve* curve, int keyCount,
                      const CurveValueTransform* transform = nullptr);
    // The same at the host's frame rate as the caller read it (Halvex::CTime::FrameRate), for
    // callers that export several curves of one object. True when the curve was given keys and
    // every one of them is cubic with tangents of its own: the constant-key reducer keeps such a
    // curve as it is.
    bool ExportFCurveAtRate(const Halvex::Parameter& parameter, KFCurve* curve, int keyCount,
                            const CurveValueTransform* transform, double hostRate);
    // Gives the parameter a new host function curve with the first keyCount keys of the VIZ curve,
    // in frames at the converter's frame rate. Nothing for keyCount <= 0 or a protected parameter.
    void ImportFCurve(KFCurve* curve, const Halvex::Parameter& parameter, int keyCount,
                      const CurveValueTransform* transform = nullptr);

    // Host visibility through the item's "Visibility" property ("viewvis"); visible when the item
    // has none.
    bool GetVisibility(const Halvex::SceneItem& item) const;
    void SetVisibility(const Halvex::CRef& ref, bool visible);
    // Copies the node's visibility to its host object.
    void ImportVisibility();

    // An invalid parameter is protected; one driven by an expression is protected when the import
    // option "ProtectExpressionFCurve" is on.
    bool IsProtectedParameter(const Halvex::Parameter& parameter) const;
    void RemoveParameterAnimation(const Halvex::Parameter& parameter);
    // Puts the value unless protected; answers the value before (0 when protected).
    double SetParameterValue(Halvex::Parameter parameter, double value);

    // The kinematics of the node's host object as the export walk read them for the node, kept
    // while it exports the node (null otherwise): the local state they hold is read once for it.
    void SetNodeKinematics(const KinematicsConverter* kinematics) { mNodeKinematics = kinematics; }

protected:
    KTime mKeyTime;
    KeyBuffer mKeyTimes;
    KeyBuffer mKeyValues;
    KeyBuffer mLeftSlopes;
    KeyBuffer mRightSlopes;
    unsigned mKeyInterpolation = 0;
    float mFrameRate = 30.0f;
    float mStartTime = 1.0f / 30.0f;
    float mStopTime = 3.3333333f;
    PluginNode* mNode;
    const KinematicsConverter* mNodeKinematics = nullptr;
};
