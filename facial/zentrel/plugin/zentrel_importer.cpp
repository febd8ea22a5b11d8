// The plug-in library Maya loads by path. Its entry points live in the plug-in's library, linked
// whole; Maya reads the API version the plug-in was built for from this text.
extern "C" {
extern const char MApiVersion[];
const char MApiVersion[] = "700";
}
