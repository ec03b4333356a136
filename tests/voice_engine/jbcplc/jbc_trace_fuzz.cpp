// Whole jitter-buffer traces: received packets and playout steps
// interleaved, through decoding, concealment, merging and time scaling.
#include "JbcFuzzInput.h"

// A system-log entry per overflow would slow the fuzzer to a crawl.
void _ZTrace(const char*, ...) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    jbc_fuzz::run(data, size, true);
    return 0;
}
