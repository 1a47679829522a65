// The stacks of the server's threads, sized here together: the sanitizers'
// frames are several times larger, so their builds give each more. Callers
// need nothing set up.
#pragma once

#include <cstdint>

#include "platform/sanitizers.h"

#if defined(KV_SANITIZE) || KV_ADDRESS_SANITIZER || KV_THREAD_SANITIZER
inline constexpr bool k_sanitized_stacks = true;
#else
inline constexpr bool k_sanitized_stacks = false;
#endif

// Each client thread's. A step, a save or a load nests a bounded depth of
// calls whatever the network's size.
inline constexpr std::uint32_t client_thread_stack_size = k_sanitized_stacks ? 8u << 20 : 1u << 20;

// A lookup's worker's: the resolver's frames are small, and a worker left
// behind keeps its stack until the resolver lets go.
inline constexpr std::uint32_t lookup_thread_stack_size = k_sanitized_stacks ? 2u << 20 : 256u << 10;

// The thread that opens the console: reading the terminal's description
// takes a buffer of 32 KiB on the stack, and an attempt left behind keeps
// its stack until the read ends.
inline constexpr std::uint32_t console_open_thread_stack_size = k_sanitized_stacks ? 2u << 20 : 256u << 10;

// The terminal relay's (platform/terminal_relay.h): a loop of polls, reads
// and writes with 16 KiB buffers.
inline constexpr std::uint32_t terminal_relay_thread_stack_size = k_sanitized_stacks ? 2u << 20 : 128u << 10;
