// Linked into every program of a ThreadSanitizer build (VQ_SANITIZE=thread,
// scripts/sanitize.sh tsan). Leaves out the data races that happen inside the
// libraries we use, which are not instrumented (Qt, libdbus, PulseAudio,
// OpenAL, Mesa): they keep their own order with locks and atomics the
// sanitizer does not see, so every hand-over inside them looks like a race.
// Five kinds are left out:
//  - one of the two accesses was made on a library's own thread (Qt's, named
//    below, or one a library started itself) with no function of ours on its
//    stack;
//  - both accesses were made by Qt, at least one by its private code
//    (functions it does not export, in Qt or in the GLib main context under
//    its event loops), such as two threads posting events to one thread's
//    queue;
//  - one access is Qt allocating a block of its own (its private code, the
//    posting of an event, a thread pool's task), such as the event that
//    carries a queued call and is read on the receiving thread;
//  - one access changes the reference count of a block Qt's values share
//    (QString, QByteArray, QList, and the count QPointer and QWeakPointer
//    keep with an object, which ~QObject drops: the atomics inline from its
//    headers) and the other releases the block: the last owner frees it after its own
//    atomic decrement, which Qt made where the sanitizer does not see it;
//  - both accesses are Qt's array code growing one block (realloc called from
//    QArrayData::reallocateUnaligned, the code between it and ours not
//    instrumented), such as two threads posting events to one thread's queue
//    while the stack shows none of Qt's private functions.
// Every other race is reported, in particular any between two accesses of our
// code, whichever threads they are on. VQ_TSAN_SHOW_LIBRARY_RACES=1 reports
// them too, marked, to audit what is left out. The file is built without the
// sanitizer's instrumentation: it runs inside the runtime's reporting.
// It also counts the reports the runtime examined, left out or not, for the
// main-loop watch of the tests (tests/support/MainLoopWatch.cpp): the
// runtime symbolizes every report's stacks before this filter sees them,
// which takes a second and more the first time a site races, while the thread
// that raced holds whatever it holds, such as a share of a paint the main
// thread waits for.
#include <sanitizer/common_interface_defs.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace __tsan {
struct ReportDesc;
}

extern "C" {
int __tsan_get_report_data(void* report, const char** description, int* count, int* stack_count, int* mop_count,
                           int* loc_count, int* mutex_count, int* thread_count, int* unique_tid_count,
                           void** sleep_trace, unsigned long trace_size);
int __tsan_get_report_mop(void* report, unsigned long idx, int* tid, void** addr, int* size, int* write,
                          int* atomic, void** trace, unsigned long trace_size);
int __tsan_get_report_thread(void* report, unsigned long idx, int* tid, std::uint64_t* os_id, int* running,
                             const char** name, int* parent_tid, void** trace, unsigned long trace_size);
}

namespace {

constexpr unsigned long kTraceSize = 64;

// Qt's own threads, started through QThread like ours and told apart by name
// (as the kernel keeps it, cut to 15 characters).
bool isQtThread(const char* name)
{
    static const char* const names[] = {
        "Thread (pooled)", // Qt's thread pools: image scaling while painting, file dialogs' icons
        "QNetworkAccessM", // the HTTP thread behind every QNetworkAccessManager
        "QDBusConnection", // the D-Bus thread, over libdbus
        "QFileInfoGather", // file dialogs read folders on it
        "QXcbEventQueue",  // the X11 event reader
    };
    if (!name)
        return false;
    for (const char* known : names)
        if (std::strcmp(name, known) == 0)
            return true;
    return false;
}

bool isOurs(void* pc)
{
    // One source file per frame, inlined frames included, each ended by a zero.
    char files[4096] = {};
    __sanitizer_symbolize_pc(pc, "%s", files, sizeof files - 1);
    const char* root = VQ_SOURCE_DIR "/";
    const std::size_t rootLength = std::strlen(root);
    for (const char* file = files; file < files + sizeof files && *file; file += std::strlen(file) + 1)
        if (std::strncmp(file, root, rootLength) == 0
            && (std::strncmp(file + rootLength, "src/", 4) == 0 || std::strncmp(file + rootLength, "tests/", 6) == 0))
            return true;
    return false;
}

bool startsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// A thread a library started itself, not through QThread or std::thread:
// PulseAudio's main loop, OpenAL's mixer, Mesa's rasterisers.
bool startedByALibrary(void* const* creation)
{
    if (!creation[0] || !creation[1])
        return false;
    char function[512] = {};
    __sanitizer_symbolize_pc(creation[1], "%f", function, sizeof function - 1);
    return !startsWith(function, "QThread::start") && !startsWith(function, "std::thread::")
        && !isOurs(creation[1]);
}

// The name of the access's thread when it is one of a library's own.
const char* libraryThreadOf(void* report, int tid, int threadCount)
{
    for (int i = 0; i < threadCount; ++i) {
        int threadTid = -1, running = 0, parent = -1;
        std::uint64_t osId = 0;
        const char* name = nullptr;
        void* creation[kTraceSize] = {};
        if (!__tsan_get_report_thread(report, i, &threadTid, &osId, &running, &name, &parent, creation, kTraceSize)
            || threadTid != tid)
            continue;
        if (isQtThread(name))
            return name;
        if (startedByALibrary(creation))
            return name && *name ? name : "(unnamed)";
        return nullptr;
    }
    return nullptr;
}

// Qt's libraries and GLib, whose main context runs Qt's event loops.
bool inQt(const char* module) { return std::strstr(module, "/libQt6") || std::strstr(module, "/libglib-2.0"); }

enum class QtCaller { None, Exported, Private };

// Whether the access was made by one of the runtime's stand-ins for the C
// library (memmove, free, write...) called straight from Qt, and from which
// of its functions: those Qt keeps to itself have no name (not exported), and
// hold its private bookkeeping, such as a thread's queue of posted events or
// its event loop's wake-up descriptor.
QtCaller qtCallerOf(void* const* trace)
{
    if (!trace[0] || !trace[1] || isOurs(trace[0]))
        return QtCaller::None;
    char where[1024] = {};
    __sanitizer_symbolize_pc(trace[1], "%f|%m", where, sizeof where - 1);
    const char* bar = std::strchr(where, '|');
    if (!bar || !inQt(bar))
        return QtCaller::None;
    const bool named = bar > where && (std::isalpha(static_cast<unsigned char>(where[0])) || where[0] == '_');
    return named ? QtCaller::Exported : QtCaller::Private;
}

bool madeByQtPrivateCode(void* const* trace) { return qtCallerOf(trace) == QtCaller::Private; }

// The access is the allocation of a block by Qt's private code, by the
// functions that post an event or by the one that wraps a thread pool's task:
// Qt's own objects, such as the event that carries a queued call, handed to
// the receiving thread through Qt's queue.
bool allocatedByQt(void* const* trace)
{
    if (!trace[0] || !trace[1] || isOurs(trace[0]))
        return false;
    char top[256] = {};
    __sanitizer_symbolize_pc(trace[0], "%f", top, sizeof top - 1);
    if (!startsWith(top, "operator new") && !startsWith(top, "malloc") && !startsWith(top, "calloc"))
        return false;
    char where[1024] = {};
    __sanitizer_symbolize_pc(trace[1], "%f|%m", where, sizeof where - 1);
    const char* bar = std::strchr(where, '|');
    if (!bar || !inQt(bar))
        return false;
    return madeByQtPrivateCode(trace) || startsWith(where, "QMetaObject::invokeMethodImpl")
        || startsWith(where, "QCoreApplication::postEvent") || startsWith(where, "QRunnable::create");
}

// The access is Qt's out-of-line code growing one of its arrays in place
// (realloc called straight from QArrayData::reallocateUnaligned) with no
// function of Qt's own on the stack, as Qt is not instrumented: such as a
// thread's queue of posted events, which Qt grows under its own mutex for
// every thread that posts to it. A container of ours grows through the
// inline code of Qt's headers, whose reads and writes of the container are
// instrumented and reported as ours.
bool qtArrayGrowth(void* const* trace)
{
    if (!trace[0] || !trace[1] || isOurs(trace[0]))
        return false;
    char top[256] = {};
    __sanitizer_symbolize_pc(trace[0], "%f", top, sizeof top - 1);
    if (!startsWith(top, "realloc"))
        return false;
    char where[1024] = {};
    __sanitizer_symbolize_pc(trace[1], "%f|%m", where, sizeof where - 1);
    const char* bar = std::strchr(where, '|');
    return bar && inQt(bar) && startsWith(where, "QArrayData::reallocateUnaligned");
}

bool endsWith(const char* text, const char* suffix)
{
    const std::size_t n = std::strlen(text), m = std::strlen(suffix);
    return n >= m && std::strcmp(text + n - m, suffix) == 0;
}

// The access is an atomic change of the reference count of a block Qt's
// values share (QString, QByteArray, QList) or of a QPointer's or a
// QWeakPointer's count, inline from Qt's headers.
bool sharedCountChange(void* const* trace, int atomic)
{
    if (!atomic)
        return false;
    for (unsigned long f = 0; f < 8 && trace[f]; ++f) {
        char files[4096] = {};
        __sanitizer_symbolize_pc(trace[f], "%s", files, sizeof files - 1);
        for (const char* file = files; file < files + sizeof files && *file; file += std::strlen(file) + 1)
            if (endsWith(file, "/QtCore/qarraydata.h") || endsWith(file, "/QtCore/qsharedpointer_impl.h"))
                return true;
    }
    return false;
}

bool isRelease(void* const* trace)
{
    if (!trace[0])
        return false;
    char top[256] = {};
    __sanitizer_symbolize_pc(trace[0], "%f", top, sizeof top - 1);
    return startsWith(top, "free") || startsWith(top, "realloc") || startsWith(top, "operator delete");
}

// Why the report is the libraries' own, or null when it may be ours.
const char* libraryOnlyRace(void* report)
{
    const char* description = nullptr;
    int count = 0, stacks = 0, mops = 0, locs = 0, mutexes = 0, threads = 0, uniqueTids = 0;
    void* sleepTrace[kTraceSize] = {};
    if (!__tsan_get_report_data(report, &description, &count, &stacks, &mops, &locs, &mutexes, &threads,
                                &uniqueTids, sleepTrace, kTraceSize)
        || !description || std::strcmp(description, "data-race") != 0)
        return nullptr;
    int byQt = 0, qtPrivate = 0, countChanges = 0, releases = 0, growths = 0;
    for (int m = 0; m < mops; ++m) {
        int tid = -1, size = 0, write = 0, atomic = 0;
        void* addr = nullptr;
        void* trace[kTraceSize] = {};
        if (!__tsan_get_report_mop(report, m, &tid, &addr, &size, &write, &atomic, trace, kTraceSize))
            continue;
        const QtCaller caller = qtCallerOf(trace);
        byQt += caller != QtCaller::None;
        qtPrivate += caller == QtCaller::Private;
        if (allocatedByQt(trace))
            return "(a block Qt allocated and handed over)";
        growths += qtArrayGrowth(trace);
        if (sharedCountChange(trace, atomic))
            ++countChanges;
        else if (isRelease(trace))
            ++releases;
        // An access on a library's own thread with none of our code on its stack.
        if (const char* thread = libraryThreadOf(report, tid, threads)) {
            bool ours = false;
            for (unsigned long f = 0; f < kTraceSize && trace[f] && !ours; ++f)
                ours = isOurs(trace[f]);
            if (!ours)
                return thread;
        }
    }
    // Both accesses inside Qt, at least one in its private code.
    if (mops >= 2 && byQt == mops && qtPrivate > 0)
        return "(Qt's private code)";
    // Two threads' growth of one of Qt's own arrays, both inside Qt.
    if (mops == 2 && growths == 2)
        return "(Qt growing an array of its own)";
    // One owner's count change against the last owner's release of the block.
    if (mops == 2 && countChanges == 1 && releases == 1)
        return "(a shared block's count against its release)";
    return nullptr;
}

} // namespace

namespace {
std::atomic<unsigned long> g_examined{0};
}

extern "C" __attribute__((visibility("default"))) unsigned long vq_sanitizer_reports_examined()
{
    return g_examined.load(std::memory_order_relaxed);
}

namespace __tsan {

// Called by the runtime for every report; true leaves it out.
bool OnReport(const ReportDesc* rep, bool suppressed)
{
    g_examined.fetch_add(1, std::memory_order_relaxed);
    if (suppressed)
        return true;
    const char* why = libraryOnlyRace(const_cast<ReportDesc*>(rep));
    if (!why)
        return false;
    const char* show = std::getenv("VQ_TSAN_SHOW_LIBRARY_RACES");
    if (!show || *show != '1')
        return true;
    char line[160] = "ThreadSanitizer: the next report is the libraries' own: ";
    std::strncat(line, why, 40);
    std::strcat(line, "\n");
    syscall(SYS_write, 2, line, std::strlen(line)); // stdio's locks are the runtime's to take here
    return false;
}

} // namespace __tsan
