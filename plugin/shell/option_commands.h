#pragma once

#include <vector>

#include "plugin/shell/option_sets.h"

// The 22 commands that read or set one option each.
struct OptionCommand {
    enum Kind { kBoolean, kReal, kText, kLoadMode };
    const wchar_t* stem;
    const wchar_t* scriptName;
    const wchar_t* description;
    const wchar_t* argument;
    Kind kind;
    OptionIndex index;
};

const std::vector<OptionCommand>& OptionCommands();
