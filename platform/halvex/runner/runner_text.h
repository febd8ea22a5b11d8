#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "platform/halvex/halvex_value.h"

// The runner's reading of script lines and its printing of values and of the host log.

// The words of a line, split at blanks; "double quotes" keep blanks in a word.
std::vector<std::string> Words(const std::string& line);

// A script word as a script engine passes it: numbers and booleans typed, the rest as text.
Halvex::CValue ScriptValue(const std::string& word);

// Prints the host log's entries from the index printed on, and moves the index past them.
void PrintLog(std::ostream& out, std::size_t& printed);

// Runs a plug-in command given as a script line (its name, then its arguments) and prints the
// line, the outcome, the value returned and what the host logged meanwhile. False when it failed.
bool RunCommandLine(const std::string& line, std::ostream& out, std::size_t& printed);
