#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "platform/halvex/halvex_value.h"

// The runner's reading of script lines and its printing of values and of the host log.

// A script word as a script engine passes it: numbers and booleans typed, the rest as text.
// False for a whole number beyond a 32-bit integer, which the runner cannot hold.
bool ScriptValue(const std::string& word, Halvex::CValue& value);

// The arguments of a command line (the words after its name) as values; false, printing the line
// and which word cannot be held, when one cannot.
bool ScriptArguments(const std::string& line, const std::vector<std::string>& words, Halvex::CValueArray& arguments,
                     std::ostream& out);

// The value's text, in double quotes when it is a text.
std::string Quoted(const Halvex::CValue& value);

// Prints the host log's entries from the index printed on, and moves the index past them.
void PrintLog(std::ostream& out, std::size_t& printed);

// Runs a plug-in command given as a script line (its name, then its arguments) and prints the
// line, the outcome, the value returned and what the host logged meanwhile. False when it failed.
bool RunCommandLine(const std::string& line, std::ostream& out, std::size_t& printed);
