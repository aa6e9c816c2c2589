// The Win32 platform: COM ports through the comm API, non-blocking Winsock
// sockets, the performance counter clock, Sleep, native worker threads and
// the module's own resources.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "platform/platform.h"
#include "platform/win32/win32_module.h"

namespace orvi::plat {

namespace {

HMODULE gModule = nullptr;

uint64_t monotonicMs() {
    static const LONGLONG frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart;
    }();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return static_cast<uint64_t>(c.QuadPart / frequency) * 1000u +
           static_cast<uint64_t>((c.QuadPart % frequency) * 1000 / frequency);
}

// ---- serial ports -------------------------------------------------------

// The handle is opened for overlapped I/O so that the one-byte read can end
// after a bounded time; read and write still complete before they return.
class Win32Serial final : public SerialPort {
public:
    explicit Win32Serial(HANDLE h) : h_(h) {
        read_.hEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr);
        write_.hEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    }
    ~Win32Serial() override {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
        closeEvents();
    }

    bool valid() const { return read_.hEvent && write_.hEvent; }
    HANDLE handle() const { return h_; }

    bool applySettings(uint32_t baud) override {
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        dcb.BaudRate = baud;
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        dcb.fBinary = TRUE;
        dcb.fParity = TRUE;
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
        dcb.fDsrSensitivity = FALSE;
        dcb.fTXContinueOnXoff = TRUE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        dcb.fErrorChar = FALSE;
        dcb.fNull = FALSE;
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
        dcb.fAbortOnError = FALSE;
        // The system refuses settings whose XON and XOFF characters are
        // equal, even with XON/XOFF flow control off: give them their
        // usual values so that the baud rate is applied.
        dcb.XonChar = 0x11;
        dcb.XoffChar = 0x13;
        return SetCommState(h_, &dcb) != FALSE;
    }

    bool setQueueSizes(uint32_t input, uint32_t output) override {
        return SetupComm(h_, input, output) != FALSE;
    }

    bool setTimeouts() override {
        COMMTIMEOUTS t{};
        GetCommTimeouts(h_, &t);
        t.ReadIntervalTimeout = 0;
        t.ReadTotalTimeoutMultiplier = 1;
        t.ReadTotalTimeoutConstant = 0;
        t.WriteTotalTimeoutMultiplier = 0;
        t.WriteTotalTimeoutConstant = 1;
        return SetCommTimeouts(h_, &t) != FALSE;
    }

    void setParity(Parity p) override {
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        parityRefused_ = true;
        if (!GetCommState(h_, &dcb)) return;
        dcb.Parity = static_cast<BYTE>(p);
        parityRefused_ = SetCommState(h_, &dcb) == FALSE;
    }

    // A Windows driver refuses a parity it cannot do in SetCommState;
    // what it accepted is trusted (under Wine a pseudo-terminal reads back
    // no parity at all).
    std::optional<Parity> readBackParity() override {
        if (!parityRefused_) return std::nullopt;
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        if (!GetCommState(h_, &dcb)) return Parity::None;
        return static_cast<Parity>(dcb.Parity);
    }

    void drain() override { FlushFileBuffers(h_); }

    // The system switches RTS around each send (RTS_CONTROL_TOGGLE); it
    // has neither the inverted level nor delays.
    std::string setRs485(const Rs485& r) override {
        if (!r.rtsOnSend || r.delayBeforeMs || r.delayAfterMs)
            return "Windows drives RTS only high while sending, without delays (use rs485 or rs485=rts-on-send)";
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        if (!GetCommState(h_, &dcb)) return "GetCommState failed";
        dcb.fRtsControl = RTS_CONTROL_TOGGLE;
        if (!SetCommState(h_, &dcb)) return "the driver refuses RTS_CONTROL_TOGGLE";
        return "";
    }

    std::string setLowLatency() override {
        return "Windows has no low-latency call: set the adapter's latency timer in its driver's port settings";
    }

    // Unread input only: what was written still goes out whole.
    void purge() override { PurgeComm(h_, PURGE_RXABORT | PURGE_RXCLEAR); }

    uint32_t queued() override {
        DWORD errors = 0;
        COMSTAT stat{};
        if (!ClearCommError(h_, &errors, &stat)) return 0;
        return stat.cbInQue;
    }

    uint32_t read(uint8_t* buffer, uint32_t n) override { return transfer(false, buffer, n); }
    uint32_t write(const uint8_t* bytes, uint32_t n) override {
        return transfer(true, const_cast<uint8_t*>(bytes), n);
    }

    bool readOneByte(uint8_t& byte, uint32_t timeoutMs) override {
        const uint64_t deadline = monotonicMs() + timeoutMs;
        uint8_t b = 0;
        DWORD got = 0;
        resetOverlapped(read_);
        if (ReadFile(h_, &b, 1, &got, &read_)) {
            // The port's timeouts may end a read at once with nothing:
            // then wait for a byte within the same time and read again.
            if (got == 0 && waitQueued(1, deadline)) {
                resetOverlapped(read_);
                if (!ReadFile(h_, &b, 1, &got, &read_) && GetLastError() == ERROR_IO_PENDING)
                    GetOverlappedResult(h_, &read_, &got, TRUE);
            }
        } else {
            if (GetLastError() != ERROR_IO_PENDING) return false;
            if (WaitForSingleObject(read_.hEvent, timeoutMs) != WAIT_OBJECT_0) CancelIoEx(h_, &read_);
            // After a cancel this settles the read; a byte that came in
            // the meantime is still delivered.
            if (!GetOverlappedResult(h_, &read_, &got, TRUE)) got = 0;
        }
        if (got != 1) return false;
        byte = b;
        return true;
    }

    // Checks the input queue every millisecond (sleeping in between) until
    // n bytes are queued or the deadline passes. Overlapped WaitCommEvent
    // is not used: under Wine, such waits made on the collection worker
    // threads left the process corrupted (loading the DLL again crashed).
    // The step is the system timer's (1 ms under Wine, up to 15.6 ms on
    // Windows at its default timer resolution).
    bool waitQueued(uint32_t n, uint64_t deadlineMs) override {
        while (true) {
            if (queued() >= n) return true;
            if (monotonicMs() >= deadlineMs) return false;
            Sleep(1);
        }
    }

    bool close() override {
        if (h_ == INVALID_HANDLE_VALUE) return true;
        purge();
        DWORD errors = 0;
        ClearCommError(h_, &errors, nullptr);
        if (!CloseHandle(h_)) return false;
        h_ = INVALID_HANDLE_VALUE;
        closeEvents();
        return true;
    }

private:
    static void resetOverlapped(OVERLAPPED& o) {
        HANDLE e = o.hEvent;
        o = OVERLAPPED{};
        o.hEvent = e;
        ResetEvent(e);
    }

    uint32_t transfer(bool out, uint8_t* data, uint32_t n) {
        OVERLAPPED& o = out ? write_ : read_;
        DWORD done = 0;
        resetOverlapped(o);
        BOOL ok = out ? WriteFile(h_, data, n, &done, &o) : ReadFile(h_, data, n, &done, &o);
        if (!ok) {
            if (GetLastError() != ERROR_IO_PENDING) return 0;
            if (!GetOverlappedResult(h_, &o, &done, TRUE)) return 0;
        }
        return done;
    }

    void closeEvents() {
        for (OVERLAPPED* o : {&read_, &write_}) {
            if (o->hEvent) CloseHandle(o->hEvent);
            *o = OVERLAPPED{};
        }
    }

    HANDLE h_;
    OVERLAPPED read_{}, write_{};
    bool parityRefused_ = false;
};

// ---- sockets ----------------------------------------------------------

NetError mapWsa(int e) {
    switch (e) {
        case WSAEWOULDBLOCK: return NetError::WouldBlock;
        case WSAEALREADY: return NetError::Already;
        case WSAEISCONN: return NetError::IsConnected;
        case WSAEINVAL: return NetError::Inval;
        case WSAEINPROGRESS: return NetError::InProgress;
        case WSAENOTSOCK: return NetError::NotSock;
        case WSAEMSGSIZE: return NetError::MsgSize;
        case WSAEOPNOTSUPP: return NetError::OpNotSupp;
        case WSAENETDOWN: return NetError::NetDown;
        case WSAECONNABORTED: return NetError::ConnAborted;
        case WSAECONNRESET: return NetError::ConnReset;
        case WSAENOTCONN: return NetError::NotConn;
        case WSAESHUTDOWN: return NetError::Shutdown;
        case WSANOTINITIALISED: return NetError::NotInitialised;
        case WSAECONNREFUSED: return NetError::Refused;
        default: return NetError::Other;
    }
}

class Win32Socket final : public StreamSocket {
public:
    explicit Win32Socket(SOCKET s) : s_(s) {}
    ~Win32Socket() override { close(); }

    NetError connect(const char* address, uint16_t port) override {
        uint32_t ip = 0;
        if (NetError e = connectTarget(address, &ip); e != NetError::None) return e;
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(ip);
        if (::connect(s_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return NetError::None;
        NetError e = mapWsa(WSAGetLastError());
        if (e == NetError::WouldBlock || e == NetError::Already || e == NetError::Inval) {
            // A connect that has already failed shows in the exception set;
            // report its own error rather than another "would block".
            fd_set except;
            FD_ZERO(&except);
            FD_SET(s_, &except);
            timeval zero{0, 0};
            if (select(0, nullptr, nullptr, &except, &zero) == 1) {
                int err = 0;
                int len = sizeof err;
                if (getsockopt(s_, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) == 0 && err != 0)
                    return mapWsa(err);
            }
        }
        return e;
    }

    NetResult send(const uint8_t* bytes, uint32_t n) override {
        int r = ::send(s_, reinterpret_cast<const char*>(bytes), static_cast<int>(n), 0);
        if (r == SOCKET_ERROR) return {0, mapWsa(WSAGetLastError())};
        return {r, NetError::None};
    }

    NetResult receive(uint8_t* buffer, uint32_t n) override {
        int r = ::recv(s_, reinterpret_cast<char*>(buffer), static_cast<int>(n), 0);
        if (r == SOCKET_ERROR) return {0, mapWsa(WSAGetLastError())};
        return {r, NetError::None};
    }

    void waitReadable(uint32_t ms) override {
        if (s_ == INVALID_SOCKET) {
            Sleep(ms);
            return;
        }
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(s_, &readable);
        timeval tv{static_cast<long>(ms / 1000), static_cast<long>(ms % 1000) * 1000};
        if (select(0, &readable, nullptr, nullptr, &tv) == SOCKET_ERROR) Sleep(ms);
    }

    void close() override {
        if (s_ != INVALID_SOCKET) closesocket(s_);
        s_ = INVALID_SOCKET;
    }

private:
    SOCKET s_;
};

// ---- the platform -------------------------------------------------------

DWORD WINAPI workerEntry(LPVOID arg) {
    (*static_cast<const std::function<void()>*>(arg))();
    return 0;
}

class Win32Platform final : public Platform {
public:
    Win32Platform() {
        InitializeCriticalSection(&lock_);
        // Port options for the DLL, whose export table has no call for them.
        if (const char* text = std::getenv("ORVI_PORT_OPTIONS")) applyPortOptionsText(*this, text);
    }
    ~Win32Platform() override { DeleteCriticalSection(&lock_); }

    std::unique_ptr<SerialPort> openSerial(int port) override {
        if (port < 1 || port > 255) return nullptr;
        std::string path;
        EnterCriticalSection(&lock_);
        auto it = paths_.find(port);
        if (it != paths_.end()) path = it->second;
        LeaveCriticalSection(&lock_);
        if (path.empty()) {
            char name[16];
            std::snprintf(name, sizeof name, "\\\\.\\COM%d", port);
            path = name;
        }
        HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OVERLAPPED, nullptr);
        if (h == INVALID_HANDLE_VALUE) return nullptr;
        auto sp = std::make_unique<Win32Serial>(h);
        if (!sp->valid()) return nullptr;  // the destructor closes the handle
        return sp;
    }

    bool setSerialPath(int port, const std::string& path) override {
        if (port < 1 || port > 255 || path.empty()) return false;
        EnterCriticalSection(&lock_);
        paths_[port] = path;
        LeaveCriticalSection(&lock_);
        return true;
    }

    // One WSAStartup for the library however often InitSocket is called;
    // retried while it has not succeeded.
    bool initSockets() override {
        EnterCriticalSection(&lock_);
        if (!wsaStarted_) {
            WSADATA data;
            wsaStarted_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
        }
        bool ok = wsaStarted_;
        LeaveCriticalSection(&lock_);
        return ok;
    }

    void stopSockets() {
        EnterCriticalSection(&lock_);
        if (wsaStarted_) WSACleanup();
        wsaStarted_ = false;
        LeaveCriticalSection(&lock_);
    }

    std::unique_ptr<StreamSocket> createSocket() override {
        SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (s == INVALID_SOCKET) return nullptr;
        u_long nonBlocking = 1;
        if (ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
            closesocket(s);
            return nullptr;
        }
        BOOL one = TRUE;
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
        return std::make_unique<Win32Socket>(s);
    }

    uint64_t nowMs() override { return monotonicMs(); }
    void sleepMs(uint32_t ms) override { Sleep(ms); }

    LocalTime localTime() override {
        SYSTEMTIME t;
        GetLocalTime(&t);
        return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
    }

    // Created suspended, raised two steps above normal, started, awaited.
    bool runWorker(const std::function<void()>& fn) override {
        HANDLE th = CreateThread(nullptr, 0, workerEntry, const_cast<std::function<void()>*>(&fn), CREATE_SUSPENDED,
                                 nullptr);
        if (!th) return false;
        SetThreadPriority(th, THREAD_PRIORITY_HIGHEST);
        if (ResumeThread(th) == static_cast<DWORD>(-1)) {
            TerminateThread(th, 0);  // never ran
            CloseHandle(th);
            return false;
        }
        WaitForSingleObject(th, INFINITE);
        CloseHandle(th);
        return true;
    }

    // Resources of type "HZLIB" of this module (the glyph tables).
    std::span<const uint8_t> resource(int id) override {
        HMODULE m = win32Module();
        HRSRC r = FindResourceA(m, MAKEINTRESOURCEA(id), "HZLIB");
        if (!r) return {};
        HGLOBAL g = LoadResource(m, r);
        DWORD size = SizeofResource(m, r);
        const void* p = g ? LockResource(g) : nullptr;
        if (!p || size == 0) return {};
        return {static_cast<const uint8_t*>(p), size};
    }

    // The message of string resource 101 (the text given when the module
    // has none) in a message box with an OK button.
    void reportStartupFailure(const char* utf8Text) override {
        wchar_t text[256] = {};
        if (LoadStringW(win32Module(), 101, text, 256) <= 0)
            MultiByteToWideChar(CP_UTF8, 0, utf8Text, -1, text, 256);
        text[255] = L'\0';
        MessageBoxW(nullptr, text, L"Orvi", MB_OK | MB_ICONERROR);
    }

private:
    CRITICAL_SECTION lock_;
    std::map<int, std::string> paths_;
    bool wsaStarted_ = false;
};

Win32Platform& instance() {
    static Win32Platform p;
    return p;
}

}  // namespace

HMODULE win32Module() {
    if (gModule) return gModule;
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&monotonicMs), &self);
    return self;
}

void setWin32Module(HMODULE module) { gModule = module; }

void win32StopSockets() { instance().stopSockets(); }

HANDLE win32SerialHandle(SerialPort& port) {
    auto* p = dynamic_cast<Win32Serial*>(&port);
    return p ? p->handle() : INVALID_HANDLE_VALUE;
}

Platform& systemPlatform() { return instance(); }

}  // namespace orvi::plat
