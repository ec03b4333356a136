// Fails chosen libc calls of the test's own process (the open, each write, the
// fsync/fdatasync, the close, a rename) with a chosen errno, as a full disk, a
// folder the user may not write or a failing disk does. The failure points are
// libfiu's POSIX preload, linked into every test that uses this but in a
// ThreadSanitizer build (tests/support/CMakeLists.txt says why).
#pragma once

#include <QString>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace disk_faults {

enum class Call { Open, Write, Sync, Close, Rename };

struct Fault {
    Call call;
    int error;     // ENOSPC, EACCES, EIO, ...
    int nth = 1;   // the first call of its kind that fails
    bool once = false; // only the nth fails (a passing fault); else every later one too (a full disk)
};

std::string describe(const Fault& fault);

// Whether this build has the failure points: false in a ThreadSanitizer build.
bool available();

// Skips the running test, which arms faults, where the build has no failure
// points to arm.
#define VQ_SKIP_WITHOUT_DISK_FAULTS()                                                                     \
    do {                                                                                                  \
        if (!disk_faults::available())                                                                    \
            GTEST_SKIP() << "no disk failure points in this build (a ThreadSanitizer build goes without " \
                            "libfiu's preload)";                                                          \
    } while (false)

// Arms one fault until it goes out of scope, in this process and in the
// children it forks meanwhile. Only the calls made on the thread that made the
// scope count and fail, unless anyThread: the test's peers and sockets on other
// threads go on working. The event loop's own wake-ups never fail.
class Scope {
public:
    explicit Scope(const Fault& fault, bool anyThread = false);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    int calls() const;   // calls of the fault's kind seen so far
    bool struck() const; // whether one of them failed
};

// Runs attempt once for each call kind and each nth = 1, 2, ... until an
// attempt makes fewer calls of that kind than nth: every open, write, sync and
// close the action makes fails once in its turn. attempt arms the fault it is
// given (a Scope) and returns whether it struck. At most maxNth per kind.
void everyPoint(const std::vector<Call>& calls, int error, const std::function<bool(const Fault&)>& attempt,
                bool once = false, int maxNth = 200);

// everyPoint for the usual disks: a full one (every write and sync, and the
// calls of fullToo, from one on fail with ENOSPC), a failing one (each write,
// sync and close, and the calls of failingToo, fail once with EIO) and a
// folder the user may not write (every open fails with EACCES).
void everyDiskFailure(const std::function<bool(const Fault&)>& attempt, std::initializer_list<Call> fullToo = {},
                      std::initializer_list<Call> failingToo = {});

// The bytes of a file, or "<missing>".
QByteArray contentsOf(const QString& path);

// The names in a folder, hidden ones too.
QStringList entriesOf(const QString& folder);

} // namespace disk_faults
