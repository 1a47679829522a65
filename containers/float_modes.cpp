/*
 * Reads and rewrites the calling thread's MXCSR and x87 control word. CPUID answers come from the
 * processor, or from a replacement function held in one process-wide atomic pointer, and the SSE
 * setup decides from them which mode bits to set. Each write starts from the current register
 * value, so bits outside the chosen fields survive.
 */
#include "containers/float_modes.h"

#include <cpuid.h>
#include <fpu_control.h>
#include <xmmintrin.h>

#include <atomic>

namespace ai {
namespace {

std::atomic<cpuid_source> g_cpuid_source{nullptr};

constexpr std::uint32_t k_edx_sse = 1u << 25;
constexpr std::uint32_t k_edx_sse2 = 1u << 26;
constexpr std::uint32_t k_vendor_genu = 0x756E6547;  // "Genu"

// Intel family 15, extended family 0, model 0, stepping 0 to 6.
bool lacks_denormals_are_zero(std::uint32_t signature) {
    const std::uint32_t family = (signature >> 8) & 0xF;
    const std::uint32_t extended_family = (signature >> 20) & 0xFF;
    const std::uint32_t model = (signature >> 4) & 0xF;
    const std::uint32_t stepping = signature & 0xF;
    // Signature 0xF06 gives family 15, model 0, stepping 6 and matches; 0xF07 and 0xF12 do not.
    return family == 0xF && extended_family == 0 && model == 0 && stepping < 7;
}

}  // namespace

bool cpuid_query(std::uint32_t leaf, std::uint32_t* eax, std::uint32_t* ebx, std::uint32_t* ecx,
                 std::uint32_t* edx) noexcept {
    std::uint32_t regs[4] = {0, 0, 0, 0};
    // One load serves both the test and the call, so a concurrent replacement cannot turn the
    // pointer null in between.
    if (cpuid_source source = g_cpuid_source.load()) {
        source(leaf, regs);
    } else {
        __cpuid_count(leaf, 0, regs[0], regs[1], regs[2], regs[3]);
    }
    *eax = regs[0];
    *ebx = regs[1];
    *ecx = regs[2];
    *edx = regs[3];
    return true;
}

bool cpu_has_sse() noexcept {
    std::uint32_t eax, ebx, ecx, edx;
    cpuid_query(1, &eax, &ebx, &ecx, &edx);
    return (edx & k_edx_sse) != 0;
}

bool setup_sse_float_modes() noexcept {
    std::uint32_t signature, ebx, ecx, edx;
    cpuid_query(1, &signature, &ebx, &ecx, &edx);
    if ((edx & k_edx_sse) == 0) return false;
    _mm_setcsr(_mm_getcsr() | mxcsr_flush_to_zero);

    std::uint32_t max_leaf, vendor_first, vendor_third, vendor_second;
    // The vendor text runs EBX, EDX, ECX, so the ECX argument receives its third word.
    cpuid_query(0, &max_leaf, &vendor_first, &vendor_third, &vendor_second);
    // Setting an MXCSR bit the processor does not support raises a general-protection fault, hence
    // the early return with flush-to-zero alone.
    if (vendor_first == k_vendor_genu && lacks_denormals_are_zero(signature)) return true;

    cpuid_query(1, &signature, &ebx, &ecx, &edx);
    if ((edx & k_edx_sse2) != 0) _mm_setcsr(_mm_getcsr() | mxcsr_denormals_are_zero);
    return true;
}

void set_sse_control_modes() noexcept {
    // Rounding bits 00 mean nearest, so clearing is enough: 0xFFC0 becomes 0x9FC0, with 0x8000 and
    // 0x0040 kept.
    _mm_setcsr((_mm_getcsr() & ~mxcsr_rounding) | mxcsr_exception_masks);
}

void set_x87_float_modes() noexcept {
    fpu_control_t word;
    _FPU_GETCW(word);
    // Both fields must be cleared first: single precision and nearest rounding are encoded as
    // zeros, which the OR below cannot establish.
    word &= ~(_FPU_EXTENDED | _FPU_DOUBLE | _FPU_SINGLE | _FPU_RC_NEAREST | _FPU_RC_DOWN | _FPU_RC_UP | _FPU_RC_ZERO);
    word |= _FPU_SINGLE | _FPU_RC_NEAREST | _FPU_MASK_IM | _FPU_MASK_DM | _FPU_MASK_ZM | _FPU_MASK_OM |
            _FPU_MASK_UM | _FPU_MASK_PM;
    // Keep the compiler from moving x87 arithmetic across the switch.
    asm volatile("" ::: "memory");
    _FPU_SETCW(word);
    asm volatile("" ::: "memory");
}

void set_cpuid_source(cpuid_source source) noexcept { g_cpuid_source = source; }

}  // namespace ai
