/*
 * Runs the setup of the SSE and x87 floating-point modes and reads the control registers back to
 * see what it changed. Tests that need a certain processor install fake_cpuid, which answers from
 * g_fake, so g_fake is filled before the setup is called. The denormal test installs nothing and
 * runs on the real processor. The registers outlive a test, so the fixture, and the x87 test by
 * hand, put the old values back.
 */
#include "containers/float_modes.h"

#include <fpu_control.h>
#include <xmmintrin.h>

#include <cfloat>
#include <cstdint>

#include <gtest/gtest.h>

#include "tests/support/float_bits.h"

namespace {

constexpr std::uint32_t k_ftz = ai::mxcsr_flush_to_zero;
constexpr std::uint32_t k_daz = ai::mxcsr_denormals_are_zero;
constexpr std::uint32_t k_sse = 1u << 25;
constexpr std::uint32_t k_sse2 = 1u << 26;
constexpr std::uint32_t k_genu = 0x756E6547;  // "Genu"
constexpr std::uint32_t k_auth = 0x68747541;  // "Auth"

// Processor signature: stepping, model, family, extended family.
constexpr std::uint32_t signature(std::uint32_t family, std::uint32_t model, std::uint32_t stepping,
                                  std::uint32_t extended_family = 0) {
    // The fields are packed as CPUID leaf 1 returns them in EAX: signature(15, 0, 6) is 0xF06, and
    // an extended family of 1 adds 0x100000.
    return extended_family << 20 | family << 8 | model << 4 | stepping;
}

struct fake_processor {
    std::uint32_t vendor_first;
    std::uint32_t signature;
    std::uint32_t features_edx;
};
fake_processor g_fake{};

void fake_cpuid(std::uint32_t leaf, std::uint32_t regs[4]) {
    regs[0] = regs[1] = regs[2] = regs[3] = 0;
    if (leaf == 0) {
        regs[0] = 1;
        // Just this word of the vendor string varies; a k_auth processor still reports the other
        // two Intel words.
        regs[1] = g_fake.vendor_first;
        regs[2] = 0x6C65746E;  // "ntel"
        regs[3] = 0x49656E69;  // "ineI"
    } else if (leaf == 1) {
        regs[0] = g_fake.signature;
        regs[3] = g_fake.features_edx;
    }
}

class FloatModes : public testing::Test {
protected:
    // saved is read when the fixture is constructed, before this clears both bits, so a test
    // starts with the modes off whatever the thread had.
    void SetUp() override { _mm_setcsr(saved & ~(k_ftz | k_daz)); }
    void TearDown() override {
        ai::set_cpuid_source(nullptr);
        _mm_setcsr(saved);
    }

    const std::uint32_t saved = _mm_getcsr();
};

TEST_F(FloatModes, ProcessorRulesDecideTheModes) {
    struct Case {
        const char* name;
        fake_processor processor;
        bool result;
        std::uint32_t modes;
    };
    const Case cases[] = {
        {"no SSE", {k_genu, signature(6, 8, 1), 0}, false, 0},
        {"SSE without SSE2", {k_genu, signature(6, 8, 1), k_sse}, true, k_ftz},
        {"SSE2", {k_genu, signature(6, 8, 1), k_sse | k_sse2}, true, k_ftz | k_daz},
        {"excluded Intel stepping 6", {k_genu, signature(15, 0, 6), k_sse | k_sse2}, true, k_ftz},
        {"excluded Intel stepping 0", {k_genu, signature(15, 0, 0), k_sse | k_sse2}, true, k_ftz},
        {"Intel stepping 7", {k_genu, signature(15, 0, 7), k_sse | k_sse2}, true, k_ftz | k_daz},
        {"Intel model 1", {k_genu, signature(15, 1, 2), k_sse | k_sse2}, true, k_ftz | k_daz},
        {"Intel extended family", {k_genu, signature(15, 0, 2, 1), k_sse | k_sse2}, true, k_ftz | k_daz},
        {"other vendor, same signature", {k_auth, signature(15, 0, 2), k_sse | k_sse2}, true, k_ftz | k_daz},
    };
    ai::set_cpuid_source(fake_cpuid);
    for (const Case& c : cases) {
        g_fake = c.processor;
        // Setup adds bits and takes none out, so the modes of the previous case have to be cleared
        // here or they would count for this one.
        const std::uint32_t before = _mm_getcsr() & ~(k_ftz | k_daz);
        _mm_setcsr(before);
        EXPECT_EQ(ai::setup_sse_float_modes(), c.result) << c.name;
        EXPECT_EQ(_mm_getcsr(), before | c.modes) << c.name;
        EXPECT_EQ(ai::cpu_has_sse(), (c.processor.features_edx & k_sse) != 0) << c.name;
    }
}

TEST_F(FloatModes, SetupOnlySetsBitsAndQueryReportsRegisters) {
    ai::set_cpuid_source(fake_cpuid);
    g_fake = {k_genu, signature(15, 0, 3), k_sse | k_sse2};
    // DAZ goes in before the call, on a processor of the excluded family and model; setup must not
    // take it out.
    _mm_setcsr(_mm_getcsr() | k_daz);
    EXPECT_TRUE(ai::setup_sse_float_modes());
    EXPECT_EQ(_mm_getcsr() & (k_ftz | k_daz), k_ftz | k_daz);

    std::uint32_t eax = 9, ebx = 9, ecx = 9, edx = 9;
    EXPECT_TRUE(ai::cpuid_query(0, &eax, &ebx, &ecx, &edx));
    EXPECT_EQ(ebx, k_genu);
    EXPECT_EQ(edx, 0x49656E69u);
    EXPECT_EQ(ecx, 0x6C65746Eu);
}

TEST_F(FloatModes, OnThisProcessorDenormalsBecomeZero) {
    ASSERT_TRUE(ai::cpu_has_sse());
    volatile float smallest = FLT_MIN;
    volatile float half = 0.5f;
    // FLT_MIN * 0.5 is 2^-127, a denormal, and survives while flush-to-zero is off, so this check
    // has to precede the setup.
    EXPECT_NE(smallest * half, 0.0f);
    EXPECT_TRUE(ai::setup_sse_float_modes());
    EXPECT_EQ(smallest * half, 0.0f);
    volatile float denormal = container_tests::from_bits(1);
    volatile float one = 1.0f;
    EXPECT_EQ(denormal * one, 0.0f);  // denormals are zero as inputs too
}

TEST(X87Modes, SinglePrecisionNearestAllMasked) {
    fpu_control_t saved;
    _FPU_GETCW(saved);
    ai::set_x87_float_modes();
    fpu_control_t word;
    _FPU_GETCW(word);
    volatile long double one = 1.0L;
    volatile long double three = 3.0L;
    // The division must run before the old word returns, because its rounding to 24 bits is what
    // shows single precision. The checks wait until after, so that the test library runs in the
    // normal mode.
    const long double third = one / three;
    _FPU_SETCW(saved);

    EXPECT_EQ(word & 0x300, _FPU_SINGLE);
    EXPECT_EQ(word & 0xC00, _FPU_RC_NEAREST);
    EXPECT_EQ(word & 0x3F, 0x3F);
    EXPECT_EQ(third, static_cast<long double>(1.0f / 3.0f));
}

}  // namespace
