// Entry point of Orvi.dll. The C runtime constructs the library's global
// objects (the driver objects) before it calls DllMain for the attach and
// destroys them after DllMain returns from the detach, so the ports are
// closed after the start-up step and its socket layer are gone.
#include <windows.h>

#include "api/library.h"
#include "platform/win32/win32_module.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            orvi::plat::setWin32Module(instance);
            // Socket layer (message box and a failed load when it cannot
            // start), then the glyph tables from this module's resources.
            return orvi::startLibrary() ? TRUE : FALSE;
        case DLL_PROCESS_DETACH:
            // At process exit (reserved != null) the system tears the
            // sockets down itself.
            if (!reserved) orvi::plat::win32StopSockets();
            return TRUE;
        default:
            return TRUE;
    }
}
