#pragma once

#include "platform/halvex/halvex_dialog.h"

class DuzuviRdkManager;

// The dialogs of an interactive run, in which the user checks the run's options first.
const HeadlessDialog::Template& ExportDialogTemplate();
const HeadlessDialog::Template& ImportDialogTemplate();

// 1 after Ok (the options written), 0 after Cancel (nothing written).
int ShowExportDialog(DuzuviRdkManager& manager);
// After Ok the chosen take's position (0 "No animation", i the i-th take of the file); -1 after
// Cancel, which leaves every option as it was.
int ShowImportDialog(DuzuviRdkManager& manager);
