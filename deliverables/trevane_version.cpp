// Version text of the Trevane library, as the plug-in reports it to the host.
extern "C" const char* TrevaneVersionText() { return "2006.11.1"; }
