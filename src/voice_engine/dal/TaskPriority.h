// Media threads run round-robin at the highest priority when the process is
// allowed to; when it is not, the refusal is traced and the thread runs on.
#pragma once

#include <pthread.h>

// 0 when the thread now runs SCHED_RR at the maximum priority, else the error.
int DAL_SetTaskPriority(pthread_t thread);

// Starts a detached thread with default attributes, named name (at most 15
// characters shown), that raises its own priority with DAL_SetTaskPriority
// and then runs entry(arg). False when it could not be created.
bool DAL_CreateTask(const char* name, void* (*entry)(void*), void* arg);
