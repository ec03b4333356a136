// The Montgomery kernels behind NDRM_ll_ExpMod: the portable one and the
// x86-64 product-scanning one, selectable so tests can hold each to the other.
#pragma once

#include <cstdint>

namespace ndrm_exp {

enum class Kernel {
    // Operand scanning on 64-bit limbs in plain C++; every architecture.
    Portable,
    // Product scanning with the Montgomery reduction interleaved column by
    // column, a three-limb accumulator kept in registers, and unrolled code
    // for 512-, 1024-, 1536- and 2048-bit moduli; x86-64 only.
    X86_64,
};

// Whether this build carries the kernel.
bool available(Kernel kernel);

// The kernel NDRM_ll_ExpMod runs on.
Kernel preferred();

// NDRM_ll_ExpMod on the given kernel; NDRM_ERR_INVALID for a kernel this
// build does not carry.
int32_t expMod(Kernel kernel, const uint32_t* g, uint32_t gbytes, const uint32_t* e, uint32_t ebytes,
               const uint32_t* m, uint32_t mbytes, uint32_t* r);

} // namespace ndrm_exp
