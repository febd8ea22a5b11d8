#pragma once
// The Trevane library's own entry points, beside the scene SDK it carries.

extern "C" {
// Version text of the Trevane library, as the plug-in reports it to the host.
const char* TrevaneVersionText();
}
