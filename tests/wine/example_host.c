/* A minimal host of Orvi.dll in C: reads the version labels and searches
 * a type 2000 controller behind a converter. Built with the public headers
 * and an import library; docs/windows.md shows it.
 *
 *   example_host [IP PORT]      (e.g. 127.0.0.1 4001)                    */
#include <stdio.h>
#include <stdlib.h>

#include "orvi/orvi.h"
#include "orvi/orvi_buffer.h"
#include "orvi/orvi_status.h"

int main(int argc, char** argv) {
    char buffer[ORVI_BUFFER_SIZE];
    char text[ORVI_TEXT_SIZE];
    int16_t status;

    orvi_buffer_init(buffer, 1, 1, NULL, NULL, 0);
    status = GetDllVer(buffer, ORVI_TYPE_2000);
    orvi_buffer_get_text(buffer, text, sizeof text);
    printf("GetDllVer: %d (%s) %s", status, orvi_status_name(status), text);
    if (status != ORVI_SUCCESS) return 1;

    if (argc == 3) {
        /* Station 1 behind the converter at IP:PORT. */
        if (orvi_buffer_init(buffer, 1, 1, NULL, argv[1], atoi(argv[2])) != ORVI_BUFFER_OK) {
            fprintf(stderr, "usage: example_host [IP PORT] (PORT 1..9999)\n");
            return 2;
        }
        status = SearchCtrl(buffer, ORVI_TYPE_2000);
        orvi_buffer_get_text(buffer, text, sizeof text);
        printf("SearchCtrl: %d (%s) %s\n", status, orvi_status_name(status), text);
        if (!ORVI_IS_SUCCESS(status)) {
            printf("  %s\n", orvi_status_meaning(status));
            return 1;
        }
    }
    return 0;
}
