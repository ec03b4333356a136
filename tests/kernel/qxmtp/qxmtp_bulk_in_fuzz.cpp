// Bulk-in packet streams from the phone through the synchronous reader, the
// end-of-phase checks and the receive ring. The ring never holds more than the
// phone sent, and a read that stops on the response of the transaction just
// sent leaves exactly that response in it.
#include "FuzzPhone.h"

using namespace qxmtp;
using namespace qxmtp::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    FuzzPhone& phone = FuzzPhone::instance();
    QXMTPDriver& driver = *phone.driver;
    const std::uint8_t flags = data[0];
    driver.readingContents = flags & 1;
    driver.zlpExpected = (flags >> 1) & 1;
    driver.readingResponseHeader = (flags >> 1) & 1;
    driver.sentTransactionId = flags >> 4;
    // The rest is a series of device writes: one length byte, then that many bytes.
    const std::size_t leftOver = phone.bus.queuedIn(phone.location, kSimBulkIn);
    std::size_t at = 1;
    std::uint32_t total = 0;
    while (at < size) {
        const std::size_t length = std::min<std::size_t>(data[at], size - at - 1);
        std::vector<std::uint8_t> packet(data + at + 1, data + at + 1 + length);
        total += std::uint32_t(length);
        phone.bus.sendIn(phone.location, kSimBulkIn, std::move(packet),
                         (flags & 4) ? SimInEnd::None : SimInEnd::ZeroLengthPacket);
        at += 1 + length;
    }
    // Every read that would wait times out at once.
    phone.bus.setScriptedTimeouts(phone.location, kSimBulkIn, 1 << 20);
    const IOReturn result = driver.SyncRead(total + (flags & 8 ? 12 : 0));
    const std::size_t held = UsedSpaceInQueue(&driver.fRxQueue);
    if (held > leftOver + total)
        __builtin_trap();
    std::uint8_t peek[12];
    const std::size_t peeked = PeekFromQueue(&driver.fRxQueue, peek, sizeof peek);
    // Nothing here aborts or stalls the pipe: an abort is the phone answering instead of sending data.
    if (result == kIOReturnAborted
        && (!driver.readingContents || held != 12 || peeked != 12 || !driver.isResponseOfSentTransaction(peek)))
        __builtin_trap();
    ClearQueue(&driver.fRxQueue);
    // Whatever the reader left with the phone goes before the next input.
    driver.FlushDeviceBuffer();
    return 0;
}
