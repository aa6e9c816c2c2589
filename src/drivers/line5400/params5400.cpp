// Line 5400: the parameter block, the rate table, the type values, the time
// point and the server search.
#include <cstdio>
#include <cstring>
#include <string>

#include "drivers/line5400/line5400.h"
#include "drivers/line5400/rows.h"

namespace orvi {

using namespace line5400;

namespace line5400 {

namespace {

// Formats one or two values with snprintf into a 48-byte piece and appends it; a format with one
// conversion leaves b unused, and text past 47 characters is cut off.
void appendf(std::string& s, const char* format, long long a, long long b = 0) {
    char piece[48];
    std::snprintf(piece, sizeof piece, format, a, b);
    s += piece;
}

// n numbers of `width` bytes from p, each in `format`, joined by ':' and
// ended by ';'.
void group(std::string& s, const uint8_t* p, int n, int width, const char* format) {
    for (int i = 0; i < n; ++i) {
        const uint8_t* q = p + i * width;
        // Four-byte numbers are read big-endian and sign-extended through int32_t, so FF FF FF FE
        // prints under "%08lld" as -0000002; two-byte numbers come from be16, and any other width
        // is one unsigned byte.
        const long long v = width == 4 ? static_cast<int32_t>(be32(q)) : width == 2 ? be16(q) : q[0];
        appendf(s, format, v);
        // ':' goes between numbers and ';' after the last, so n = 1 yields just the value and ';'.
        s += i + 1 < n ? ':' : ';';
    }
}

// A group of sub-fields separated by ':' into n numbers of a width.
void putGroup(Frame& p, std::string_view field, int n, int width) {
    // Width 4 writes each sub-field as a 32-bit number; any other width writes one byte per
    // sub-field, so n = 4 gives 16 or 4 bytes.
    Fields sub(field, ':');
    for (int i = 0; i < n; ++i) {
        if (width == 4)
            p.put32(decimal32(sub[static_cast<size_t>(i)]));
        else
            p.put(decimal8(sub[static_cast<size_t>(i)]));
    }
}

// Eight times of day "hh:mm" separated by '-'; each as (hh * 64 + mm) *
// 32 + 31. Hours above 31 or minutes above 63 would spill into the
// neighbouring bits: 104.
Status putTimes(Frame& p, std::string_view field) {
    Fields times(field, '-');
    // Exactly eight slots are read and written in order; the packing is the one formatParams
    // undoes with v >> 11 for the hour and (v >> 5) & 63 for the minute.
    for (size_t i = 0; i < 8; ++i) {
        Fields hm(times[i], ':');
        const int64_t hh = decimal(hm[0]), mm = decimal(hm[1]);
        if (hh < 0 || hh > 31 || mm < 0 || mm > 63) return kInvalidRequest;
        // For "08:30": (8 * 64 + 30) * 32 + 31 = 17375, which formatParams reads back as 08 and
        // 30; the low five bits are always 31.
        p.put16(static_cast<uint32_t>((hh * 64 + mm) * 32 + 31));
    }
    return kSuccess;
}

}  // namespace

// The parameter block: block fields 0..14 in block order, each from its
// text field.
static Status parameterBlock(const Fields& f, Frame& p) {
    // Field 14 is the highest one read, so it is checked before any byte goes into the frame.
    if (!f.has(14)) return kInvalidRequest;
    // The block comes to 129 bytes, which formatParams finds at reply offsets 4..132.
    p.put(decimal8(f[0]));
    p.put(decimal8(f[6]));
    p.put(decimal8(f[9]));
    putGroup(p, f[7], 4, 4);
    putGroup(p, f[5], 10, 4);
    p.put32(decimal32(f[1]));
    // A bad time refuses the whole request; SetParams then returns before the partly filled frame
    // is sent.
    if (Status s = putTimes(p, f[14]); s != kSuccess) return s;
    putGroup(p, f[12], 4, 4);
    putGroup(p, f[10], 4, 4);
    p.put32(decimal32(f[2]));
    p.put(decimal8(f[3]));
    putGroup(p, f[8], 4, 1);
    putGroup(p, f[11], 4, 1);
    putGroup(p, f[13], 4, 1);
    // Only the exact text "0" gives 0; any other text gives 1.
    p.put(f[4] == "0" ? 0 : 1);
    return kSuccess;
}

// Three bytes, one from each of the first three ':' parts of field 0 through hex8; parts after the
// third are ignored.
Status timePoint(const Fields& f, Frame& p) {
    Fields sub(f[0], ':');
    if (!sub.has(2)) return kInvalidRequest;
    for (size_t i = 0; i < 3; ++i) p.put(hex8(sub[i]));
    return kSuccess;
}

// Needs fields 0..9 and writes 17 bytes: three bytes, two 32-bit numbers, five bytes and a closing
// zero.
Status rateEntry(const Fields& f, Frame& p) {
    if (!f.has(9)) return kInvalidRequest;
    for (size_t i = 0; i < 3; ++i) p.put(decimal8(f[i]));
    p.put32(decimal32(f[3]));
    p.put32(decimal32(f[4]));
    for (size_t i = 5; i < 10; ++i) p.put(decimal8(f[i]));
    p.put(0x00);
    return kSuccess;
}

// The text runs in block order from offset 4, so its positions differ from the text fields
// SetParams reads: the second value here is the one SetParams takes from field 6.
std::string formatParams(const uint8_t* r) {
    std::string s;
    for (int at : {4, 5, 6}) appendf(s, "%03lld;", r[at]);
    group(s, r + 7, 4, 4, "%08lld");
    group(s, r + 23, 10, 4, "%08lld");
    group(s, r + 63, 1, 4, "%08lld");
    for (int i = 0; i < 8; ++i) {
        const uint16_t v = be16(r + 67 + 2 * i);
        // Each word unpacks as hour v >> 11 and minute (v >> 5) & 63, dropping the low five bits;
        // 17375 prints "08:30".
        appendf(s, "%02lld:%02lld", v >> 11, (v >> 5) & 63);
        s += i < 7 ? '-' : ';';
    }
    group(s, r + 83, 4, 4, "%08lld");
    group(s, r + 99, 4, 4, "%08lld");
    group(s, r + 115, 1, 4, "%08lld");
    appendf(s, "%03lld;", r[119]);
    group(s, r + 120, 4, 1, "%03lld");
    group(s, r + 124, 4, 1, "%03lld");
    group(s, r + 128, 4, 1, "%03lld");
    appendf(s, "%03lld;", r[132]);
    // Offsets 133..138 lie past the 129-byte block SetParams writes; they appear only in this
    // text.
    group(s, r + 133, 1, 4, "%08lld");
    group(s, r + 137, 1, 2, "%08lld");
    return s;
}

// Sixteen entries of 16 bytes from offset 4 fill bytes 4..259 of the 262-byte reply; each line
// starts with its position i, and entry byte 0 is not printed.
std::string formatRates(const uint8_t* r) {
    std::string s;
    for (int i = 0; i < 16; ++i) {
        const uint8_t* e = r + 4 + 16 * i;
        appendf(s, "%02lld;", i);
        appendf(s, "%03lld;%03lld;", e[1], e[2]);
        appendf(s, "%08lld;", static_cast<int32_t>(be32(e + 3)));
        appendf(s, "%08lld;", static_cast<int32_t>(be32(e + 7)));
        for (int k = 11; k < 16; ++k) appendf(s, "%03lld;", e[k]);
        s += '|';
    }
    return s;
}

}  // namespace line5400

Status Driver5400::SetParams(Request& rb) {
    // The link comes first here, the fields after it.
    auto [l, started] = start(rb, kStart);
    if (started != kSuccess) return started;
    Frame p;
    // A refused field list returns after the link is started but before any frame is sent; the
    // block is built here because kSetParams carries no payload builder.
    if (Status s = parameterBlock(Fields(rb.textString()), p); s != kSuccess) return s;
    if (Status s = send(l, makeFrame(rb.address(), rows::kSetParams.code, p)); s != kSuccess) return s;
    return checkStatusReply(l);
}

Status Driver5400::GetParams(Request& rb) {
    Link l = link(rb, kStart.route);
    if (Status s = open(rb, l, rows::kGetParams.code, rows::kGetParams.payload); s != kSuccess) return s;
    uint8_t r[kParamsReply];
    // A reply that did not come whole, or does not check, reads as all zero.
    Status s = awaitFixed(l, r, kParamsReply, kNoDeviceReply);
    if (s != kSuccess) std::memset(r, 0, sizeof r);
    // The text is set even after a failed read, so it then shows the all-zero layout, such as
    // "000;000;000;" and times "00:00".
    rb.setText(formatParams(r));
    return s;
}

// Each of these passes its row from rows.h, a command code and a payload builder, to run.
Status Driver5400::SetValue1(Request& rb) { return run(rows::kSetValue1, rb); }
Status Driver5400::SetMaxDeviceNo(Request& rb) { return run(rows::kSetMaxDeviceNo, rb); }
Status Driver5400::SetTimePoint(Request& rb) { return run(rows::kSetTimePoint, rb); }
Status Driver5400::SetTypeEx(Request& rb) { return run(rows::kSetTypeEx, rb); }
Status Driver5400::SetRateEx(Request& rb) { return run(rows::kSetRateEx, rb); }

Status Driver5400::SearchServer(Request& rb) {
    Link l = link(rb, kStart.route);
    if (Status s = open(rb, l, rows::kSearchServer.code, nullptr); s != kSuccess) return s;
    uint8_t r[kSearchServerReply];
    // The six reply bytes are awaited but not returned; kCommFailure is passed here where
    // GetParams and UploadRateEx pass kNoDeviceReply.
    return awaitFixed(l, r, kSearchServerReply, kCommFailure);
}

Status Driver5400::UploadRateEx(Request& rb) {
    Link l = link(rb, kStart.route);
    if (Status s = open(rb, l, rows::kUploadRateEx.code, nullptr); s != kSuccess) return s;
    uint8_t r[kRatesReply];
    // Unlike GetParams, a failed read leaves the request text untouched.
    if (Status s = awaitFixed(l, r, kRatesReply, kNoDeviceReply); s != kSuccess) return s;
    rb.setText(formatRates(r));
    return kSuccess;
}

}  // namespace orvi
