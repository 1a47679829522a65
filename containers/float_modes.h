// The processor's floating-point modes for network work.
//
// setup_sse_float_modes sets flush-to-zero, and denormals-are-zero where the
// processor has it, in the calling thread's MXCSR; every thread that runs
// network arithmetic calls it before its first network operation. It only
// sets bits, so calling it again changes nothing. set_sse_control_modes and
// set_x87_float_modes set the rest of the calling thread's SSE and x87
// control words as the network expects them.
//
// The processor is identified through cpuid_query, whose answers tests
// replace with set_cpuid_source (the rules below name processors that the
// test machine is not).
#pragma once

#include <cstdint>

namespace ai {

inline constexpr std::uint32_t mxcsr_flush_to_zero = 0x8000;
inline constexpr std::uint32_t mxcsr_denormals_are_zero = 0x0040;
inline constexpr std::uint32_t mxcsr_exception_masks = 0x1F80;
inline constexpr std::uint32_t mxcsr_rounding = 0x6000;

// Runs CPUID for the leaf (subleaf 0) and stores EAX, EBX, ECX, EDX; true.
bool cpuid_query(std::uint32_t leaf, std::uint32_t* eax, std::uint32_t* ebx, std::uint32_t* ecx,
                 std::uint32_t* edx) noexcept;

// CPUID leaf 1, EDX bit 25.
bool cpu_has_sse() noexcept;

// False, changing nothing, without SSE. Otherwise sets flush-to-zero, and
// denormals-are-zero when the processor has SSE2 and is not an Intel
// processor of family 15, model 0, stepping below 7 (the vendor test looks
// at the first word of the vendor text only); true.
bool setup_sse_float_modes() noexcept;

// MXCSR: every exception masked, rounding to nearest; flush-to-zero and
// denormals-are-zero are left as they are.
void set_sse_control_modes() noexcept;

// x87 control word: 24-bit precision, rounding to nearest, every exception
// masked. The x87 unit keeps denormals whatever its settings; flushing them
// is the SSE modes' business. The program's float arithmetic runs on SSE, so
// this matters only to x87 code (long double).
void set_x87_float_modes() noexcept;

// Replaces the processor's CPUID answers: the source fills regs with EAX,
// EBX, ECX, EDX for a leaf. Null restores the processor. Tests only; set it
// before any thread queries.
using cpuid_source = void (*)(std::uint32_t leaf, std::uint32_t regs[4]);
void set_cpuid_source(cpuid_source source) noexcept;

}  // namespace ai
