/* A host of the installed library: the installed headers only.
 *
 *   orvi_install_host [IP PORT]   searches the type 2000 controller at
 *                                 station 1 behind the converter IP:PORT */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "orvi/orvi.h"
#include "orvi/orvi_buffer.h"
#include "orvi/orvi_status.h"

/* Prints one aligned result line, then returns 1 on a failed check so main can add up failures. */
static int expect(int ok, const char* what, int status, const char* text) {
    printf("%-10s %d (%s) %s\n", what, status, orvi_status_name(status), text);
    return ok ? 0 : 1;
}

int main(int argc, char** argv) {
    char buffer[ORVI_BUFFER_SIZE];
    char text[ORVI_TEXT_SIZE];
    int16_t status;
    int failed = 0;

    /* The buffer is set up afresh before each call, so no text or state from the previous call
       carries over. */
    orvi_buffer_init(buffer, 1, 1, NULL, NULL, 0);
    status = GetDllVer(buffer, ORVI_TYPE_2000);
    orvi_buffer_get_text(buffer, text, sizeof text);
    /* Only the first 8 characters of the version text are compared. */
    failed += expect(status == ORVI_SUCCESS && strncmp(text, "QM000A00", 8) == 0, "GetDllVer", status, text);

    orvi_buffer_init(buffer, 1, 1, NULL, NULL, 0);
    status = SearchCard(buffer, ORVI_TYPE_2000);
    failed += expect(status == ORVI_UNKNOWN_TYPE, "SearchCard", status, "");

    /* The converter search runs only when both IP and PORT are given; a buffer that cannot be set
       up exits with 2, kept apart from 1 for a failed check. */
    if (argc == 3) {
        if (orvi_buffer_init(buffer, 1, 1, NULL, argv[1], atoi(argv[2])) != ORVI_BUFFER_OK) return 2;
        status = SearchCtrl(buffer, ORVI_TYPE_2000);
        orvi_buffer_get_text(buffer, text, sizeof text);
        /* A successful search must leave exactly 32 characters of text. */
        failed += expect(status == ORVI_SUCCESS && strlen(text) == 32, "SearchCtrl", status, text);
    }
    /* The exit status is 1 when any check failed, else 0. */
    return failed ? 1 : 0;
}
