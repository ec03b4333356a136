// A scriptable in-process stand-in for the connection library's fifteen
// functions: tests set the answers, read back every call and its records, and
// fire notifications from a thread of the fake's own under its global lock.
#pragma once

#include "vq_conn_lib.h"

#include <QByteArray>
#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace fakeconnlib {

struct DeviceListAnswer {
    long status = 0;
    std::vector<CONN_DEVICE_INFO> devices;
};

struct State {
    long startupResult = 0;
    long stackOpenResult = 0;
    long stackHandle = 7;
    std::map<unsigned, long> registerResults; // by category; absent: 0
    std::deque<DeviceListAnswer> deviceListAnswers; // empty: 0 and no phone
    bool scribbleOnFailedList = false; // a failed list writes junk into both outputs
    long deviceOpenResult = 0;
    long nextDeviceHandle = 20;
    // Answers ConnlibConnectionOpen; null: 0 with a new handle.
    std::function<long(const CONN_CONNECTION_PARAM&)> connectionOpenResult;
    long nextConnectionHandle = 100;
    long getIpAddrResult = 0;
    long getPortResult = 0;
    // Runs as ConnlibStartup and ConnlibStackOpen wait for the daemon's
    // answers, outside the fake's lock: a daemon that answers late.
    std::function<void()> daemonAnswers;

    int startupCalls = 0;
    int cleanupCalls = 0;
    int stackOpenCalls = 0;
    std::vector<long> stackCloseCalls;
    std::vector<QByteArray> registerRecords; // whole 24-byte images, in call order
    int getDeviceListCalls = 0;
    int freedLists = 0;
    std::vector<QByteArray> deviceOpenSuids; // the 64-byte fields
    std::vector<long> deviceCloseCalls;
    std::vector<QByteArray> connectionOpenRecords; // whole 28-byte images
    std::vector<long> connectionOpenDeviceHandles;
    std::vector<long> connectionCloseCalls;
    std::map<long, int> portsByConnection;

    // The callbacks registered now, by category.
    std::map<unsigned, CONN_NOTI_CALLBACK> callbacks;
};

State& state();
// Waits for the library worker's jobs first.
void reset();

// Calls the registered callback of the category on a new thread while holding
// the fake's global lock, and waits for it to return.
void fire(unsigned long category, unsigned long type, const void* record);

CONN_DEVICE_INFO makeDeviceInfo(const char* suid, const char* model, const char* serial, const char* devicePath,
                                int state = 1, int id = 1);
CONN_APP_INFO makeAppInfo(const char* suid, const char* appTag = "veloquin");

template <typename T> QByteArray bytesOf(const T& record)
{
    return QByteArray(reinterpret_cast<const char*>(&record), sizeof(record));
}

} // namespace fakeconnlib
