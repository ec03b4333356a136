// Linked into every program of a ThreadSanitizer build (VQ_SANITIZE=thread,
// scripts/sanitize.sh tsan). Qt starts a QProcess with clone(CLONE_VM |
// CLONE_VFORK): the child runs in the parent's memory until it execs. The
// runtime's clone interceptor (clang 14) takes every clone for a fork and
// keeps its fork books in the child, which here are the parent's own: they
// are left broken, and a later start dies in the runtime's check
// "((!thr->slot)) != (0)". Handed over without CLONE_VM, the same start runs
// the child in a copy of the parent, as the interceptor expects, and the
// parent still waits for the exec (CLONE_VFORK). Built without the
// sanitizer's instrumentation, like the runtime it stands in front of.
#include <sched.h>

#include <cstdarg>

extern "C" int __interceptor_clone(int (*fn)(void*), void* stack, int flags, void* arg, int* parentTid, void* tls,
                                   int* childTid);

extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) noexcept
{
    va_list rest;
    va_start(rest, arg);
    int* parentTid = va_arg(rest, int*);
    void* tls = va_arg(rest, void*);
    int* childTid = va_arg(rest, int*);
    va_end(rest);
    if ((flags & CLONE_VM) && (flags & CLONE_VFORK))
        flags &= ~CLONE_VM;
    return __interceptor_clone(fn, stack, flags, arg, parentTid, tls, childTid);
}
