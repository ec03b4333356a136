// Interrupt transfers of any size and content reaching the clients' queues.
#include "FuzzPhone.h"

#include <mutex>

using namespace qxmtp;
using namespace qxmtp::fuzz;

namespace {

class CountingQueue final : public QXDataQueue {
public:
    bool enqueue(const void*, std::uint32_t size) override
    {
        if (size != kQXEventRecordSize)
            __builtin_trap();
        ++records;
        return true;
    }
    std::atomic<std::uint64_t> records{0};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzPhone& phone = FuzzPhone::instance();
    static std::shared_ptr<CountingQueue> queue = [&] {
        auto created = std::make_shared<CountingQueue>();
        phone.driver->registerUserClientNotifyQueue(created);
        return created;
    }();
    const std::uint64_t before = queue->records;
    phone.bus.sendEvent(phone.location, kSimInterruptIn, std::vector<std::uint8_t>(data, data + size));
    // An event longer than the read's buffer overflows: the read is re-armed without a record.
    const bool fits = size <= kQXIntrBufferSize;
    phone.bus.waitUntil(
        [&] { return fits ? queue->records > before : phone.bus.pendingTransfers(phone.location, kSimInterruptIn) == 1; },
        std::chrono::seconds(10));
    if (fits && queue->records == before)
        __builtin_trap();
    return 0;
}
