// A DLL with only one of the four exports: pxhost must refuse it by name.
#include <windows.h>

extern "C" int WINAPI GetEMVersion(void) { return 0; }
