// The mixer's overflow values sit well inside 16 bits so that a clipped sum
// stays audibly below full scale.
#include "voice_engine/nar/AudioMixer.h"

#include "voice_engine/nar/BasicOps.h"

int NAR_AudioMixer(const int16_t* a, const int16_t* b, int16_t* out, int mode)
{
    const int count = mode == 0 ? 160 : mode == 1 ? 320 : 0;
    for (int i = 0; i < count; ++i) {
        const int32_t sum = int32_t(a[i]) + b[i];
        out[i] = sum > 32767 ? int16_t(24000) : sum < -32768 ? int16_t(-24001) : int16_t(sum);
    }
    return 0;
}

int16_t NAE_Random(int16_t* seed)
{
    using namespace basic_op;
    *seed = extract_l(L_add(L_shr(L_mult(*seed, 31821), 1), 13849));
    return *seed;
}
