#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/halvex/halvex_object.h"

// Custom operators: objects the plug-in defines by callbacks (<type>_Init, _Update, _Term, found
// by export name) that the host evaluates. An operator reads input ports (objects it is connected
// to) and its own parameters, and writes each of its output ports in one _Update call. The host
// runs _Init when the operator is connected, _Update for every output port at each evaluation and
// _Term when the operator goes away.
namespace Halvex {

// A parameter definition the factory makes and an operator turns into a parameter.
struct ParamDefinition {
    CString name;
    CValue::DataType type = CValue::siEmpty;
    int capabilities = 0;
    CString scriptName;
    CString description;
    CValue defaultValue, minimum, maximum, suggestedMinimum, suggestedMaximum;
};

class ParamDef : public CRef {
public:
    ParamDef() = default;
    ParamDef(const CRef& ref);
    const ParamDefinition& GetDefinition() const;
};

class Factory {
public:
    // A new, unconnected operator of a registered type (or one the host defines), else invalid.
    CRef CreateObject(const CString& type) const;
    CRef CreateParamDef(const CString& name, CValue::DataType type, int capabilities, const CString& scriptName,
                        const CString& description, const CValue& defaultValue, const CValue& minimum,
                        const CValue& maximum, const CValue& suggestedMinimum,
                        const CValue& suggestedMaximum) const;
};

// A port of an operator: its name is the port's name, its value the reference of its target.
class OutputPort : public HXObject {
public:
    OutputPort() = default;
    OutputPort(const CRef& ref);
    // Writes the target parameter, converted to its type.
    CStatus PutValue(const CValue& value);
    CValue GetValue() const;
    CRef GetTarget() const;
};

class Operator : public HXObject {
public:
    enum ConstructionMode { siConstructionModeDefault = 4 };
    Operator() = default;
    Operator(const CRef& ref);
    // Resolves the type's callbacks and runs _Init; fails when _Update is not exported.
    CStatus Connect(int constructionMode = siConstructionModeDefault);
    bool IsConnected() const;
    CString GetType() const;
    CRefArray GetOutputPorts() const;
    CRefArray GetInputPorts() const;
    CRefArray GetParameters() const;
    Parameter GetParameter(const CString& name) const;
};

class CustomOperator : public Operator {
public:
    CustomOperator() = default;
    CustomOperator(const CRef& ref) : Operator(ref) {}
    // The group, group instance and flags are accepted as the host's API has them; a port has one
    // target. An IO port both reads and writes its target.
    CRef AddIOPort(const CRef& target, const CString& name, long group = -1, long instance = -1, long flags = 0);
    CRef AddInputPort(const CRef& target, const CString& name, long group = -1, long instance = -1, long flags = 0);
    CRef AddOutputPort(const CRef& target, const CString& name, long group = -1, long instance = -1, long flags = 0);
    CStatus AddParameter(const CRef& definition, Parameter& out);
    // The definitions the parameters were made from, in order.
    std::vector<ParamDefinition> GetParamDefinitions() const;
};

// What an operator callback receives: its operator (the source), the port being written.
class OperatorContext : public Context {
public:
    OperatorContext(const CRef& ref);
    // The target of the input (or IO) port of that name, as a reference; empty when there is none.
    CValue GetInputValue(const CString& port, const CString& group = CString(), long instance = 0) const;
    CValue GetParameterValue(const CString& name) const;
    OutputPort GetOutputPort() const;
};

namespace Host {

// An operator definition made outside the plug-in: the factory creates operators of this type too.
void DefineOperator(const CString& type);
// Every operator created, connected or not, in order.
CRefArray Operators();
// Runs _Update once for every output port of every connected operator, in creation order.
void EvaluateOperators();
// Runs _Term and forgets the operator.
bool DeleteOperator(const CRef& op);

struct OperatorCall {
    enum Callback { Init, Update, Term } callback;
    int instance;  // index among Operators() when called
    int port;      // the output port written by an update (index among them), else -1
    CStatus status;
};
const std::vector<OperatorCall>& OperatorCalls();
void ClearOperatorCalls();

}  // namespace Host

namespace detail {
// Ends every operator (their _Term runs while the plug-in is still loaded) and forgets them.
void TerminateOperators();
void ForgetOperatorDefinitions();
}  // namespace detail

}  // namespace Halvex
