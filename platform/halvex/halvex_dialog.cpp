/*
 * Runs a dialog's procedure without a real window: RunModal builds a Window from the template,
 * sends kInitDialog, plays one list of scripted steps and sends Cancel if the dialog is still
 * open. The Window keeps control states in a map by id, which the procedure and the played steps
 * both change. Step lists wait in a queue shared by the whole process, one taken per dialog in the
 * order Script received them. Each finished dialog adds a Record to that same shared state, where
 * it stays until ResetScript.
 */
#include "platform/halvex/halvex_dialog.h"

namespace HeadlessDialog {

namespace {

struct ScriptState {
    std::deque<std::vector<Step>> pending;
    std::vector<Record> shown;
};

ScriptState& State() {
    static ScriptState state;
    return state;
}

// Rows answers by reference, so an unknown id needs an empty list that outlives the call.
const std::vector<std::string> kNoRows;

}  // namespace

Window::Window(const Template& layout) : layout_(layout) {
    controls_[kCaption].text = layout_.caption;
    for (const Control& control : layout_.controls) {
        // Controls with id -1 get no state: writes to them are ignored and reads answer empty.
        if (control.id == -1) continue;
        controls_[control.id].text = control.text;
        controls_[control.id].enabled = !control.disabled;
    }
}

const ControlState* Window::Find(int id) const {
    const auto found = controls_.find(id);
    return found == controls_.end() ? nullptr : &found->second;
}

ControlState* Window::Find(int id) {
    const auto found = controls_.find(id);
    return found == controls_.end() ? nullptr : &found->second;
}

void Window::SetText(int id, const std::string& text) {
    if (ControlState* state = Find(id)) state->text = text;
}

std::string Window::GetText(int id) const {
    const ControlState* state = Find(id);
    return state ? state->text : std::string();
}

void Window::SetChecked(int id, bool checked) {
    if (ControlState* state = Find(id)) state->checked = checked;
}

bool Window::IsChecked(int id) const {
    const ControlState* state = Find(id);
    return state && state->checked;
}

void Window::Enable(int id, bool enabled) {
    if (ControlState* state = Find(id)) state->enabled = enabled;
}

bool Window::IsEnabled(int id) const {
    const ControlState* state = Find(id);
    return state && state->enabled;
}

void Window::AddRow(int id, const std::string& row) {
    if (ControlState* state = Find(id)) state->rows.push_back(row);
}

void Window::ClearRows(int id) {
    if (ControlState* state = Find(id)) {
        state->rows.clear();
        state->selection = -1;
    }
}

const std::vector<std::string>& Window::Rows(int id) const {
    const ControlState* state = Find(id);
    return state ? state->rows : kNoRows;
}

void Window::Select(int id, int row) {
    ControlState* state = Find(id);
    // A row out of range keeps the old selection: with 3 rows only 0 to 2 are taken. Passing -1
    // does not deselect; ClearRows does.
    if (state && row >= 0 && static_cast<std::size_t>(row) < state->rows.size()) state->selection = row;
}

int Window::Selection(int id) const {
    const ControlState* state = Find(id);
    return state ? state->selection : -1;
}

void Window::End(int result) {
    ended_ = true;
    result_ = result;
}

void Script(std::vector<Step> steps) { State().pending.push_back(std::move(steps)); }
const std::vector<Record>& Shown() { return State().shown; }
void ResetScript() { State() = ScriptState(); }

int RunModal(const Template& layout, const Procedure& procedure) {
    Window window(layout);
    procedure(window, kInitDialog, 0, 0);
    Record record;
    record.resourceId = layout.resourceId;
    record.afterInit = window.Controls();
    record.result = 0;
    std::vector<Step> steps;
    // The list leaves the queue before any step runs, so a dialog opened by a command below takes
    // the next list. It is used up even when kInitDialog has already ended this dialog.
    if (!State().pending.empty()) {
        steps = std::move(State().pending.front());
        State().pending.pop_front();
        record.scripted = true;
    }
    for (const Control& control : layout.controls) record.kinds[control.id] = control.kind;
    const auto has = [&layout](const Step& step) {
        if (step.kind == Step::kCommand && step.control == kCancel) return true;
        for (const Control& control : layout.controls)
            if (control.id == step.control) return true;
        return false;
    };
    for (const Step& step : steps) {
        // Steps left after the end are dropped and do not count as refused.
        if (window.Ended()) break;
        if (!has(step)) {
            record.refused.push_back(step);
            continue;
        }
        switch (step.kind) {
            case Step::kSetText: window.SetText(step.control, step.text); break;
            case Step::kSetChecked: window.SetChecked(step.control, step.value != 0); break;
            case Step::kSelectRow: window.Select(step.control, step.value); break;
            case Step::kCommand: procedure(window, kCommand, step.control, step.value); break;
        }
    }
    if (!window.Ended()) procedure(window, kCommand, kCancel, 0);
    // The procedure may not have ended the dialog on Cancel; the result is then 0.
    if (!window.Ended()) window.End(0);
    record.atEnd = window.Controls();
    record.result = window.Result();
    // A dialog opened from within this one has added its record by now, so inner dialogs precede
    // outer ones in Shown.
    State().shown.push_back(record);
    return window.Result();
}

}  // namespace HeadlessDialog
