/* A minimal host of Orvi.dll in C: reads the version labels and searches
 * a type 2000 controller behind a converter. Built with the public header
 * and the import library; docs/windows.md shows it.
 *
 *   example_host [IP PORT]      (e.g. 127.0.0.1 4001)                    */
#include <stdio.h>
#include <string.h>

#include "orvi/orvi.h"

int main(int argc, char** argv) {
    char buffer[ORVI_BUFFER_SIZE];
    int16_t status;

    memset(buffer, 0, sizeof buffer);
    status = GetDllVer(buffer, ORVI_TYPE_2000);
    printf("GetDllVer: %d %s", status, buffer + ORVI_TEXT_OFFSET);
    if (status != ORVI_SUCCESS) return 1;

    if (argc == 3) {
        /* Station 1 behind the converter at IP:PORT. */
        memset(buffer, 0, sizeof buffer);
        memcpy(buffer + ORVI_COMPORT_OFFSET, "001", 3);
        memcpy(buffer + ORVI_ADDRESS_OFFSET, "001", 3);
        strncpy(buffer + ORVI_TCPPORT_OFFSET, argv[2], ORVI_TCPPORT_SIZE);
        snprintf(buffer + ORVI_IPADDRESS_OFFSET, ORVI_IPADDRESS_SIZE, "%s;", argv[1]);
        status = SearchCtrl(buffer, ORVI_TYPE_2000);
        printf("SearchCtrl: %d %s\n", status, buffer + ORVI_TEXT_OFFSET);
        if (!ORVI_IS_SUCCESS(status)) return 1;
    }
    return 0;
}
