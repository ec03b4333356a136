#include "DiskFaults.h"

#include <fiu-control.h>
#include <fiu.h>

#include <QDir>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <pthread.h>
#include <unistd.h>
#include <vector>

namespace disk_faults {
namespace {

std::vector<const char*> pointsOf(Call call)
{
    switch (call) {
    case Call::Open:
        return {"posix/io/oc/open", "posix/stdio/oc/fopen"};
    case Call::Write:
        return {"posix/io/rw/write", "posix/io/rw/writev", "posix/io/rw/pwrite", "posix/io/rw/pwritev",
                "posix/stdio/rw/fwrite"};
    case Call::Sync:
        return {"posix/io/sync/fsync", "posix/io/sync/fdatasync"};
    case Call::Close:
        return {"posix/io/oc/close", "posix/stdio/oc/fclose"};
    case Call::Rename:
        return {"posix/io/dir/rename"};
    }
    return {};
}

const char* nameOf(Call call)
{
    switch (call) {
    case Call::Open:
        return "open";
    case Call::Write:
        return "write";
    case Call::Sync:
        return "sync";
    case Call::Close:
        return "close";
    case Call::Rename:
        return "rename";
    }
    return "?";
}

// The armed fault, read by the failure points' callback on any thread. It
// lives in memory shared with the processes the test forks, so that what
// struck in a child counts as well.
struct Armed {
    std::atomic<bool> armed{false};
    std::atomic<bool> anyThread{false};
    pthread_t thread{};
    std::atomic<int> calls{0};
    std::atomic<bool> struck{false};
    Fault fault{Call::Write, 0};
};

Armed& armed()
{
    static Armed* shared = [] {
        void* memory = ::mmap(nullptr, sizeof(Armed), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            std::abort();
        return new (memory) Armed;
    }();
    return *shared;
}

// The event loop's wake-up of another thread writes to a descriptor of its
// own: failing that would stall the threads, not the disk.
bool fromEventLoop()
{
    void* frames[8];
    const int n = backtrace(frames, 8);
    for (int i = 0; i < n; ++i) {
        Dl_info info;
        if (dladdr(frames[i], &info) && info.dli_fname && std::strstr(info.dli_fname, "libglib-2.0"))
            return true;
    }
    return false;
}

bool isPointOf(const char* name, Call call)
{
    for (const char* point : pointsOf(call))
        if (std::strcmp(name, point) == 0)
            return true;
    return false;
}

int decide(const char* name, int*, void** failinfo, unsigned int*)
{
    Armed& a = armed();
    if (!a.armed.load() || !isPointOf(name, a.fault.call)
        || (!a.anyThread.load() && !pthread_equal(pthread_self(), a.thread)) || fromEventLoop())
        return 0;
    const int n = ++a.calls;
    const bool fail = a.fault.once ? n == a.fault.nth : n >= a.fault.nth;
    if (!fail)
        return 0;
    a.struck = true;
    *failinfo = reinterpret_cast<void*>(static_cast<long>(a.fault.error));
    return 1;
}

// Arms `fault` for the calling thread, or for any thread.
void arm(const Fault& fault, bool anyThread)
{
    Armed& a = armed();
    a.fault = fault;
    a.calls = 0;
    a.struck = false;
    a.thread = pthread_self();
    a.anyThread = anyThread;
    a.armed = true;
}

// The preload must be in the process, or every test here would pass for nothing.
void requirePreload()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (!available()) {
            std::fprintf(stderr, "disk faults: this build has no failure points; the test must skip "
                                 "(VQ_SKIP_WITHOUT_DISK_FAULTS)\n");
            std::abort();
        }
        void* prime[2];
        backtrace(prime, 2); // loads the unwinder before any call may fail
        arm(Fault{Call::Open, EROFS, 1, true}, false);
        const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        const int error = errno;
        armed().armed = false;
        if (fd >= 0)
            ::close(fd);
        if (fd >= 0 || error != EROFS) {
            std::fprintf(stderr, "disk faults: the POSIX failure points are not in this process\n");
            std::abort();
        }
    });
}

// Every failure point is enabled once, before main and so before any thread
// runs, and never disabled: enabling and disabling take libfiu's table lock
// for writing, and a process forked (by a launcher's or a crash reporter's
// thread) while another thread held it copied the lock held, so the child
// hung in its first close before its exec, and the thread waiting for it
// hung too. Arming a scope is then only the state `decide` reads.
[[maybe_unused]] const bool g_pointsEnabled = [] {
    if (VQ_DISK_FAULTS_AVAILABLE == 0)
        return false;
    armed();
    fiu_init(0);
    for (Call call : {Call::Open, Call::Write, Call::Sync, Call::Close, Call::Rename})
        for (const char* point : pointsOf(call))
            fiu_enable_external(point, 1, nullptr, 0, decide);
    return true;
}();

} // namespace

bool available() { return VQ_DISK_FAULTS_AVAILABLE != 0; }

std::string describe(const Fault& fault)
{
    return std::string(nameOf(fault.call)) + " #" + std::to_string(fault.nth) + (fault.once ? " once" : " on")
           + " fails with " + std::to_string(fault.error);
}

Scope::Scope(const Fault& fault, bool anyThread)
{
    requirePreload();
    arm(fault, anyThread);
}

Scope::~Scope() { armed().armed = false; }

int Scope::calls() const { return armed().calls.load(); }

bool Scope::struck() const { return armed().struck.load(); }

void everyPoint(const std::vector<Call>& calls, int error, const std::function<bool(const Fault&)>& attempt,
                bool once, int maxNth)
{
    for (Call call : calls) {
        for (int nth = 1; nth <= maxNth; ++nth) {
            if (!attempt(Fault{call, error, nth, once}))
                break;
        }
    }
}

void everyDiskFailure(const std::function<bool(const Fault&)>& attempt, std::initializer_list<Call> fullToo,
                      std::initializer_list<Call> failingToo)
{
    std::vector<Call> full{Call::Write, Call::Sync};
    full.insert(full.end(), fullToo);
    std::vector<Call> failing{Call::Write, Call::Sync, Call::Close};
    failing.insert(failing.end(), failingToo);
    everyPoint(full, ENOSPC, attempt);
    everyPoint(failing, EIO, attempt, true);
    everyPoint({Call::Open}, EACCES, attempt);
}

QByteArray contentsOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace disk_faults
