// The fatal-signal handler. Everything the handler needs is prepared at
// install time; the handler itself only uses async-signal-safe calls, fixed
// buffers and the already-primed unwinder.
#include "CrashReporter/CrashHandler.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
constexpr int kMaxFrames = 64;

// Filled once by install and only read by the handler, which therefore needs no allocation,
// environment lookup or host query while the process is dying.
char g_folder[PATH_MAX];
char g_name[256];
char g_version[64];
char g_host[256];
char g_path[PATH_MAX];
long g_utcOffset = 0; // seconds east of UTC, fixed at install
// Lets the handler run even when the fault is an exhausted normal stack. Two path buffers of over
// 4 KB each, the 1 KB writer and the frame table all have to fit in it, beside what the unwinder
// uses.
alignas(16) char g_altStack[64 * 1024];

// Cuts text that is too long and always terminates it; a null source gives an empty string. The
// size must be at least 1, since size - 1 would wrap at zero.
void copyText(char* dest, std::size_t size, const char* src)
{
    std::size_t n = src ? std::strlen(src) : 0;
    if (n >= size)
        n = size - 1;
    if (n)
        std::memcpy(dest, src, n);
    dest[n] = '\0';
}

// A fixed buffer written out to a descriptor as it fills.
class Writer {
public:
    explicit Writer(int fd) : m_fd(fd) {}
    ~Writer() { flush(); }
    bool failed() const { return m_failed; }
    void text(const char* s)
    {
        while (s && *s)
            ch(*s++);
    }
    void ch(char c)
    {
        if (m_len == sizeof(m_buf))
            flush();
        m_buf[m_len++] = c;
    }
    // Digits come out lowest first and are then written backwards: 7 with width 2 gives "07". The
    // do loop makes zero print as "0", and 24 places hold the 20 digits of the largest 64-bit
    // value.
    void number(std::uint64_t v, int width = 0)
    {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = char('0' + v % 10);
            v /= 10;
        } while (v);
        for (int i = n; i < width; ++i)
            ch('0');
        while (n)
            ch(digits[--n]);
    }
    // Writes exactly width digits from the highest nibble down, keeping leading zeros; 16 digits
    // cover a 64-bit address.
    void hex(std::uintptr_t v, int width)
    {
        text("0x");
        for (int shift = (width - 1) * 4; shift >= 0; shift -= 4)
            ch("0123456789abcdef"[(v >> shift) & 0xf]);
    }
    void pad(int column, int from)
    {
        for (int i = from; i < column; ++i)
            ch(' ');
    }
    // Short writes continue where they stopped. On an error the rest of the buffer is dropped, so
    // ch has room again, and the failure flag stays set until writeReport reads it.
    void flush()
    {
        std::size_t done = 0;
        while (done < m_len) {
            const ssize_t n = ::write(m_fd, m_buf + done, m_len - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_failed = true;
                break;
            }
            done += std::size_t(n);
        }
        m_len = 0;
    }

private:
    int m_fd;
    char m_buf[1024];
    std::size_t m_len = 0;
    bool m_failed = false;
};

struct CivilTime {
    long year;
    int month, day, hour, minute, second;
};

// Local time without localtime_r (which may lock): days to civil date.
CivilTime civilTime(time_t t)
{
    long long s = (long long)t + g_utcOffset;
    long long days = s / 86400;
    long long rem = s % 86400;
    // Division rounds toward zero, so times before 1970 need a correction: -1 second gives
    // remainder -1, which becomes 86399 on the day before, 23:59:59.
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    // Counts days from 1 March of year 0, so a leap day falls at the end of its counted year. An
    // era is 400 years, or 146097 days. Day 0 becomes 719468: era 4, day of era 135080, year of
    // era 369, day of year 306.
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long doe = days - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0. Day of year 306 gives month index 10, which is January, and
    // day 1.
    const long long mp = (5 * doy + 2) / 153;
    CivilTime c;
    c.day = int(doy - (153 * mp + 2) / 5 + 1);
    c.month = int(mp < 10 ? mp + 3 : mp - 9);
    // January and February still belong to the counted year that began the March before, so they
    // add one: 369 + 1600 + 1 = 1970.
    c.year = long(yoe + era * 400 + (c.month <= 2));
    c.hour = int(rem / 3600);
    c.minute = int(rem / 60 % 60);
    c.second = int(rem % 60);
    return c;
}

// Creates each level by cutting the path at its slashes in place: "/a/b" makes "/a", then "/a/b".
// Results are ignored because existing folders also report an error; a folder that is really
// lacking shows when the report is opened. The path must be writable and not empty.
void makeFolders(char* path)
{
    for (char* p = path + 1; *p; ++p) {
        if (*p != '/')
            continue;
        *p = '\0';
        ::mkdir(path, 0700);
        *p = '/';
    }
    ::mkdir(path, 0700);
}

const char* signalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    default: return "SIGNAL";
    }
}

// The signal-specific codes are tested together with their signal because the same small numbers
// mean different things for different signals. SI_USER and SI_TKILL hold for any signal and mark
// one that was sent, not caused by a fault.
const char* codeName(int sig, int code)
{
    if (sig == SIGSEGV && code == SEGV_MAPERR)
        return "SEGV_MAPERR";
    if (sig == SIGSEGV && code == SEGV_ACCERR)
        return "SEGV_ACCERR";
    if (sig == SIGBUS && code == BUS_ADRALN)
        return "BUS_ADRALN";
    if (sig == SIGBUS && code == BUS_ADRERR)
        return "BUS_ADRERR";
    if (sig == SIGFPE && code == FPE_INTDIV)
        return "FPE_INTDIV";
    if (sig == SIGILL && code == ILL_ILLOPC)
        return "ILL_ILLOPC";
    if (code == SI_USER)
        return "SI_USER";
    if (code == SI_TKILL)
        return "SI_TKILL";
    return "CODE";
}

// Gives 0 on other architectures or without a context; writeFrames then skips its search for the
// faulting frame.
std::uintptr_t faultingPc(void* context)
{
    auto* uc = static_cast<ucontext_t*>(context);
    if (!uc)
        return 0;
#if defined(__x86_64__)
    return std::uintptr_t(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return std::uintptr_t(uc->uc_mcontext.pc);
#else
    return 0;
#endif
}

const char* baseName(const char* path)
{
    const char* slash = path ? std::strrchr(path, '/') : nullptr;
    return slash ? slash + 1 : (path ? path : "???");
}

void writeFrames(Writer& w, std::uintptr_t pc)
{
    void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    // Frames before the faulting one belong to this handler and the signal
    // trampoline; a raised signal has no faulting pc inside the backtrace.
    int first = count > 2 ? 2 : 0;
    // Numbering starts at the interrupted code: if the pc matches entry 3, entries 0 to 2 are left
    // out and entry 3 prints as frame 0. Without a match the guess above stands.
    for (int i = 0; i < count; ++i) {
        if (pc && std::uintptr_t(frames[i]) == pc) {
            first = i;
            break;
        }
    }
    for (int i = first, n = 0; i < count; ++i, ++n) {
        const auto addr = std::uintptr_t(frames[i]);
        Dl_info info{};
        const bool known = dladdr(frames[i], &info) != 0;
        const char* image = known ? baseName(info.dli_fname) : "???";
        w.number(std::uint64_t(n));
        w.pad(4, n < 10 ? 1 : n < 100 ? 2 : 3);
        w.text(image);
        w.pad(30, int(std::strlen(image)));
        w.ch(' ');
        w.hex(addr, 16);
        w.ch(' ');
        // With no symbol known, the line gives the image's load base and the offset into it, which
        // can still be resolved later against the binary. An address in no known image is printed
        // as an offset from 0.
        if (known && info.dli_sname) {
            w.text(info.dli_sname);
            w.text(" + ");
            w.number(addr - std::uintptr_t(info.dli_saddr));
        } else {
            w.hex(known ? std::uintptr_t(info.dli_fbase) : 0, 16);
            w.text(" + ");
            w.number(known ? addr - std::uintptr_t(info.dli_fbase) : addr);
        }
        w.ch('\n');
    }
    w.ch('\n');
}

// Builds the file name, writes the report under a temporary name and renames it only if every step
// succeeded. Any failure ends quietly, so that onFatalSignal can still go on to end the process.
void writeReport(int sig, siginfo_t* info, void* context)
{
    char file[PATH_MAX + 512];
    const CivilTime c = civilTime(::time(nullptr));
    {
        // The file name: folder/name_yyyy-MM-dd-HHmmss_host.crash
        char* p = file;
        // One byte is held back, so the terminator fits even when the name is cut.
        char* end = file + sizeof(file) - 1;
        auto put = [&](const char* s) {
            while (*s && p < end)
                *p++ = *s++;
        };
        auto putNum = [&](long v, int width) {
            char d[16];
            int n = 0;
            do {
                d[n++] = char('0' + v % 10);
                v /= 10;
            } while (v && n < 15);
            for (int i = n; i < width && p < end; ++i)
                *p++ = '0';
            while (n && p < end)
                *p++ = d[--n];
        };
        put(g_folder);
        *p = '\0';
        // Must run while the buffer holds only the folder; once the name is appended, the last
        // mkdir would create a folder with the report's own name.
        makeFolders(file);
        put("/");
        put(g_name);
        put("_");
        putNum(c.year, 4);
        put("-");
        putNum(c.month, 2);
        put("-");
        putNum(c.day, 2);
        put("-");
        putNum(c.hour, 2);
        putNum(c.minute, 2);
        putNum(c.second, 2);
        put("_");
        put(g_host);
        put(".crash");
        *p = '\0';
    }
    // Written under a hidden name beside it and renamed when whole: a disk
    // that fails midway leaves no cut report for the reporter to offer.
    char part[sizeof(file) + 8];
    {
        // Puts a dot before the last path component: "/x/a.crash" becomes "/x/.a.crash". Staying
        // in the same folder keeps the later rename within one file system.
        const char* slash = std::strrchr(file, '/');
        const std::size_t folderLength = slash ? std::size_t(slash - file) + 1 : 0;
        std::memcpy(part, file, folderLength);
        part[folderLength] = '.';
        copyText(part + folderLength + 1, sizeof(part) - folderLength - 1, file + folderLength);
    }
    const int fd = ::open(part, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    bool whole = false;
    const long tid = ::syscall(SYS_gettid);
    // On Linux the main thread's id equals the process id, so it is reported as thread 0 and
    // others by their own id.
    const long thread = tid == long(::getpid()) ? 0 : tid;
    {
        Writer w(fd);
        w.text("Process:               ");
        w.text(g_name);
        w.text(" [");
        w.number(std::uint64_t(::getpid()));
        w.text("]\nPath:                  ");
        w.text(g_path);
        w.text("\nVersion:               ");
        w.text(g_version);
        w.text("\n\nDate/Time:             ");
        w.number(std::uint64_t(c.year), 4);
        w.ch('-');
        w.number(std::uint64_t(c.month), 2);
        w.ch('-');
        w.number(std::uint64_t(c.day), 2);
        w.ch(' ');
        w.number(std::uint64_t(c.hour), 2);
        w.ch(':');
        w.number(std::uint64_t(c.minute), 2);
        w.ch(':');
        w.number(std::uint64_t(c.second), 2);
        // The label, a colon and two spaces before the name: readers take the
        // fourth field of a split at single spaces.
        w.text("\n\nException Type:  ");
        w.text(signalName(sig));
        w.text("\nException Codes: ");
        w.text(codeName(sig, info ? info->si_code : 0));
        w.text(" at ");
        w.hex(info ? std::uintptr_t(info->si_addr) : 0, 16);
        w.text("\n\nCrashed Thread:        ");
        w.number(std::uint64_t(thread));
        w.text("\n\nThread ");
        w.number(std::uint64_t(thread));
        w.text(" Crashed:\n");
        writeFrames(w, faultingPc(context));
        // Flushed by hand because failed() must cover the last buffer too; the destructor's flush
        // would come after the result was taken.
        w.flush();
        whole = !w.failed();
    }
    // The calls stand left of && so that they run even after an earlier failure: the descriptor is
    // always closed, and an error that shows only at sync or close still rejects the report.
    whole = ::fsync(fd) == 0 && whole;
    whole = ::close(fd) == 0 && whole;
    if (!whole || ::rename(part, file) != 0)
        ::unlink(part);
}

void onFatalSignal(int sig, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    writeReport(sig, info, context);
    errno = savedErrno;
    // SA_RESETHAND restored the default action: a fault re-executes and dies
    // by it; a raised signal is delivered again once the handler returns.
    ::raise(sig);
}

} // namespace

namespace CrashHandler {

// Prepares every global first and registers the handlers last, so a signal handled by them finds
// complete data. The alternate stack is registered for the calling thread only, as sigaltstack
// works per thread.
void install(const char* version, const char* executableName, const char* reportsFolder)
{
    char exe[PATH_MAX];
    // readlink adds no terminator, hence the spare byte and the explicit zero; on failure the path
    // is left empty.
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    exe[n > 0 ? n : 0] = '\0';
    copyText(g_path, sizeof(g_path), exe);
    copyText(g_name, sizeof(g_name), executableName ? executableName : baseName(exe));
    copyText(g_version, sizeof(g_version), version ? version : "");
    if (::gethostname(g_host, sizeof(g_host)) != 0 || !g_host[0])
        copyText(g_host, sizeof(g_host), "localhost");
    // A host name that was cut may arrive unterminated, so the last byte is set before the name is
    // walked.
    g_host[sizeof(g_host) - 1] = '\0';
    // The host becomes part of the file name, where a slash would be taken for another folder.
    for (char* p = g_host; *p; ++p) {
        if (*p == '/')
            *p = '-';
    }

    if (reportsFolder) {
        copyText(g_folder, sizeof(g_folder), reportsFolder);
    } else {
        const char* state = std::getenv("XDG_STATE_HOME");
        const char* home = std::getenv("HOME");
        char base[PATH_MAX];
        // A relative XDG_STATE_HOME is ignored, as it would depend on the working directory. With
        // HOME=/home/u the reports go to /home/u/.local/state/Veloquin/CrashReports.
        if (state && state[0] == '/')
            copyText(base, sizeof(base), state);
        else {
            copyText(base, sizeof(base), home ? home : "/tmp");
            std::strncat(base, "/.local/state", sizeof(base) - std::strlen(base) - 1);
        }
        std::strncat(base, "/Veloquin/CrashReports", sizeof(base) - std::strlen(base) - 1);
        copyText(g_folder, sizeof(g_folder), base);
    }

    const time_t now = ::time(nullptr);
    struct tm local{};
    ::localtime_r(&now, &local);
    // Taken here because localtime_r may lock. One hour east of UTC is 3600, which civilTime adds
    // to the clock.
    g_utcOffset = local.tm_gmtoff;

    // The first backtrace loads the unwinder; the handler must not be the one to.
    void* prime[2];
    backtrace(prime, 2);

    stack_t stack{};
    stack.ss_sp = g_altStack;
    stack.ss_size = sizeof(g_altStack);
    ::sigaltstack(&stack, nullptr);

    struct sigaction action{};
    action.sa_sigaction = onFatalSignal;
    // SA_ONSTACK selects the stack registered above, and SA_RESETHAND makes a second fault of the
    // same kind end the process instead of entering the handler again.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int sig : kSignals)
        ::sigaction(sig, &action, nullptr);
}

} // namespace CrashHandler
