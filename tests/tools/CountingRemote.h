// A crash reporter service that only counts the calls requests make.
#pragma once

#include "CrashReporter/CrashReporterRemote.h"

struct CountingRemote : CrashReporterRemote {
    int calls = 0;
    void addProcess(const QString&, qint32) override { ++calls; }
    void removeProcess(qint32) override { ++calls; }
    void scanMissedCrash() override { ++calls; }
    qint32 findProcessByName(const QString&, bool) override { return ++calls; }
};
