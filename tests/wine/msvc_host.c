/* A host built the way MSVC builds one: the <arch>-pc-windows-msvc ABI,
 * no C runtime, linked against the MSVC import library Orvi.lib alone. Its
 * calls refer to the stdcall names (_GetDllVer@8 on 32-bit); the import
 * library binds them to Orvi.dll's undecorated exports. The exit code is 0
 * when the calls reach the library and answer as they should. */
#include "orvi/orvi.h"

static char buffer[ORVI_BUFFER_SIZE];

int entry(void) {
    const char* station = "001001";
    int i;
    for (i = 0; i < 6; ++i) buffer[i] = station[i];
    if (GetDllVer(buffer, ORVI_TYPE_2000) != ORVI_SUCCESS) return 1;
    if (buffer[ORVI_TEXT_OFFSET] != 'Q' || buffer[ORVI_TEXT_OFFSET + 1] != 'M') return 2;
    if (SearchCard(buffer, ORVI_TYPE_2000) != ORVI_UNKNOWN_TYPE) return 3;
    if (InitSocket(ORVI_TYPE_2000) != ORVI_SUCCESS) return 4;
    return 0;
}
