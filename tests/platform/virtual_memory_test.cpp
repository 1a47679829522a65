/*
 * Checks the two-step life of a memory range: reserving yields an address, committing makes its
 * pages usable, and releasing ends the reservation. Each test makes its own reservations, so none
 * depends on another having run.
 */
#include "platform/virtual_memory.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "platform/errors.h"

namespace {

constexpr std::size_t megabyte = 1048576;

TEST(VirtualMemory, CommittedRangeIsZeroFilledWritableAndOnAPageBoundary) {
    void* base = platform::reserve_memory(megabyte);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(base) % 4096, 0u);
    ASSERT_TRUE(platform::commit_memory(base, megabyte));
    auto* bytes = static_cast<unsigned char*>(base);
    EXPECT_EQ(bytes[0], 0);
    // Offset 1048575 is the last byte, so the commit must reach the very end of the range.
    EXPECT_EQ(bytes[megabyte - 1], 0);
    std::memset(bytes, 0xA5, megabyte);
    EXPECT_EQ(bytes[megabyte / 2], 0xA5);
}

TEST(VirtualMemoryDeathTest, ReservedMemoryIsUnusableUntilCommitted) {
    void* base = platform::reserve_memory(megabyte);
    ASSERT_NE(base, nullptr);
    // The write runs in a child process, so the fault leaves this process alive to commit the same
    // base next.
    EXPECT_DEATH(static_cast<volatile unsigned char*>(base)[100] = 1, "");
    // Committing part of a reservation leaves the rest unusable.
    ASSERT_TRUE(platform::commit_memory(base, 4096));
    static_cast<volatile unsigned char*>(base)[100] = 1;
    // The commit covered offsets 0 to 4095, so 4096 is the first byte beyond it.
    EXPECT_DEATH(static_cast<volatile unsigned char*>(base)[4096] = 1, "");
}

TEST(VirtualMemory, RefusalsLeaveTheirCode) {
    platform::set_last_error(0);
    EXPECT_EQ(platform::reserve_memory(0), nullptr);
    EXPECT_EQ(platform::last_error(), platform::err::invalid_parameter);

    platform::set_last_error(0);
    EXPECT_EQ(platform::reserve_memory(std::size_t{1} << 62), nullptr);
    EXPECT_EQ(platform::last_error(), platform::err::not_enough_memory);

    // A range given back is no longer reserved: committing it fails.
    void* base = platform::reserve_memory(megabyte);
    ASSERT_NE(base, nullptr);
    platform::release_memory(base, megabyte);
    // The refusal above left this same code, so without the reset a stale value could satisfy the
    // last check.
    platform::set_last_error(0);
    EXPECT_FALSE(platform::commit_memory(base, megabyte));
    EXPECT_EQ(platform::last_error(), platform::err::not_enough_memory);
}

}  // namespace
