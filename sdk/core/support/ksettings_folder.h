#pragma once
// The folder that holds the SDK's settings text files.

// The per-user configuration folder of the SDK: "$XDG_CONFIG_HOME/Trevane" when that variable
// names an absolute folder, else "$HOME/.config/Trevane"; "" when neither is known. The folder is
// looked up again at each call (tests and hosts may change the environment); the text stays valid
// until the next call. Callers treat "" as "no settings folder" and read nothing.
const char* GetSettingsFolder();
