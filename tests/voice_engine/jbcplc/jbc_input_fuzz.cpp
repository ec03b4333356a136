// The jitter buffer's input path over any sequence of received packets:
// payload, type, sequence, timestamp and arrival per record.
#include "JbcFuzzInput.h"

// A system-log entry per overflow would slow the fuzzer to a crawl.
void _ZTrace(const char*, ...) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    jbc_fuzz::run(data, size, false);
    return 0;
}
