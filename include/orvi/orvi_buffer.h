/*
 * Orvi request buffer, field by field: header-only C99 (and C++) helpers
 * that fill the 1049-byte buffer the way the library reads it and read the
 * result back. Nothing here writes outside the buffer or a given size.
 *
 *     char buffer[ORVI_BUFFER_SIZE];
 *     char text[ORVI_TEXT_SIZE];
 *     orvi_buffer_init(buffer, 1, 1, "", "192.168.1.20", 4001);
 *     int16_t s = SearchCtrl(buffer, ORVI_TYPE_2000);
 *     orvi_buffer_get_text(buffer, text, sizeof text);
 *
 * The setters return ORVI_BUFFER_OK, or ORVI_BUFFER_RANGE for a value
 * outside its field's range, leaving the buffer unchanged.
 */
#ifndef ORVI_ORVI_BUFFER_H
#define ORVI_ORVI_BUFFER_H

#include <stddef.h>
#include <string.h>

#include "orvi.h"

#ifndef ORVI_INLINE
#if defined(_MSC_VER) && !defined(__cplusplus)
#define ORVI_INLINE static __inline
#else
#define ORVI_INLINE static inline
#endif
#endif

#define ORVI_BUFFER_OK     0
#define ORVI_BUFFER_RANGE  (-1)

#define ORVI_TCPPORT_MAX   9999 /* the field holds four digits */

/* ---- helpers of the helpers --------------------------------------------- */

/* Length of s up to its NUL, at most max. */
ORVI_INLINE size_t orvi_buffer_strnlen_(const char* s, size_t max) {
    size_t n = 0;
    while (n < max && s[n] != '\0') ++n;
    return n;
}

/* Copies s up to its NUL, at most max bytes, without the NUL; returns the
 * count copied. */
ORVI_INLINE size_t orvi_buffer_copy_(char* to, const char* s, size_t max) {
    size_t n = 0;
    for (; n < max && s[n] != '\0'; ++n) to[n] = s[n];
    return n;
}

/* Leading decimal digits of a field, as the library reads them; -1 for none. */
ORVI_INLINE int orvi_buffer_digits_(const char* field, size_t size) {
    int value = -1;
    size_t i;
    for (i = 0; i < size && field[i] >= '0' && field[i] <= '9'; ++i)
        value = (value < 0 ? 0 : value * 10) + (field[i] - '0');
    return value;
}

/* value (0..999) as three digits. */
ORVI_INLINE void orvi_buffer_three_digits_(char* field, int value) {
    field[0] = (char)('0' + value / 100);
    field[1] = (char)('0' + value / 10 % 10);
    field[2] = (char)('0' + value % 10);
}

/* ---- filling ----------------------------------------------------------- */

/* Zeroes all 1049 bytes. */
ORVI_INLINE void orvi_buffer_clear(char* buffer) { memset(buffer, 0, ORVI_BUFFER_SIZE); }

/* comPort: the serial port number 1..255, as three digits ("007"). */
ORVI_INLINE int orvi_buffer_set_com_port(char* buffer, int port) {
    if (port < 1 || port > 255) return ORVI_BUFFER_RANGE;
    orvi_buffer_three_digits_(buffer + ORVI_COMPORT_OFFSET, port);
    return ORVI_BUFFER_OK;
}

/* address: the station address 0..255, as three digits. */
ORVI_INLINE int orvi_buffer_set_address(char* buffer, int address) {
    if (address < 0 || address > 255) return ORVI_BUFFER_RANGE;
    orvi_buffer_three_digits_(buffer + ORVI_ADDRESS_OFFSET, address);
    return ORVI_BUFFER_OK;
}

/* text: the parameter text, at most 1023 bytes; the rest of the 1024-byte
 * field is zeroed. NULL writes the empty text. */
ORVI_INLINE int orvi_buffer_set_text(char* buffer, const char* text) {
    if (text && orvi_buffer_strnlen_(text, ORVI_TEXT_SIZE) >= ORVI_TEXT_SIZE) return ORVI_BUFFER_RANGE;
    memset(buffer + ORVI_TEXT_OFFSET, 0, ORVI_TEXT_SIZE);
    if (text) orvi_buffer_copy_(buffer + ORVI_TEXT_OFFSET, text, ORVI_TEXT_SIZE - 1);
    return ORVI_BUFFER_OK;
}

/* tcpPort and ipAddress: the serial-to-Ethernet converter the operation
 * runs through. ip is an IPv4 address of at most 15 characters (ended by
 * ';' in the field when shorter), tcp_port 1..9999. ip NULL or "" clears
 * both fields: the operation then uses the serial port. */
ORVI_INLINE int orvi_buffer_set_converter(char* buffer, const char* ip, int tcp_port) {
    size_t n = ip ? orvi_buffer_strnlen_(ip, ORVI_IPADDRESS_SIZE + 1) : 0;
    char* port = buffer + ORVI_TCPPORT_OFFSET;
    char* address = buffer + ORVI_IPADDRESS_OFFSET;
    size_t i = 0;
    char digits[ORVI_TCPPORT_SIZE];
    if (n > ORVI_IPADDRESS_SIZE) return ORVI_BUFFER_RANGE;
    if (n && (tcp_port < 1 || tcp_port > ORVI_TCPPORT_MAX)) return ORVI_BUFFER_RANGE;
    memset(port, 0, ORVI_TCPPORT_SIZE);
    memset(address, 0, ORVI_IPADDRESS_SIZE);
    if (!n) return ORVI_BUFFER_OK;
    while (tcp_port > 0) {
        digits[i++] = (char)('0' + tcp_port % 10);
        tcp_port /= 10;
    }
    for (n = 0; i > 0; ++n) port[n] = digits[--i];
    n = orvi_buffer_copy_(address, ip, ORVI_IPADDRESS_SIZE);
    if (n < ORVI_IPADDRESS_SIZE) address[n] = ';';
    return ORVI_BUFFER_OK;
}

/* Clears the buffer and fills every field: port, station, text (NULL for
 * none) and the converter (ip NULL for the serial port). On
 * ORVI_BUFFER_RANGE the buffer is left cleared. */
ORVI_INLINE int orvi_buffer_init(char* buffer, int com_port, int address, const char* text, const char* ip,
                                 int tcp_port) {
    orvi_buffer_clear(buffer);
    if (orvi_buffer_set_com_port(buffer, com_port) != ORVI_BUFFER_OK ||
        orvi_buffer_set_address(buffer, address) != ORVI_BUFFER_OK ||
        orvi_buffer_set_text(buffer, text) != ORVI_BUFFER_OK ||
        orvi_buffer_set_converter(buffer, ip, tcp_port) != ORVI_BUFFER_OK) {
        orvi_buffer_clear(buffer);
        return ORVI_BUFFER_RANGE;
    }
    return ORVI_BUFFER_OK;
}

/* ---- reading ----------------------------------------------------------- */

/* The leading digits of comPort, address and tcpPort as written; -1 when
 * the field starts with no digit. */
ORVI_INLINE int orvi_buffer_com_port(const char* buffer) {
    return orvi_buffer_digits_(buffer + ORVI_COMPORT_OFFSET, ORVI_COMPORT_SIZE);
}
ORVI_INLINE int orvi_buffer_address(const char* buffer) {
    return orvi_buffer_digits_(buffer + ORVI_ADDRESS_OFFSET, ORVI_ADDRESS_SIZE);
}
ORVI_INLINE int orvi_buffer_tcp_port(const char* buffer) {
    return orvi_buffer_digits_(buffer + ORVI_TCPPORT_OFFSET, ORVI_TCPPORT_SIZE);
}

/* The converter's address up to its ';' or NUL (at most 15 characters),
 * copied into out like orvi_buffer_get_text. */
ORVI_INLINE size_t orvi_buffer_get_ip(const char* buffer, char* out, size_t out_size) {
    const char* ip = buffer + ORVI_IPADDRESS_OFFSET;
    size_t n = 0, copy;
    while (n < ORVI_IPADDRESS_SIZE && ip[n] != '\0' && ip[n] != ';') ++n;
    if (out && out_size) {
        copy = n < out_size ? n : out_size - 1;
        memcpy(out, ip, copy);
        out[copy] = '\0';
    }
    return n;
}

/* Length of the text up to its NUL, at most 1024. */
ORVI_INLINE size_t orvi_buffer_text_length(const char* buffer) {
    return orvi_buffer_strnlen_(buffer + ORVI_TEXT_OFFSET, ORVI_TEXT_SIZE);
}

/* Copies the text (up to its NUL, at most the 1024 bytes of its field) into
 * out, cut to out_size - 1 bytes and NUL-terminated. Returns the text's
 * length: a value >= out_size means it was cut. */
ORVI_INLINE size_t orvi_buffer_get_text(const char* buffer, char* out, size_t out_size) {
    size_t n = orvi_buffer_text_length(buffer), copy;
    if (out && out_size) {
        copy = n < out_size ? n : out_size - 1;
        memcpy(out, buffer + ORVI_TEXT_OFFSET, copy);
        out[copy] = '\0';
    }
    return n;
}

/* The number of records a collecting operation delivered: n for its
 * status 200 + n, otherwise 0. */
ORVI_INLINE int orvi_records_delivered(int status) {
    return status >= ORVI_RECORDS_BASE ? status - ORVI_RECORDS_BASE : 0;
}

#endif /* ORVI_ORVI_BUFFER_H */
