// A 32-bit Windows host for Orvi.dll, run under Wine. It loads the DLL with
// LoadLibrary, checks the export table against the catalogue, the calling
// convention, the resources, and drives type 2000 operations over Winsock
// and over a COM port (a pseudo-terminal mapped by Wine).
//
//   dll_host ORVI.DLL [--glyphs] [--tcp PORT] [--com N] [--records K]
//                     [--refused PORT] [--verbose]
// Exit code 0 when every check passed.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/catalogue.inc"

namespace {

// Running tallies for check(); main turns gFailed into the exit code.
int gPassed = 0, gFailed = 0;
bool gVerbose = false;

// Counts every check. Failures always print, but passes print only with --verbose, so a quiet run
// shows just the failures and the final tally.
void check(bool ok, const char* what, const std::string& detail = "") {
    if (ok) {
        ++gPassed;
        if (gVerbose) std::printf("ok: %s %s\n", what, detail.c_str());
    } else {
        ++gFailed;
        std::printf("FAIL: %s %s\n", what, detail.c_str());
    }
}

using BufferFn = short(__stdcall*)(char*, int);
using InitSocketFn = short(__stdcall*)(int);
using BeepFn = BOOL(__stdcall*)(DWORD, DWORD);

// GetProcAddress result as a typed function pointer.
template <class F>
F proc(HMODULE h, const char* name) {
    // Goes through void* to turn the FARPROC that GetProcAddress returns into the wanted pointer
    // type.
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(h, name)));
}

// One catalogue entry: the export's ordinal, its name, and whether its kind is BEEP.
struct Row {
    int ordinal;
    const char* name;
    bool beep;
};

// Built by expanding ORVI_CATALOGUE with a row macro that keeps the ordinal, the name as a string
// and a BEEP flag, and drops the served and unsupported columns.
const Row kRows[] = {
#define ORVI_HOST_ROW(ordinal, name, kind, served, unsupported) {ordinal, #name, std::strcmp(#kind, "BEEP") == 0},
    ORVI_CATALOGUE(ORVI_HOST_ROW)
#undef ORVI_HOST_ROW
};

// Calls fn with `argc` 32-bit arguments pushed by hand and reports how far
// the stack pointer moved over the call: 0 when the callee removed its
// arguments (__stdcall). 32-bit only.
#if defined(__i386__)
int stackDrift(void* fn, int argc, uint32_t a0, uint32_t a1) {
    // Keeps the function and its arguments in one struct reached through ebx, so the asm reads
    // them at fixed offsets: fn at 0, a0 at 4, a1 at 8 and argc at 12.
    struct {
        void* fn;
        uint32_t a0, a1, argc;
    } args{fn, a0, a1, static_cast<uint32_t>(argc)};
    int drift;
    // Saves esp in esi, pushes a1 only when argc is 2, then pushes a0 and calls fn, leaving esp
    // after the call minus esp before in edi. A callee that pops its own arguments leaves 0; one
    // that does not leaves minus 4 per argument. esp is then restored from esi in either case, so
    // this function's stack stays balanced.
    asm volatile(
        "movl %%esp, %%esi\n\t"
        "cmpl $2, 12(%%ebx)\n\t"
        "jne 1f\n\t"
        "pushl 8(%%ebx)\n\t"
        "1:\n\t"
        "pushl 4(%%ebx)\n\t"
        "call *(%%ebx)\n\t"
        "movl %%esp, %%edi\n\t"
        "subl %%esi, %%edi\n\t"
        "movl %%esi, %%esp\n\t"
        : "=D"(drift)
        : "b"(&args)
        : "esi", "eax", "ecx", "edx", "memory", "cc");
    return drift;
}
#else
// One calling convention on 64-bit Windows: nothing to tell apart.
int stackDrift(void*, int, uint32_t, uint32_t) { return 0; }
#endif

// Its 1049 bytes hold the port at 0, the address at 3, the text at 6 for 1024 bytes, the TCP port
// at 1030 for 4 bytes and the IP at 1034 for 15 bytes.
struct Buffer {
    char raw[1049];
    Buffer() { std::memset(raw, 0, sizeof raw); }
    char* text() { return raw + 6; }
    // Clears the whole buffer first, so any field not given stays NUL. The port copies at most
    // four characters with no terminator. The IP gets a trailing ';', and snprintf cuts it to 14
    // characters plus NUL.
    void set(const char* com, const char* address, const char* text, const char* ip = nullptr,
             const char* port = nullptr) {
        std::memset(raw, 0, sizeof raw);
        std::memcpy(raw, com, 3);
        std::memcpy(raw + 3, address, 3);
        std::snprintf(raw + 6, 1024, "%s", text);
        if (port) std::memcpy(raw + 1030, port, std::strlen(port) < 4 ? std::strlen(port) : 4);
        if (ip) std::snprintf(raw + 1034, 15, "%s;", ip);
    }
};

// Owns one LoadLibrary handle. unload and load can run in between to test reloading, and fn looks
// names up on the current handle, so pointers taken before an unload must be fetched again.
class Dll {
public:
    explicit Dll(const char* path) : path_(path) { load(); }
    ~Dll() { unload(); }
    void load() { h_ = LoadLibraryA(path_); }
    void unload() {
        if (h_) FreeLibrary(h_);
        h_ = nullptr;
    }
    HMODULE handle() const { return h_; }
    BufferFn fn(const char* name) { return proc<BufferFn>(h_, name); }

private:
    const char* path_;
    HMODULE h_ = nullptr;
};

// Handles of the process, counted by probing the handle values (Wine does
// not report GetProcessHandleCount).
DWORD handleCount() {
    // Probes every multiple of 4 below 0x10000 with GetHandleInformation and counts the values
    // that answer; the count is only compared with other counts taken the same way.
    DWORD n = 0, flags = 0;
    for (uintptr_t v = 4; v < 0x10000; v += 4)
        if (GetHandleInformation(reinterpret_cast<HANDLE>(v), &flags)) ++n;
    return n;
}

// Splits the file on '\n' and strips one '\r' before it. crlf stays true only if every '\n'
// follows a '\r'. A file that cannot be opened gives no lines, with crlf true.
std::vector<std::string> readLines(const char* name, bool* crlf) {
    std::vector<std::string> lines;
    *crlf = true;
    FILE* f = std::fopen(name, "rb");
    if (!f) return lines;
    std::string cur;
    int c, prev = 0;
    while ((c = std::fgetc(f)) != EOF) {
        if (c == '\n') {
            if (prev != '\r') *crlf = false;
            if (!cur.empty() && cur.back() == '\r') cur.pop_back();
            lines.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(static_cast<char>(c));
        }
        prev = c;
    }
    std::fclose(f);
    return lines;
}

// Each catalogue name must resolve, give the same address as its ordinal, and have no '@8'
// decorated twin. Then it checks the total of names found, two ordinals that must be empty, and
// that the Linux-only exports and a decorated InitSocket are absent.
void checkExports(Dll& dll) {
    HMODULE h = dll.handle();
    int named = 0;
    for (const Row& r : kRows) {
        FARPROC byName = GetProcAddress(h, r.name);
        FARPROC byOrdinal = GetProcAddress(h, MAKEINTRESOURCEA(r.ordinal));
        check(byName != nullptr, "export by name", r.name);
        check(byName == byOrdinal, "same address by ordinal", r.name);
        if (byName) ++named;
        // No decorated duplicates.
        std::string decorated = std::string(r.name) + "@8";
        check(GetProcAddress(h, decorated.c_str()) == nullptr, "no decorated export", decorated);
    }
    check(named == 126, "126 named exports");
    check(GetProcAddress(h, MAKEINTRESOURCEA(33)) == nullptr, "ordinal 33 is empty");
    check(GetProcAddress(h, MAKEINTRESOURCEA(128)) == nullptr, "no ordinal 128");
    check(GetProcAddress(h, "OrviSetComPath") == nullptr, "no Linux-only export");
    check(GetProcAddress(h, "OrviSetComOptions") == nullptr, "no Linux-only export (port options)");
    check(GetProcAddress(h, "InitSocket@4") == nullptr, "no decorated InitSocket");

    // Beep is the system function itself.
    FARPROC beep = GetProcAddress(h, "Beep");
    // The DLL's Beep must resolve to the same address as kernel32's Beep.
    FARPROC systemBeep = GetProcAddress(GetModuleHandleA("kernel32.dll"), "Beep");
    check(beep != nullptr && beep == systemBeep, "Beep is KERNEL32.Beep");
}

// GetDllVer and InitSocket answer 105 for type 2000 and 101 for an unknown type. The high 16 bits
// of the type are ignored, so 65536 + 2100 acts as 2100. stackDrift then confirms that each export
// pops its own arguments, Beep included.
void checkCallingConvention(Dll& dll) {
    BufferFn getDllVer = dll.fn("GetDllVer");
    Buffer b;
    check(getDllVer && getDllVer(b.raw, 2000) == 105, "GetDllVer 2000 returns 105");
    check(std::strcmp(b.text(), "QM000A00 - QM100A01\n") == 0, "GetDllVer text", b.text());
    check(getDllVer && getDllVer(b.raw, 65536 + 2100) == 105 && std::strcmp(b.text(), "QM000A00 - QM110A03\n") == 0,
          "GetDllVer uses the low 16 bits of the type");
    check(getDllVer && getDllVer(b.raw, 618) == 101, "GetDllVer 618 returns 101");
    check(stackDrift(reinterpret_cast<void*>(getDllVer), 2, reinterpret_cast<uintptr_t>(b.raw), 2000) == 0,
          "GetDllVer removes its two arguments");
    auto initSocket = proc<InitSocketFn>(dll.handle(), "InitSocket");
    check(initSocket && initSocket(2000) == 105, "InitSocket(2000) returns 105");
    check(initSocket && initSocket(401) == 101, "InitSocket(401) returns 101");
    check(stackDrift(reinterpret_cast<void*>(initSocket), 1, 2000, 0) == 0, "InitSocket removes its one argument");
    BufferFn searchCard = dll.fn("SearchCard");
    check(searchCard && searchCard(b.raw, 2000) == 101, "SearchCard of type 2000 returns 101");
    BufferFn setWorkMode = dll.fn("SetWorkMode");
    check(setWorkMode && setWorkMode(b.raw, 2000) == 102, "SetWorkMode of type 2000 returns 102");
    auto beep = proc<BeepFn>(dll.handle(), "Beep");
    check(beep != nullptr && stackDrift(reinterpret_cast<void*>(beep), 2, 440, 1) == 0, "Beep removes its arguments");
}

// Without --glyphs the HZLIB resources must be absent; with it, both must exist with the listed
// sizes and load. String 101 must match the expected wide text in either build.
void checkResources(Dll& dll, bool glyphs) {
    HMODULE h = dll.handle();
    const struct {
        int id;
        DWORD size;
    } tables[] = {{1001, 261696}, {1002, 447136}};
    for (const auto& t : tables) {
        HRSRC r = FindResourceA(h, MAKEINTRESOURCEA(t.id), "HZLIB");
        if (!glyphs) {
            check(r == nullptr, "no glyph table in this build", std::to_string(t.id));
            continue;
        }
        check(r != nullptr, "glyph table resource", std::to_string(t.id));
        if (!r) continue;
        check(SizeofResource(h, r) == t.size, "glyph table size", std::to_string(SizeofResource(h, r)));
        HGLOBAL g = LoadResource(h, r);
        check(g != nullptr && LockResource(g) != nullptr, "glyph table loads", std::to_string(t.id));
    }
    wchar_t text[128] = {};
    int n = LoadStringW(h, 101, text, 128);
    const wchar_t expected[] = L"Windows \u901A\u4FE1\u7AEF\u53E3\u521D\u59CB\u5316\u5931\u8D25\u3002";
    check(n > 0 && std::wcscmp(text, expected) == 0, "start-up message is string resource 101");
}

bool deviceScenariosAvailable(Dll& dll) {
    // A build without the line 2000 driver answers 102 for its operations.
    Buffer b;
    b.set("001", "001", "");
    BufferFn search = dll.fn("SearchCtrl");
    return search && search(b.raw, 2000) != 102;
}

// A collection of no records must answer 105, and one of n records 200 + n. In both cases the
// result text is the file name and the file holds one line per record.
void checkCollectResult(short status, Buffer& b, const char* file, int records, const char* what) {
    int expected = records == 0 ? 105 : 200 + records;
    check(status == expected, what, "status " + std::to_string(status));
    check(std::strcmp(b.text(), file) == 0, "collect result text is the file name", b.text());
    bool crlf = false;
    auto lines = readLines(file, &crlf);
    check(static_cast<int>(lines.size()) == records, "record lines in the file", std::to_string(lines.size()));
    // 91, bytes 1..7 of the record as two decimal digits each, field A.
    for (const auto& l : lines)
        check(l.size() == 18 && l.rfind("91", 0) == 0 && l.find_first_not_of("0123456789") == std::string::npos &&
                  l.compare(16, 2, "12") == 0,
              "record line", l);
    // An empty file passes here whatever readLines reported about line endings.
    check(lines.empty() || crlf, "record lines end with CR LF");
}

// SearchCtrl over the converter route must answer 105 with a 32-character hex text starting
// "9901". Collect then writes to wine_tcp.txt, which is removed first so that a file from an
// earlier run cannot pass.
void checkTcp(Dll& dll, const char* port, int records) {
    BufferFn search = dll.fn("SearchCtrl");
    BufferFn collect = dll.fn("Collect");
    Buffer b;
    b.set("001", "001", "", "127.0.0.1", port);
    short s = search(b.raw, 2000);
    check(s == 105, "SearchCtrl over TCP", std::to_string(s));
    check(std::strncmp(b.text(), "9901", 4) == 0 && std::strlen(b.text()) == 32, "SearchCtrl reply hex", b.text());

    std::remove("wine_tcp.txt");
    b.set("001", "001", "12;060313;wine_tcp.txt", "127.0.0.1", port);
    s = collect(b.raw, 2000);
    checkCollectResult(s, b, "wine_tcp.txt", records, "Collect over TCP");
}

void checkRefused(Dll& dll, const char* port) {
    BufferFn search = dll.fn("SearchCtrl");
    Buffer b;
    b.set("001", "001", "", "127.0.0.1", port);
    // The call on a refused connection must end in under 2 s. GetTickCount is unsigned, so the
    // subtraction still gives the time taken if the count wraps.
    DWORD start = GetTickCount();
    short s = search(b.raw, 2000);
    DWORD took = GetTickCount() - start;
    check(s == 100, "SearchCtrl to a closed port returns 100", std::to_string(s));
    check(took < 2000, "a refused connect ends quickly", std::to_string(took) + " ms");
}

void checkSerial(Dll& dll, int com, int records) {
    char comText[4];
    std::snprintf(comText, sizeof comText, "%03d", com);
    // What one unload and load costs in handles by itself (Wine keeps a
    // few per cycle), to tell it from handles of a port left open.
    long cycleStart = static_cast<long>(handleCount());
    dll.unload();
    dll.load();
    long cycleCost = static_cast<long>(handleCount()) - cycleStart;
    // A negative cost is set to 0, so the later bound is never below the count taken before
    // opening.
    if (cycleCost < 0) cycleCost = 0;
    // Fetched after the reload, since pointers from before belong to the module that was freed.
    BufferFn open = dll.fn("OpenComm");
    BufferFn close = dll.fn("CloseComm");
    BufferFn search = dll.fn("SearchCtrl");
    BufferFn collect = dll.fn("Collect");
    Buffer b;

    char path[32];
    // The \\.\COMn form lets CreateFileA open any COM number, including those above 9.
    std::snprintf(path, sizeof path, "\\\\.\\COM%d", com);
    // Whether the system refuses a second open of a port (Windows does; Wine
    // on a pseudo-terminal does not).
    bool exclusive = false;
    HANDLE first = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    check(first != INVALID_HANDLE_VALUE, "the COM port exists", path);
    if (first != INVALID_HANDLE_VALUE) {
        HANDLE second = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        exclusive = second == INVALID_HANDLE_VALUE;
        if (!exclusive) CloseHandle(second);
        CloseHandle(first);
    }
    if (!exclusive) std::printf("skipped: this system shares COM ports; exclusive-open checks not run\n");

    b.set(comText, "001", "");
    // Before any OpenComm the library has this port closed, so SearchCtrl answers 106; port 200 is
    // expected not to exist, so OpenComm answers 100.
    check(search(b.raw, 2000) == 106, "SearchCtrl on a port not opened returns 106");
    b.set("200", "001", "9600");
    check(open(b.raw, 2000) == 100, "OpenComm of a COM port that does not exist returns 100");

    // The baud rate that OpenComm applies, read back through a second handle
    // (possible only where the system shares the port).
    if (!exclusive) {
        auto baudNow = [&]() -> DWORD {
            HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (h == INVALID_HANDLE_VALUE) return 0;
            DCB dcb{};
            dcb.DCBlength = sizeof dcb;
            DWORD baud = GetCommState(h, &dcb) ? dcb.BaudRate : 0;
            CloseHandle(h);
            return baud;
        };
        const struct {
            const char* text;
            DWORD baud;
        } rates[] = {{"19200;9600", 19200}, {"", 9600}, {"57600", 57600}, {"abc", 9600}};
        for (const auto& r : rates) {
            b.set(comText, "001", r.text);
            check(open(b.raw, 2000) == 105, "OpenComm", r.text);
            DWORD baud = baudNow();
            check(baud == r.baud, "OpenComm baud rate from the text", std::string(r.text) + ": " + std::to_string(baud));
            // A second OpenComm of a port already open answers 105 but keeps the first rate.
            if (r.baud == 19200) {
                b.set(comText, "001", "4800");
                check(open(b.raw, 2000) == 105 && baudNow() == 19200, "a second OpenComm keeps the first baud rate");
            }
            check(close(b.raw, 2000) == 105, "CloseComm", r.text);
        }
    }
    DWORD handlesBefore = handleCount();
    b.set(comText, "001", "9600");
    check(open(b.raw, 2000) == 105, "OpenComm of the mapped COM port");
    DWORD handlesOpen = handleCount();
    check(handlesOpen >= handlesBefore + 3, "an open port holds its handle and two events");
    b.set(comText, "001", "9600");
    // While the type 2000 object holds the port, opening it for type 2600 must fail with 100; this
    // is checked only where the system enforces exclusive opens.
    if (exclusive) check(open(b.raw, 2600) == 100, "a second driver object cannot open the same port");

    b.set(comText, "001", "");
    short s = search(b.raw, 2000);
    check(s == 105, "SearchCtrl over the COM port", std::to_string(s));
    check(std::strncmp(b.text(), "9901", 4) == 0, "SearchCtrl reply hex over the COM port", b.text());

    // Over a serial port Collect runs on the worker thread.
    std::remove("wine_com.txt");
    b.set(comText, "001", "12;060313;wine_com.txt");
    s = collect(b.raw, 2000);
    checkCollectResult(s, b, "wine_com.txt", records, "Collect over the COM port");
    check(std::memcmp(b.raw, comText, 3) == 0, "the worker copies back only the text");
    // A second collection on another worker thread, then search on this
    // one: the port serves every thread, and unloading afterwards is clean.
    b.set(comText, "001", "12;060313;wine_com2.txt");
    s = collect(b.raw, 2000);
    // This second file is not read, so the status only has to be 105 or 200 and above.
    check(s == 105 || s >= 200, "a second Collect over the COM port", std::to_string(s));
    b.set(comText, "001", "");
    check(search(b.raw, 2000) == 105, "SearchCtrl after the collections");

    // Unloading closes the port: the host can then open it itself.
    if (exclusive) {
        // While the library has the port open, a system with exclusive opens refuses the host's
        // own open.
        HANDLE busy = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        check(busy == INVALID_HANDLE_VALUE, "the port is held while open");
        if (busy != INVALID_HANDLE_VALUE) CloseHandle(busy);
    }
    // Unloading with the port still open, and without CloseComm, must release the port, so the
    // host's own open succeeds afterwards.
    dll.unload();
    HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    check(h != INVALID_HANDLE_VALUE, "unloading the library closed the port");
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    dll.load();
    check(dll.handle() != nullptr, "the library loads again");
    // Loaded again with no port open: no handle of the port, its events,
    // the worker or the record files is left over.
    DWORD handlesAfter = handleCount();
    // The bound allows the handles that one unload and load cost by themselves, as measured at the
    // start.
    check(static_cast<long>(handlesAfter) <= static_cast<long>(handlesBefore) + cycleCost,
          "unloading released the port's handles",
          std::to_string(handlesBefore) + " before, " + std::to_string(handlesOpen) + " open, " +
              std::to_string(handlesAfter) + " after, " + std::to_string(cycleCost) + " per load cycle");
    // Fetched again because the reload above replaced the module.
    open = dll.fn("OpenComm");
    close = dll.fn("CloseComm");
    b.set(comText, "001", "9600");
    check(open(b.raw, 2000) == 105, "OpenComm after reloading");
    check(close(b.raw, 2000) == 105, "CloseComm");
    // CloseComm of a port already closed still answers 105.
    check(close(b.raw, 2000) == 105, "CloseComm of a closed port");
}

// The port options of ORVI_PORT_OPTIONS (set by the caller for port com):
// OpenComm answers `expected`; when it opens, a search goes through.
void checkPortOptions(Dll& dll, int com, int expected) {
    // Compares OpenComm's status under the options in the environment with the expected value from
    // the command line; only when it opens with 105 are search and close tried.
    BufferFn open = dll.fn("OpenComm");
    BufferFn close = dll.fn("CloseComm");
    BufferFn search = dll.fn("SearchCtrl");
    const char* options = std::getenv("ORVI_PORT_OPTIONS");
    // getenv gives null when the variable is unset, so the message falls back to a fixed label.
    const std::string what = options ? options : "(ORVI_PORT_OPTIONS unset)";
    char comText[8];
    std::snprintf(comText, sizeof comText, "%03d", com);
    Buffer b;
    b.set(comText, "001", "9600");
    const short s = open(b.raw, 2000);
    check(s == expected, "OpenComm with port options", what + ": " + std::to_string(s));
    if (s != 105) return;
    b.set(comText, "001", "");
    const short found = search(b.raw, 2000);
    check(found == 105 && std::strncmp(b.text(), "9901", 4) == 0, "SearchCtrl with port options",
          what + ": " + std::to_string(found) + " " + b.text());
    b.set(comText, "001", "");
    check(close(b.raw, 2000) == 105, "CloseComm with port options");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: dll_host ORVI.DLL [--glyphs] [--tcp PORT] [--com N] [--records K] [--refused PORT]\n"
                             "       dll_host ORVI.DLL --com N --port-options EXPECTED_OPENCOMM_STATUS\n");
        return 2;
    }
    bool glyphs = false;
    const char* tcpPort = nullptr;
    const char* refusedPort = nullptr;
    // records defaults to 3; com and optionsOpen left at 0 mean those checks are not run.
    int com = 0, records = 3, optionsOpen = 0;
    // Options come after the DLL path. An unknown option, or one missing its value, exits with 2.
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        bool more = i + 1 < argc;
        if (a == "--glyphs") glyphs = true;
        else if (a == "--verbose") gVerbose = true;
        else if (a == "--tcp" && more) tcpPort = argv[++i];
        else if (a == "--refused" && more) refusedPort = argv[++i];
        else if (a == "--com" && more) com = std::atoi(argv[++i]);
        else if (a == "--records" && more) records = std::atoi(argv[++i]);
        else if (a == "--port-options" && more) optionsOpen = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "unknown option %s\n", a.c_str());
            return 2;
        }
    }

    // Unbuffered, so that a log shows how far a run got.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    Dll dll(argv[1]);
    check(dll.handle() != nullptr, "LoadLibrary", std::to_string(GetLastError()));
    if (!dll.handle()) {
        std::printf("0 passed, 1 failed\n");
        return 1;
    }
    // With --port-options only that check runs, followed by the tally.
    if (optionsOpen) {
        std::printf("-- port options\n");
        checkPortOptions(dll, com, optionsOpen);
        std::printf("dll_host: %d passed, %d failed\n", gPassed, gFailed);
        return gFailed ? 1 : 0;
    }
    std::printf("-- exports\n");
    checkExports(dll);
    std::printf("-- calling convention\n");
    checkCallingConvention(dll);
    std::printf("-- resources\n");
    checkResources(dll, glyphs);

    if (deviceScenariosAvailable(dll)) {
        if (tcpPort) {
            std::printf("-- TCP\n");
            checkTcp(dll, tcpPort, records);
        }
        if (refusedPort) {
            std::printf("-- refused connect\n");
            checkRefused(dll, refusedPort);
        }
        if (com) {
            std::printf("-- COM port\n");
            checkSerial(dll, com, records);
        }
    } else {
        std::printf("skipped: type 2000 operations are not in this build\n");
    }

    std::printf("dll_host: %d passed, %d failed\n", gPassed, gFailed);
    // The exit code is 0 only when no check failed.
    return gFailed ? 1 : 0;
}
