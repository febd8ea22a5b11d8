/*
 * Wraps the host string's UTF-8 conversions as two free functions.
 */
#include "plugin/shell/host_text.h"

Halvex::CString HostText(const std::string& utf8) { return Halvex::CString::FromUtf8(utf8); }

std::string SdkText(const Halvex::CString& text) { return text.ToUtf8(); }
