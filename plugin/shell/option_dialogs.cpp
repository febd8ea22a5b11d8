/*
 * Shows the modal export and import option dialogs and moves values between their controls and the
 * option sets. Each Show function stores the manager in a file-level pointer, then runs a fixed
 * layout with a dialog procedure that finds the options through that pointer. On opening, the
 * procedure fills the controls from the options; Ok writes them back, Cancel closes without
 * writing, and Reset calls the option set's Ensure method and refills. The import dialog also
 * lists the importer's takes and hands the chosen row back through a global.
 */
#include "plugin/shell/option_dialogs.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "io/kviz_importer.h"
#include "plugin/shell/scene_converter.h"
#include "scene/kviz_scene_settings.h"

using namespace HeadlessDialog;
using namespace Halvex;

namespace {

const char* const kVersionText = "Version: 3.11";
const char* const kSdkVersion = "2006.11.1";
const char* const kUnitLines = "Detected units = Units\n1 unit = 1 centimeter";
constexpr int kReset = 3;

// Numbers need to be unique only within one dialog: 1060 is kSkins for export and kSetEnvelopes
// for import, and 1003 is kAscii or kForceNormalize. Each procedure must therefore keep to the
// names of its own layout.
enum Control {
    kVersion = 1170,
    kFactor = 1234,
    kUnitText = 1233,
    kRate = 2100,
    kShowWarnings = 2053,
    kKeepEffectors = 1002,
    kResample = 1244,
    // export
    kGeometry = 2040,
    kShapes = 1050,
    kSkins = 1060,
    kCameras = 2046,
    kLights = 2047,
    kEmbed = 1112,
    kTiff = 1007,
    kAscii = 1003,
    kAnimation = 1110,
    kBoneSize = 2101,
    // import
    kExclusiveMergeRadio = 1021,
    kCreateRadio = 1020,
    kMergeRadio = 1000,
    kImportCameras = 1070,
    kImportLights = 1080,
    kImportAnimation = 1061,
    kTakes = 1242,
    kProtect = 1006,
    kSkeletonsAsNulls = 1001,
    kCharacter = 1004,
    kSetEnvelopes = 1060,
    kForceNormalize = 1003,
};

// Numbers show as "%f" of a single-precision value.
std::string Number(double value) {
    // The largest float has 39 digits before the point and %f adds six decimals, so 64 characters
    // are enough. The narrowing can show: 1234567.1 appears as 1234567.125000.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(static_cast<float>(value)));
    return buffer;
}

// The leading number of at most 19 characters, as atof reads it ("2,5" gives 2); nothing when the
// text does not begin with a number, so that a typo does not store 0.
bool ReadNumber(const std::string& text, double& value) {
    const std::string head = text.substr(0, 19);
    char* end = nullptr;
    errno = 0;
    const double read = std::strtod(head.c_str(), &end);
    // Text with no leading number, or one out of range such as "1e999", leaves value untouched;
    // the callers then skip that option and still write the others.
    if (end == head.c_str() || errno == ERANGE) return false;
    value = read;
    return true;
}

bool Flag(OptionSets& options, OptionIndex index) { return static_cast<bool>(options.GetValue(index)); }
void PutFlag(OptionSets& options, OptionIndex index, bool value) { options.SetValue(index, CValue(value)); }

// The open dialogs' manager, set just before each dialog is shown.
DuzuviRdkManager* gExportManager = nullptr;
DuzuviRdkManager* gImportManager = nullptr;
// Row of the takes list at the last Ok: 0 for no animation, otherwise the take counted from 1.
// ShowImportDialog reads it only after Ok, so a row from an earlier run is not returned on Cancel.
int gChosenTake = 0;

// The export dialog passes false because Reset runs InitExport again, and the search keeps the
// version from being added twice. The import dialog adds it only on opening, so it can pass true.
void AppendSdkVersion(Window& window, bool always) {
    const std::string caption = window.GetText(kCaption);
    if (always || caption.find(kSdkVersion) == std::string::npos) window.SetText(kCaption, caption + " " + kSdkVersion);
}

void InitExport(Window& window, OptionSets& options) {
    window.SetText(kVersion, kVersionText);
    AppendSdkVersion(window, false);
    window.SetText(kFactor, Number(options.GetMasterScale(false)));
    window.SetText(kUnitText, options.GetMasterUnitString(false).ToUtf8());
    // Each pair ties a control to the option it shows. WriteExport has its own lists, so a change
    // here must be made there too, or a box would show one option and store another.
    const std::pair<int, OptionIndex> boxes[] = {{kGeometry, 13}, {kCameras, 11}, {kLights, 12}, {kShapes, 15},
                                                 {kSkins, 14},    {kAnimation, 8}};
    for (const auto& [control, index] : boxes) window.SetChecked(control, Flag(options, index));
    window.SetText(kRate, Number(options.GetResamplingRate(false)));
    const std::pair<int, OptionIndex> more[] = {{kAscii, 5}, {kEmbed, 9}, {kTiff, 10}, {kShowWarnings, 66}};
    for (const auto& [control, index] : more) window.SetChecked(control, Flag(options, index));
    // Shapes and skins depend on geometry, option 13. They are only disabled; their ticks still
    // show their own options.
    window.Enable(kShapes, Flag(options, 13));
    window.Enable(kSkins, Flag(options, 13));
    const bool ascii = Flag(options, 5);
    window.Enable(kEmbed, !ascii);
    window.Enable(kTiff, !ascii);
    // With ASCII on, embedding shows as off even when option 9 is on, and Ok then stores that off
    // state.
    if (ascii) window.SetChecked(kEmbed, false);
    window.SetText(kBoneSize, Number(OptionSets::GetBoneSize()));
    window.SetChecked(kKeepEffectors, Flag(options, 67));
}

void WriteExport(Window& window, OptionSets& options) {
    double value = 0.0;
    if (ReadNumber(window.GetText(kFactor), value)) options.SetMasterScale(value, false);
    const std::pair<int, OptionIndex> boxes[] = {{kGeometry, 13}, {kCameras, 11}, {kLights, 12}, {kShapes, 15},
                                                 {kSkins, 14},    {kAnimation, 8}};
    // Disabled boxes are written too: with geometry unticked, shapes and skins are stored as their
    // ticks stand.
    for (const auto& [control, index] : boxes) PutFlag(options, index, window.IsChecked(control));
    if (ReadNumber(window.GetText(kRate), value)) options.SetResamplingRate(value, false);
    const std::pair<int, OptionIndex> more[] = {{kAscii, 5}, {kEmbed, 9}, {kTiff, 10}, {kKeepEffectors, 67},
                                                {kShowWarnings, 66}};
    for (const auto& [control, index] : more) PutFlag(options, index, window.IsChecked(control));
}

// After the opening message, the control number alone decides what happens. The result is false on
// every path; the dialog is closed through End, with 1 for Ok and 0 for Cancel.
bool ExportDialogProc(Window& window, Message message, int control, int) {
    OptionSets& options = *gExportManager->GetOptionSets();
    if (message == kInitDialog) {
        InitExport(window, options);
        return false;
    }
    switch (control) {
        case kEmbed: window.Enable(kTiff, window.IsChecked(kEmbed)); break;
        case kGeometry:
            window.Enable(kShapes, window.IsChecked(kGeometry));
            window.Enable(kSkins, window.IsChecked(kGeometry));
            break;
        case kAscii:
            window.Enable(kEmbed, !window.IsChecked(kAscii));
            window.Enable(kTiff, !window.IsChecked(kAscii));
            // Unticking ASCII takes the embed tick from stored option 9, not from what the box
            // showed before. With option 9 on, ticking ASCII clears the box and unticking it sets
            // it again.
            window.SetChecked(kEmbed, !window.IsChecked(kAscii) && Flag(options, 9));
            break;
        case kOk:
            WriteExport(window, options);
            window.End(1);
            break;
        case kCancel: window.End(0); break;
        case kReset:
            // The refill that follows drops edits not yet stored. Cancel does not take back what
            // this call does to the options.
            options.EnsureExportSet();
            InitExport(window, options);
            break;
        default: break;
    }
    return false;
}

// Returns -1 when no radio button is ticked, and WriteImport then leaves the load mode alone. If
// several were ticked, merge would win over exclusive merge, and that over create.
int CheckedLoadMode(const Window& window) {
    if (window.IsChecked(kMergeRadio)) return kMerge;
    if (window.IsChecked(kExclusiveMergeRadio)) return kExclusiveMerge;
    if (window.IsChecked(kCreateRadio)) return kCreate;
    return -1;
}

// The parts of the import dialog that Reset refills too.
void FillImport(Window& window, OptionSets& options, bool opening) {
    const int mode = options.GetLoadMode();
    window.SetChecked(kExclusiveMergeRadio, mode == kExclusiveMerge);
    window.SetChecked(kMergeRadio, mode == kMerge);
    window.SetChecked(kCreateRadio, mode == kCreate);
    window.SetText(kFactor, Number(options.GetMasterScale(true)));
    window.SetText(kUnitText, options.GetMasterUnitString(true).ToUtf8());
    window.SetChecked(kImportCameras, Flag(options, 37));
    window.SetChecked(kImportLights, Flag(options, 38));
    // Reset leaves this box as the user set it. The import dialog keeps it in option 4, the export
    // dialog in option 66.
    if (opening) window.SetChecked(kShowWarnings, Flag(options, 4));
    // When the dialog opens in either merge mode, animation is ticked even if option 36 is off,
    // and Ok stores the box as it stands. After Reset the box shows option 36 itself.
    const bool merging = opening && (mode == kExclusiveMerge || mode == kMerge);
    window.SetChecked(kImportAnimation, merging || Flag(options, 36));
    window.SetText(kRate, Number(options.GetResamplingRate(true)));
    // While skeletons come in as nulls the effectors are always kept; the dialog shows that.
    window.SetChecked(kSkeletonsAsNulls, Flag(options, 59));
    window.Enable(kKeepEffectors, !Flag(options, 59));
    window.SetChecked(kKeepEffectors, Flag(options, 59) || Flag(options, 60));
    window.SetChecked(kSetEnvelopes, Flag(options, 40));
    window.Enable(kForceNormalize, Flag(options, 40));
    window.SetChecked(kForceNormalize, Flag(options, 61));
    window.SetChecked(kCharacter, Flag(options, 62));
    window.SetChecked(kProtect, Flag(options, 63));
}

// Row 0 is "No animation" and take i sits in row i + 1, so a row number is the take counted from
// 1. Without an importer, row 0 stands alone.
void FillTakes(Window& window) {
    window.ClearRows(kTakes);
    window.AddRow(kTakes, "No animation");
    KVizImporter* importer = gImportManager->GetImporter();
    const int count = importer ? importer->GetTakeCount() : 0;
    for (int i = 0; i < count; ++i) {
        const KVizTakeRecord* take = importer->GetTakeInfo(i);
        // A take without a record still gets an empty row, because skipping it would shift the
        // numbers of the takes after it.
        window.AddRow(kTakes, take ? take->mName.Buffer() : "");
    }
    // Preselects the last row: with 3 takes that is row 3, the last take; with none it is row 0,
    // "No animation".
    window.Select(kTakes, count);
}

void WriteImport(Window& window, OptionSets& options) {
    const int mode = CheckedLoadMode(window);
    if (mode >= 0) options.SetLoadMode(mode);
    double value = 0.0;
    if (ReadNumber(window.GetText(kFactor), value)) options.SetMasterScale(value, true);
    const std::pair<int, OptionIndex> boxes[] = {
        {kImportCameras, 37}, {kImportLights, 38}, {kImportAnimation, 36}, {kShowWarnings, 4}};
    for (const auto& [control, index] : boxes) PutFlag(options, index, window.IsChecked(control));
    if (ReadNumber(window.GetText(kRate), value)) options.SetResamplingRate(value, true);
    gChosenTake = window.Selection(kTakes) < 0 ? 0 : window.Selection(kTakes);
    const bool nulls = window.IsChecked(kSkeletonsAsNulls);
    PutFlag(options, 59, nulls);
    // Nulls imply kept effectors, as FillImport shows. Clicking the nulls box only disables the
    // effectors box, whose tick may still be off, so the rule is applied here: nulls on and
    // effectors off stores true in both 59 and 60.
    PutFlag(options, 60, nulls || window.IsChecked(kKeepEffectors));
    const std::pair<int, OptionIndex> more[] = {
        {kSetEnvelopes, 40}, {kForceNormalize, 61}, {kCharacter, 62}, {kProtect, 63}};
    for (const auto& [control, index] : more) PutFlag(options, index, window.IsChecked(control));
}

bool ImportDialogProc(Window& window, Message message, int control, int) {
    OptionSets& options = *gImportManager->GetOptionSets();
    if (message == kInitDialog) {
        window.SetText(kVersion, kVersionText);
        AppendSdkVersion(window, true);
        FillImport(window, options, true);
        // Takes are listed only on opening, so Reset keeps the user's choice of take.
        FillTakes(window);
        return false;
    }
    switch (control) {
        // Radio buttons only mark the choice: the load mode is written with the rest on Ok.
        case kExclusiveMergeRadio:
        case kMergeRadio:
        case kCreateRadio:
            // Sets all three buttons, so that only the clicked one stays ticked for
            // CheckedLoadMode to find.
            for (int radio : {kExclusiveMergeRadio, kMergeRadio, kCreateRadio}) window.SetChecked(radio, radio == control);
            break;
        case kSetEnvelopes: window.Enable(kForceNormalize, window.IsChecked(kSetEnvelopes)); break;
        case kSkeletonsAsNulls: window.Enable(kKeepEffectors, !window.IsChecked(kSkeletonsAsNulls)); break;
        case kOk:
            WriteImport(window, options);
            window.End(1);
            break;
        case kCancel: window.End(0); break;
        case kReset:
            options.EnsureImportSet();
            FillImport(window, options, false);
            break;
        default: break;
    }
    return false;
}

}  // namespace

// Built once, on first use, and shared by later runs. The procedure does not address entries
// numbered -1; a control it fills or reads needs its number here. The version and unit texts are
// placeholders, replaced on opening.
const Template& ExportDialogTemplate() {
    static const Template layout{
        2009,
        "VIZ Exporter",
        227,
        300,
        "MS Sans Serif",
        8,
        {
            {-1, kIcon, "102", 4, 4, 21, 20},
            {-1, kLabel, "Halvex to VIZ Export", 30, 2, 60, 8},
            {kVersion, kLabel, "Unknown build", 30, 26, 107, 8},
            {-1, kGroupBox, " Scene scaling ", 4, 35, 219, 45},
            {-1, kLabel, "Factor:", 16, 49, 23, 8},
            {kFactor, kEdit, "", 48, 46, 130, 12},
            {kUnitText, kLabel, kUnitLines, 48, 59, 131, 18},
            {-1, kGroupBox, " Export options ", 4, 82, 219, 74},
            {kGeometry, kCheckBox, "Geometry", 15, 92, 46, 10},
            {kShapes, kCheckBox, "Shapes", 27, 103, 40, 10},
            {kSkins, kCheckBox, "Skins", 27, 114, 33, 10},
            {kCameras, kCheckBox, "Cameras", 87, 95, 43, 10},
            {kLights, kCheckBox, "Lights", 87, 106, 35, 10},
            {kEmbed, kCheckBox, "Embed textures", 87, 116, 63, 10},
            {kTiff, kCheckBox, "Convert to portable format (TIFF)", 99, 126, 117, 10},
            {kAscii, kCheckBox, "Export to ASCII format", 87, 138, 85, 10},
            {-1, kGroupBox, " Animation options ", 4, 160, 219, 56},
            {kAnimation, kCheckBox, "Export animation", 15, 174, 69, 10},
            {kResample, kCheckBox, "Resample", 29, 187, 47, 10, true},
            {-1, kLabel, "Rate: ", 57, 197, 20, 8},
            {kRate, kEdit, "", 85, 195, 75, 12},
            {-1, kGroupBox, " Special options ", 4, 219, 219, 55},
            {kKeepEffectors, kCheckBox, "Keep Halvex effectors", 15, 232, 122, 10},
            {kShowWarnings, kCheckBox, "Show the Warnings and Errors dialog box", 15, 243, 193, 10},
            {kBoneSize, kEdit, "", 15, 256, 30, 12},
            {-1, kLabel, "Bone Size", 49, 259, 33, 8},
            {kReset, kButton, "Reset", 32, 278, 50, 14},
            {kOk, kButton, "Ok", 87, 278, 50, 14},
            {kCancel, kButton, "Cancel", 142, 278, 50, 14},
        }};
    return layout;
}

const Template& ImportDialogTemplate() {
    static const Template layout{
        101,
        "VIZ Importer",
        199,
        375,
        "MS Sans Serif",
        8,
        {
            {-1, kIcon, "102", 3, 9, 21, 20},
            {-1, kLabel, "Halvex from VIZ Import", 27, 1, 64, 8},
            {kVersion, kLabel, "Unknown build", 27, 28, 104, 8},
            {-1, kGroupBox, " Load options ", 3, 39, 192, 46},
            {kExclusiveMergeRadio, kRadioButton, "Exclusive merge", 8, 50, 68, 10},
            {kCreateRadio, kRadioButton, "Add to new scene", 8, 61, 73, 10},
            {kMergeRadio, kRadioButton, "Merge", 8, 73, 36, 10},
            {-1, kGroupBox, " Scene scaling ", 3, 88, 192, 45},
            {-1, kLabel, "Factor:", 21, 100, 23, 8},
            {kFactor, kEdit, "", 53, 98, 130, 12},
            {kUnitText, kLabel, kUnitLines, 53, 111, 131, 18},
            {-1, kGroupBox, " Import options ", 3, 135, 192, 39},
            {kImportCameras, kCheckBox, "Cameras", 9, 146, 43, 10},
            {kImportLights, kCheckBox, "Lights", 9, 158, 31, 10},
            {-1, kGroupBox, " Animation options ", 3, 176, 192, 80},
            {kImportAnimation, kCheckBox, "Import animation", 9, 186, 68, 10},
            {-1, kLabel, "Take:", 22, 197, 20, 8},
            {kTakes, kDropDownList, "", 22, 206, 170, 44},
            {kResample, kCheckBox, "Resample", 21, 223, 47, 8, true},
            {-1, kLabel, "Rate: ", 45, 233, 20, 8},
            {kRate, kEdit, "", 81, 231, 75, 12},
            {-1, kGroupBox, " Special options ", 3, 258, 192, 95},
            {kProtect, kCheckBox, "Protect expression-driven animation curves", 22, 272, 153, 10},
            {kSkeletonsAsNulls, kCheckBox, "Import skeleton elements as nulls", 22, 285, 125, 10},
            {kCharacter, kCheckBox, "Character", 143, 285, 47, 10, true},
            {kKeepEffectors, kCheckBox, "Keep Halvex effectors", 22, 298, 122, 10},
            {kSetEnvelopes, kCheckBox, "Set envelopes", 22, 311, 138, 10},
            {kForceNormalize, kCheckBox, "Force normalization of envelope weights", 22, 324, 142, 10},
            {kShowWarnings, kCheckBox, "Show the Warnings and Errors dialog box", 22, 337, 159, 10},
            {kReset, kButton, "Reset", 19, 357, 50, 14},
            {kOk, kButton, "Ok", 75, 357, 50, 14},
            {kCancel, kButton, "Cancel", 131, 357, 50, 14},
        }};
    return layout;
}

// Returns 1 for Ok and 0 for Cancel. The manager is kept by address, so it must stay alive until
// the modal run ends.
int ShowExportDialog(DuzuviRdkManager& manager) {
    gExportManager = &manager;
    return RunModal(ExportDialogTemplate(), ExportDialogProc);
}

// Returns -1 unless the dialog ended with Ok. After Ok, 0 means no animation and 2, for example,
// the second take, so callers must tell 0 from -1.
int ShowImportDialog(DuzuviRdkManager& manager) {
    gImportManager = &manager;
    return RunModal(ImportDialogTemplate(), ImportDialogProc) == 1 ? gChosenTake : -1;
}
