// Asks a connection model for an endpoint as a channel does and turns the main
// loop until the answer came; the library's worker has then finished too, so
// what it did to the library (real or fake) may be read. Also holds and drains
// the library's worker.
#pragma once

#include "QtTestUtil.h"
#include "Veloquin/ConnectionInfo.h"
#include "Veloquin/ConnlibWorker.h"

#include <QObject>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace vqtest {

enum class Forward { Connect, Listen, UdpPair };

// The endpoint, or none when no answer came in time.
inline std::optional<ServiceInfo> endpoint(ConnectionInfo& info, Forward kind, int port, int clientPort = 0,
                                           int timeoutMs = 10000)
{
    QObject receiver;
    std::optional<ServiceInfo> answer;
    auto ready = [&answer](const ServiceInfo& endpoint) { answer = endpoint; };
    switch (kind) {
    case Forward::Connect: info.connectionInfoForPort(port, &receiver, ready); break;
    case Forward::Listen: info.listeningInfoForPort(port, &receiver, ready); break;
    case Forward::UdpPair: info.bidirectionalUdpListeningInfoForPortClientPort(port, clientPort, &receiver, ready); break;
    }
    if (!spinUntil([&] { return answer.has_value(); }, timeoutMs))
        return std::nullopt;
    ConnlibWorker::shared().drain(std::chrono::milliseconds(timeoutMs));
    return answer;
}

// Holds the library's worker, as an exchange the phone does not answer does,
// until released (at the latest when it goes).
class WorkerHold {
public:
    WorkerHold()
    {
        ConnlibWorker::shared().post([gate = m_gate] {
            std::unique_lock<std::mutex> lock(gate->mutex);
            gate->changed.wait(lock, [&gate] { return gate->released; });
        });
    }
    ~WorkerHold() { release(); }
    WorkerHold(const WorkerHold&) = delete;
    WorkerHold& operator=(const WorkerHold&) = delete;
    void release()
    {
        std::lock_guard<std::mutex> lock(m_gate->mutex);
        m_gate->released = true;
        m_gate->changed.notify_all();
    }

private:
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
    };
    std::shared_ptr<Gate> m_gate = std::make_shared<Gate>();
};

// Waits until every library job queued so far has run.
inline bool workerDrained(int timeoutMs = 10000)
{
    return ConnlibWorker::shared().drain(std::chrono::milliseconds(timeoutMs));
}

} // namespace vqtest
