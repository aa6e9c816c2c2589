/* A C host: the public header alone, compiled as C, linked to libOrvi. */
#include <stdio.h>
#include <string.h>

#include "orvi/orvi.h"

int main(void) {
    char buffer[ORVI_BUFFER_SIZE];
    int16_t status;
    memset(buffer, 0, sizeof buffer);
    memcpy(buffer, "001001", 6);
    status = GetDllVer(buffer, ORVI_TYPE_2000);
    if (status != ORVI_SUCCESS || strcmp(buffer + ORVI_TEXT_OFFSET, "QM000A00 - QM100A01\n") != 0) return 1;
    if (SearchCard(buffer, ORVI_TYPE_2000) != ORVI_UNKNOWN_TYPE) return 1;
    if (!ORVI_IS_SUCCESS(ORVI_RECORDS_BASE + 3) || ORVI_IS_SUCCESS(ORVI_COMM_FAILURE)) return 1;
    if (OrviSetComPath(0, "/dev/null") != ORVI_INVALID_REQUEST) return 1;
    puts("C host ok");
    return 0;
}
