// Win32-only pieces of the platform: the module (Orvi.dll, or the
// executable that links the library statically) whose resources it reads,
// the socket layer's end, and the system handle of a serial port.
#pragma once

#include <windows.h>

#include "platform/platform.h"

namespace orvi::plat {

// Saved by DllMain; until then (or in an executable) the module that
// holds this code.
HMODULE win32Module();
void setWin32Module(HMODULE module);

// Winsock started by initSockets() (WSAStartup); stopped at unload.
void win32StopSockets();

// The system handle of a port made by the Win32 platform's openSerial
// (INVALID_HANDLE_VALUE for any other port or once closed); for tests that
// read the port's settings back.
HANDLE win32SerialHandle(SerialPort& port);

}  // namespace orvi::plat
