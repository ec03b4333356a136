// The receive cycle shared by the RTP and RTCP threads.
#include "voice_engine/workers/ReceiveCycle.h"

#include "voice_engine/dal/SocketError.h"
#include "voice_engine/dal/ZTrace.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace {

// Runs one pass of a receive thread: it collects the targets' open sockets, waits on them and the
// wake event through WaitForPackets, then reads at most one packet from each readable socket and
// hands it to that target's process callback. The packet lies in the shared buffer_, so its bytes
// last only until the next read. Timeouts are counted across passes until a packet of full minimum
// size arrives.
constexpr int kMinimumPacket = 12;
constexpr int kReadBytes = 1024;

} // namespace

ReceiveCycleResult ReceiveCycle::run(std::vector<ReceiveTarget>& targets, WakeEvent& wake)
{
    ReceiveCycleResult result;
    sockets_.clear();
    for (const ReceiveTarget& t : targets)
        if (t.socket > 0)
            sockets_.push_back(t.socket);
    // With no sockets the RTP pass returns at once, with wait still at Timeout, while the RTCP
    // pass goes on to wait for the wake event alone.
    if (sockets_.empty() && !rtcp_)
        return result;

    result.wait = WaitForPackets(sockets_, wake, rtcp_ ? 500 : 200, readable_);
    switch (result.wait) {
    case WaitResult::Timeout:
        // Wraps from 9 to 0, so this is not a total.
        timeoutCounter_ = (timeoutCounter_ + 1) % 10;
        if (!rtcp_)
            _ZTrace("RTP Recv TIMEOUT(%d)\n", timeoutCounter_);
        return result;
    case WaitResult::Failed:
        if (!rtcp_)
            _ZTrace("RTP Recv ERROR(%d) SLEEP10ms\n", -103);
        return result;
    case WaitResult::Woken:
        _ZTrace(rtcp_ ? "##rtcp_recv_except_socket rv=%d, errno=%d\n" : "##rtp_recv_except_socket rv=%d, errno=%d\n",
                1, errno);
        // Without this the eventfd would stay readable and the next wait would end at once.
        wake.consume();
        return result;
    case WaitResult::Readable:
        break;
    }

    for (ReceiveTarget& t : targets) {
        if (std::find(readable_.begin(), readable_.end(), t.socket) == readable_.end())
            continue;
        const ssize_t n = ::recvfrom(t.socket, buffer_, kReadBytes, 0, nullptr, nullptr);
        if (n < 0) {
            _CheckSockError("recvfrom", __FILE__, __LINE__);
            continue;
        }
        if (n < kMinimumPacket) {
            if (n > 0) {
                _ZTrace(rtcp_ ? "RTCP Recv SMC_RTCP_ERR_INCOMPLETE_PACKET(size=%d)\n"
                              : "RTP Recv SMC_RTP_ERR_INCOMPLETE_PACKET(size=%d)\n",
                        int(n));
                ++result.incomplete;
            } else {
                _ZTrace(rtcp_ ? "RTCP Recv ERROR(%d) SLEEP10ms\n" : "RTP Recv ERROR(%d)\n", int(n));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        timeoutCounter_ = 0;
        if (!t.receives)
            return result;
        if (t.process)
            t.process(buffer_, int(n));
        ++result.processed;
    }
    return result;
}
