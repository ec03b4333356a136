// SCHED_RR needs CAP_SYS_NICE or an rtprio limit; without them the
// scheduler refuses with EPERM and the default policy stays.
#include "voice_engine/dal/TaskPriority.h"

#include "voice_engine/dal/ZTrace.h"

#include <sched.h>

#include <chrono>
#include <thread>

namespace {

void traceScheduler(pthread_t thread, int which)
{
    int policy = 0;
    sched_param param{};
    if (pthread_getschedparam(thread, &policy, &param) != 0) {
        if (which == 1)
            _ZTrace("Scheduler getparam[1] failed...\n");
        else
            _ZTrace("Scheduler getparam[2] failed...\n");
        return;
    }
    if (which == 1)
        _ZTrace(" >>>>>>>> [1] Scheduler policy = %i, priority = %i\n", policy, param.sched_priority);
    else
        _ZTrace(" >>>>>>>> [2] Scheduler policy = %i, priority = %i\n", policy, param.sched_priority);
}

} // namespace

int DAL_SetTaskPriority(pthread_t thread)
{
    traceScheduler(thread, 1);
    sched_param param{};
    param.sched_priority = sched_get_priority_max(SCHED_RR);
    const int result = pthread_setschedparam(thread, SCHED_RR, &param);
    if (result == 0) {
        _ZTrace("Scheduler set to Round Robin with priority %i...\n", param.sched_priority);
        return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    traceScheduler(thread, 2);
    return result;
}

namespace {

struct TaskStart {
    void* (*entry)(void*);
    void* arg;
};

// The new thread raises itself: a detached thread may already have ended
// when its creator would get to it.
void* startTask(void* start)
{
    const TaskStart task = *static_cast<TaskStart*>(start);
    delete static_cast<TaskStart*>(start);
    DAL_SetTaskPriority(pthread_self());
    return task.entry(task.arg);
}

} // namespace

bool DAL_CreateTask(const char* name, void* (*entry)(void*), void* arg)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    sched_param defaults{};
    pthread_attr_getschedparam(&attributes, &defaults);
    _ZTrace("default priotiry = %d\n", defaults.sched_priority);
    auto* start = new TaskStart{entry, arg};
    pthread_t thread;
    const int created = pthread_create(&thread, &attributes, startTask, start);
    pthread_attr_destroy(&attributes);
    if (created != 0) {
        delete start;
        return false;
    }
    pthread_setname_np(thread, name);
    return true;
}
