#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

// Modal dialog boxes run headless: a dialog's layout is data, its procedure is called as the
// window system would call it, and what the "user" does comes from a script of steps. Every shown
// dialog leaves a record of its controls after initialisation and at its end.
namespace HeadlessDialog {

enum ControlKind {
    kButton,
    kDefaultButton,
    kCheckBox,
    kRadioButton,
    kGroupBox,
    kLabel,
    kIcon,
    kEdit,
    kListBox,
    kDropDownList,
};

// The window's own caption is held as the text of this id.
constexpr int kCaption = 0;

struct Control {
    int id;
    ControlKind kind;
    std::string text;
    int x, y, width, height;
    bool disabled = false;
};

struct Template {
    int resourceId;
    std::string caption;
    int width, height;
    std::string font;
    int fontSize;
    std::vector<Control> controls;
};

constexpr int kOk = 1;
constexpr int kCancel = 2;

// What a control holds while the dialog runs (texts in UTF-8).
struct ControlState {
    std::string text;
    bool checked = false;
    bool enabled = true;
    std::vector<std::string> rows;
    int selection = -1;
};

class Window {
public:
    explicit Window(const Template& layout);
    const Template& Layout() const { return layout_; }
    // Unknown ids answer an empty state and ignore writes, as the window system does.
    void SetText(int id, const std::string& text);
    std::string GetText(int id) const;
    void SetChecked(int id, bool checked);
    bool IsChecked(int id) const;
    void Enable(int id, bool enabled);
    bool IsEnabled(int id) const;
    void AddRow(int id, const std::string& row);
    void ClearRows(int id);
    const std::vector<std::string>& Rows(int id) const;
    void Select(int id, int row);
    int Selection(int id) const;
    void End(int result);
    bool Ended() const { return ended_; }
    int Result() const { return result_; }
    const std::map<int, ControlState>& Controls() const { return controls_; }

private:
    const ControlState* Find(int id) const;
    ControlState* Find(int id);

    Template layout_;
    std::map<int, ControlState> controls_;
    bool ended_ = false;
    int result_ = 0;
};

enum Message { kInitDialog, kCommand };
// The dialog procedure: message, control id and notification code for kCommand. Answers whether
// it handled the message.
using Procedure = std::function<bool(Window&, Message, int control, int notification)>;

// One thing the user does: set a control's text, tick a box, pick a row, or send a command
// (a button press, or a notification from a control).
struct Step {
    enum Kind { kSetText, kSetChecked, kSelectRow, kCommand } kind;
    int control;
    std::string text;
    int value = 0;  // checked flag, row, or notification code
};

// Steps for the next shown dialogs, one list per dialog in order. A dialog whose steps run out
// before it ended is closed with Escape (Cancel). A step for a control the dialog does not have
// is not played (Cancel, which Escape sends, every dialog has); the record keeps it.
void Script(std::vector<Step> steps);

struct Record {
    int resourceId = 0;
    std::map<int, ControlState> afterInit;
    std::map<int, ControlState> atEnd;
    int result = 0;
    std::map<int, ControlKind> kinds;  // each control's kind, by id
    bool scripted = false;       // steps were given for this dialog
    std::vector<Step> refused;   // steps naming a control the dialog does not have
};
const std::vector<Record>& Shown();
void ResetScript();

// Runs the dialog modally and answers the result passed to End.
int RunModal(const Template& layout, const Procedure& procedure);

}  // namespace HeadlessDialog
