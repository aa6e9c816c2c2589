/* A C host: the public headers alone, compiled as strict C99, linked to libOrvi. */
#include <stdio.h>
#include <string.h>

#include "orvi/orvi.h"
#include "orvi/orvi_buffer.h"
#include "orvi/orvi_status.h"

int main(void) {
    char buffer[ORVI_BUFFER_SIZE];
    char text[64];
    int16_t status;
    /* Any result other than ORVI_BUFFER_OK ends the host with 1 before any export is called. */
    if (orvi_buffer_init(buffer, 1, 1, NULL, NULL, 0) != ORVI_BUFFER_OK) return 1;
    status = GetDllVer(buffer, ORVI_TYPE_2000);
    /* The text must be exactly the 20 characters of "QM000A00 - QM100A01\n": 8 + 3 + 8 + 1 for the
       newline. */
    if (status != ORVI_SUCCESS || orvi_buffer_get_text(buffer, text, sizeof text) != 20 ||
        strcmp(text, "QM000A00 - QM100A01\n") != 0)
        return 1;
    status = SearchCard(buffer, ORVI_TYPE_2000);
    if (status != ORVI_UNKNOWN_TYPE || strcmp(orvi_status_name(status), "unknown device type") != 0) return 1;
    /* Codes at or above ORVI_RECORDS_BASE count as success; the comm failure code must not. */
    if (!ORVI_IS_SUCCESS(ORVI_RECORDS_BASE + 3) || ORVI_IS_SUCCESS(ORVI_COMM_FAILURE)) return 1;
    /* The delivered count is the offset from the base, so base + 3 gives 3. */
    if (orvi_records_delivered(ORVI_RECORDS_BASE + 3) != 3) return 1;
    /* Port 0 must be refused, and so must an option text the library does not know. */
    if (OrviSetComPath(0, "/dev/null") != ORVI_INVALID_REQUEST) return 1;
    if (OrviSetComOptions(1, "turbo") != ORVI_INVALID_REQUEST) return 1;
    /* This address and port pair is expected to be refused with ORVI_BUFFER_RANGE. */
    if (orvi_buffer_set_converter(buffer, "127.0.0.1", 10000) != ORVI_BUFFER_RANGE) return 1;
    printf("C host ok: %s\n", orvi_status_meaning(ORVI_SUCCESS));
    return 0;
}
