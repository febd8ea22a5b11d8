/*
 * Runs custom operators for the host: makes them, wires their ports, calls their exported
 * callbacks and logs the calls. One process-wide state holds the operators, the extra type
 * definitions and the log. An operator comes from Factory::CreateObject and must get its ports
 * before Connect, which looks up the callbacks, makes a context per writing port and runs _Init.
 * EvaluateOperators hands those contexts to _Update, where OperatorContext leads back to the
 * operator's inputs and parameters and to the port to write. DeleteOperator and TerminateOperators
 * run _Term and release the contexts.
 */
#include "platform/halvex/halvex_operator.h"

#include <algorithm>
#include <map>

#include "platform/halvex/halvex_host.h"

namespace Halvex {

namespace detail {

using OperatorCallback = CStatus (*)(CRef&);

struct ParamDefData : ObjectData {
    ParamDefinition definition;
};

struct PortData : ObjectData {
    enum Kind { Input, Output, InOut } kind = Input;
    // Shared ownership: the target's record stays in memory as long as the port does.
    std::shared_ptr<ObjectData> target;
    // The context the port's updates receive, made when the operator is connected.
    std::shared_ptr<ObjectData> context;
    bool Writes() const { return kind != Input; }
    bool Reads() const { return kind != Output; }
};

struct OperatorData : ObjectData {
    // Hides ObjectData::type, which CreateObject leaves unset; code holding a plain ObjectData
    // pointer reads that other member.
    CString type;
    std::vector<std::shared_ptr<PortData>> ports;
    // The first reading port of each name: every update reads its inputs by name, and an operator
    // may have a thousand output ports.
    std::map<std::wstring, std::shared_ptr<PortData>> inputs;
    // Parallel to the inherited parameters list, as AddParameter appends to both. The limits are
    // kept only here, since the parameter record does not receive them.
    std::vector<ParamDefinition> definitions;
    CValue userData;
    bool connected = false;
    // Null until Connect looks them up; _Init and _Term may stay null, and their calls are then
    // skipped.
    OperatorCallback init = nullptr, update = nullptr, term = nullptr;
};

struct OperatorContextData : ObjectData {
    // The port owns this context in turn, so the pair stays alive until PortData::context is
    // reset.
    std::shared_ptr<PortData> port;
};

}  // namespace detail

namespace {

using detail::OperatorData;
using detail::PortData;

struct OperatorState {
    // Operators still there when the process ends are dropped without their _Term: the plug-in
    // may be gone by then.
    ~OperatorState() {
        // Each context owns its operator through source, and the operator owns the context through
        // its port. Without this reset, destroying the list would leave those cycles allocated.
        for (const auto& op : operators)
            for (const auto& port : op->ports) port->context.reset();
    }
    std::vector<std::shared_ptr<OperatorData>> operators;
    std::vector<CString> definitions;
    std::vector<Host::OperatorCall> calls;
};

OperatorState& State() {
    // Built on first use, so it does not depend on the initialization order of other files'
    // globals.
    static OperatorState state;
    return state;
}

std::shared_ptr<OperatorData> OperatorOf(const CRef& ref) { return std::dynamic_pointer_cast<OperatorData>(ref.Data()); }

std::shared_ptr<PortData> PortOf(const CRef& ref) { return std::dynamic_pointer_cast<PortData>(ref.Data()); }

// The operator a context is about: its source. (Plain pointers: operators read their inputs and
// parameters once for every port at every evaluation.)
OperatorData* SourceOperator(const CRef& context) {
    // The validity test comes first because an empty handle has no record to dereference. A source
    // that is not an operator gives null.
    return context.IsValid() ? dynamic_cast<OperatorData*>(context.Data()->source.get()) : nullptr;
}

detail::OperatorCallback Export(const CString& type, const wchar_t* suffix) {
    // For a type "Blend" and the suffix "_Init" the name looked up is "Blend_Init". The cast
    // checks nothing: the export must really take a CRef& and return a CStatus.
    return reinterpret_cast<detail::OperatorCallback>(detail::FindExport((type + CString(suffix)).ToUtf8()));
}

int IndexOf(const std::shared_ptr<OperatorData>& op) {
    const auto& all = State().operators;
    // An operator that is not in the list gives the list's size, not -1.
    return static_cast<int>(std::find(all.begin(), all.end(), op) - all.begin());
}

void Record(Host::OperatorCall::Callback callback, int instance, int port, CStatus status) {
    // The status is an argument, so the callback has returned before its entry is added. Callbacks
    // that run inside another one are therefore logged ahead of it.
    State().calls.push_back({callback, instance, port, status});
}

// Runs _Term and drops the contexts, which refer back to the operator.
void End(const std::shared_ptr<OperatorData>& op, int instance) {
    // An operator that was never connected gets no _Term. The connected flag is cleared only after
    // the call, so _Term still sees a connected operator.
    if (op->connected && op->term) {
        CRef context = Context::Create(CRef(op));
        Record(Host::OperatorCall::Term, instance, -1, op->term(context));
    }
    op->connected = false;
    for (const auto& port : op->ports) port->context.reset();
}

bool IsDefined(const CString& type) {
    for (const CString& name : Host::Registrar().Operators())
        if (name == type) return true;
    for (const CString& name : State().definitions)
        if (name == type) return true;
    return false;
}

}  // namespace

// A reference to another kind of object becomes an invalid ParamDef, which is what allows the
// static_cast in GetDefinition.
ParamDef::ParamDef(const CRef& ref) : CRef(std::dynamic_pointer_cast<detail::ParamDefData>(ref.Data())) {}

const ParamDefinition& ParamDef::GetDefinition() const {
    // Static, so that the reference returned for an invalid ParamDef does not dangle.
    static const ParamDefinition none;
    return data_ ? static_cast<const detail::ParamDefData&>(*data_).definition : none;
}

CRef Factory::CreateObject(const CString& type) const {
    if (!IsDefined(type)) return CRef();
    auto op = std::make_shared<OperatorData>();
    op->className = "CustomOperator";
    op->name = type;
    op->type = type;
    // The list shares ownership: the operator lives on when the caller drops the returned handle,
    // until it is deleted or all are terminated.
    State().operators.push_back(op);
    return CRef(op);
}

CRef Factory::CreateParamDef(const CString& name, CValue::DataType type, int capabilities, const CString& scriptName,
                             const CString& description, const CValue& defaultValue, const CValue& minimum,
                             const CValue& maximum, const CValue& suggestedMinimum,
                             const CValue& suggestedMaximum) const {
    if (name.IsEmpty()) return CRef();
    auto def = std::make_shared<detail::ParamDefData>();
    def->className = "ParamDef";
    def->name = name;
    // Positional initialization: the values must follow the member order of ParamDefinition.
    def->definition = {name,    type,    capabilities, scriptName,       description,
                       defaultValue, minimum, maximum, suggestedMinimum, suggestedMaximum};
    return CRef(def);
}

OutputPort::OutputPort(const CRef& ref) : HXObject(CRef(PortOf(ref))) {}

CStatus OutputPort::PutValue(const CValue& value) {
    const auto* port = dynamic_cast<const PortData*>(Data().get());
    // The constructor accepts input ports too, so writing through one is refused here.
    if (!port || !port->Writes()) return CStatus::Fail;
    Parameter target{CRef(port->target)};
    return target.IsValid() ? target.PutValue(value) : CStatus::Fail;
}

// Gives a reference to the target, not the value the target holds.
CValue OutputPort::GetValue() const { return CValue(GetTarget()); }

CRef OutputPort::GetTarget() const {
    const auto* port = dynamic_cast<const PortData*>(Data().get());
    return port ? CRef(port->target) : CRef();
}

Operator::Operator(const CRef& ref) : HXObject(CRef(OperatorOf(ref))) {}

CStatus Operator::Connect(int) {
    auto op = OperatorOf(*this);
    if (!op) return CStatus::Fail;
    // Connecting again succeeds without a second _Init.
    if (op->connected) return CStatus::OK;
    op->init = Export(op->type, L"_Init");
    op->update = Export(op->type, L"_Update");
    op->term = Export(op->type, L"_Term");
    // Leaves before any context is made, so the operator stays unconnected and Connect can be
    // tried again.
    if (!op->update) return CStatus::Fail;
    for (const auto& port : op->ports) {
        if (!port->Writes()) continue;
        auto context = std::make_shared<detail::OperatorContextData>();
        context->className = "Context";
        context->source = op;
        context->port = port;
        port->context = context;
    }
    // Set before _Init runs, so _Init can no longer add ports and a nested Connect returns at
    // once. The status _Init returns is logged but does not change the result of Connect.
    op->connected = true;
    if (op->init) {
        CRef context = Context::Create(CRef(op));
        Record(Host::OperatorCall::Init, IndexOf(op), -1, op->init(context));
    }
    return CStatus::OK;
}

bool Operator::IsConnected() const {
    auto op = OperatorOf(*this);
    return op && op->connected;
}

CString Operator::GetType() const {
    auto op = OperatorOf(*this);
    return op ? op->type : CString();
}

namespace {

CRefArray Ports(const CRef& ref, bool writing) {
    CRefArray out;
    if (auto op = OperatorOf(ref))
        for (const auto& port : op->ports)
            if (writing ? port->Writes() : port->Reads()) out.Add(CRef(port));
    return out;
}

CRef AddPort(const CRef& ref, PortData::Kind kind, const CRef& target, const CString& name) {
    auto op = OperatorOf(ref);
    // Ports are fixed once connected: a writing port added later would have no context and never
    // be updated. It also keeps the port list unchanged while EvaluateOperators loops over it.
    if (!op || op->connected || !target.IsValid() || name.IsEmpty()) return CRef();
    auto port = std::make_shared<PortData>();
    port->className = kind == PortData::Input ? "InputPort" : "OutputPort";
    port->name = name;
    port->parent = op;
    port->kind = kind;
    port->target = target.Data();
    op->ports.push_back(port);
    // With duplicate names, emplace keeps the first port; the later one is still in ports but
    // cannot be reached by name through GetInputValue.
    if (port->Reads()) op->inputs.emplace(name.GetWideString(), port);
    return CRef(port);
}

}  // namespace

CRefArray Operator::GetOutputPorts() const { return Ports(*this, true); }
CRefArray Operator::GetInputPorts() const { return Ports(*this, false); }

CRefArray Operator::GetParameters() const {
    CRefArray out;
    if (data_)
        for (const auto& parameter : data_->parameters) out.Add(CRef(parameter));
    return out;
}

Parameter Operator::GetParameter(const CString& name) const { return Parameter(GetParameters().GetItem(name)); }

CRef CustomOperator::AddIOPort(const CRef& target, const CString& name, long, long, long) {
    return AddPort(*this, PortData::InOut, target, name);
}

CRef CustomOperator::AddInputPort(const CRef& target, const CString& name, long, long, long) {
    return AddPort(*this, PortData::Input, target, name);
}

CRef CustomOperator::AddOutputPort(const CRef& target, const CString& name, long, long, long) {
    return AddPort(*this, PortData::Output, target, name);
}

CStatus CustomOperator::AddParameter(const CRef& definition, Parameter& out) {
    auto op = OperatorOf(*this);
    const ParamDef def(definition);
    // Parameter names are unique within an operator; on failure the out argument is left
    // untouched.
    if (!op || !def.IsValid() || GetParameter(def.GetDefinition().name).IsValid()) return CStatus::Fail;
    const ParamDefinition& d = def.GetDefinition();
    auto parameter = detail::MakeObject("Parameter", d.name);
    parameter->parent = op;
    auto& defined = parameter->Define();
    defined.valueType = d.type;
    defined.capabilities = d.capabilities;
    defined.scriptName = d.scriptName;
    defined.description = d.description;
    // A default that does not convert to the declared type is dropped, and the next line replaces
    // it with what an empty value becomes in that type.
    parameter->value = d.defaultValue.ConvertsTo(d.type) ? d.defaultValue.ChangeType(d.type) : CValue();
    if (parameter->value.IsEmpty()) parameter->value = CValue().ChangeType(d.type);
    op->parameters.push_back(parameter);
    op->definitions.push_back(d);
    out = Parameter(CRef(parameter));
    return CStatus::OK;
}

std::vector<ParamDefinition> CustomOperator::GetParamDefinitions() const {
    auto op = OperatorOf(*this);
    return op ? op->definitions : std::vector<ParamDefinition>();
}

OperatorContext::OperatorContext(const CRef& ref) : Context(ref) {}

CValue OperatorContext::GetInputValue(const CString& port, const CString&, long) const {
    if (const OperatorData* op = SourceOperator(*this)) {
        // Only the name selects the port; the group and instance arguments are ignored.
        const auto found = op->inputs.find(port.GetWideString());
        if (found != op->inputs.end()) return CValue(CRef(found->second->target));
    }
    return CValue();
}

CValue OperatorContext::GetParameterValue(const CString& name) const {
    if (const OperatorData* op = SourceOperator(*this))
        for (const auto& parameter : op->parameters)
            if (parameter->name == name) return parameter->value;
    // Reached when the context has no operator or no parameter matches. A match returns the stored
    // value directly, without consulting the parameter's source.
    return CValue();
}

OutputPort OperatorContext::GetOutputPort() const {
    const auto* context = dynamic_cast<const detail::OperatorContextData*>(Data().get());
    return context ? OutputPort(CRef(context->port)) : OutputPort();
}

CStatus Context::PutUserData(const CValue& value) {
    OperatorData* op = SourceOperator(*this);
    if (!op) return CStatus::Fail;
    // Kept on the operator, not the context, so a value put during one port's update can be read
    // during the next port's.
    op->userData = value;
    return CStatus::OK;
}

CValue Context::GetUserData() const {
    const OperatorData* op = SourceOperator(*this);
    return op ? op->userData : CValue();
}

namespace Host {

void DefineOperator(const CString& type) {
    // Defining a known type again, including one the plug-in registered, changes nothing.
    if (!IsDefined(type)) State().definitions.push_back(type);
}

CRefArray Operators() {
    CRefArray out;
    for (const auto& op : State().operators) out.Add(CRef(op));
    return out;
}

void EvaluateOperators() {
    const auto& all = State().operators;
    // Indexing rather than iterators lets a callback create operators, which may reallocate the
    // list; op refers to the operator itself, not to its slot.
    for (std::size_t i = 0; i < all.size(); ++i) {
        OperatorData& op = *all[i];
        if (!op.connected) continue;
        int written = 0;
        for (const auto& port : op.ports) {
            // Input ports have no context and are not counted. With ports input, output, IO, the
            // two updates are logged as ports 0 and 1, matching GetOutputPorts.
            if (!port->context) continue;
            CRef context(port->context);
            Record(OperatorCall::Update, static_cast<int>(i), written++, op.update(context));
        }
    }
}

bool DeleteOperator(const CRef& ref) {
    auto op = OperatorOf(ref);
    auto& all = State().operators;
    const auto found = std::find(all.begin(), all.end(), op);
    if (!op || found == all.end()) return false;
    // Ends before erasing, so _Term is logged under the index the operator still has. Later
    // operators then move down by one, which makes logged indices valid only for the time of the
    // call.
    End(op, static_cast<int>(found - all.begin()));
    all.erase(found);
    return true;
}

// The live log, not a copy: it grows with further callbacks and is emptied by ClearOperatorCalls
// or ForgetOperatorDefinitions.
const std::vector<OperatorCall>& OperatorCalls() { return State().calls; }
void ClearOperatorCalls() { State().calls.clear(); }

}  // namespace Host

namespace detail {

void TerminateOperators() {
    auto& all = State().operators;
    for (std::size_t i = 0; i < all.size(); ++i) End(all[i], static_cast<int>(i));
    // Cleared only after the loop, so that each _Term is logged under its operator's own index.
    all.clear();
}

void ForgetOperatorDefinitions() {
    // Affects only later CreateObject calls; operators already made keep their type and callbacks.
    State().definitions.clear();
    State().calls.clear();
}

}  // namespace detail

}  // namespace Halvex
