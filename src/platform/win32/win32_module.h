// The module (Orvi.dll, or the executable that links the library
// statically) whose resources the Win32 platform reads.
#pragma once

#include <windows.h>

namespace orvi::plat {

// Saved by DllMain; until then (or in an executable) the module that
// holds this code.
HMODULE win32Module();
void setWin32Module(HMODULE module);

// Winsock started by initSockets() (WSAStartup); stopped at unload.
void win32StopSockets();

}  // namespace orvi::plat
