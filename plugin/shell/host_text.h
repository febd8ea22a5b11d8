#pragma once

#include <string>

#include "platform/halvex/halvex_string.h"

// Texts cross between the SDK (UTF-8) and the host (wide) as UTF-8, with no length limit: paths and
// names keep every character.
Halvex::CString HostText(const std::string& utf8);
std::string SdkText(const Halvex::CString& text);
