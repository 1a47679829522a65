// The program's operator new and delete are the ones every part of a test
// program uses: its own code, templates of the C++ library instantiated in
// it, the C++ library's compiled code, and static initialisation.
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/mm_allocate.h"
#include "tests/support/heap_watch.h"
#include "tests/support/pool_test_support.h"

namespace {

using pool_test::pool_bypassed;
using pool_test::pool_owns;

// Keeps the compiler from leaving out an allocation whose block is unused,
// and makes it read again what the allocator wrote: clang takes the operator
// new of a new-expression for one that touches no memory of the program's.
void keep(const void* p) { asm volatile("" : : "r"(p) : "memory"); }

struct alignas(64) wide {
    char bytes[64];
};

// A new and a delete form, paired so that every form of each is used.
struct form_pair {
    const char* what;
    void* (*allocate)();
    void (*release)(void*);
};

const form_pair forms[] = {
    {"new T / sized delete", [] { return static_cast<void*>(new int(1)); }, [](void* p) { delete static_cast<int*>(p); }},
    {"new T[] / delete[]", [] { return static_cast<void*>(new int[4]); },
     [](void* p) { delete[] static_cast<int*>(p); }},
    {"nothrow new T / delete", [] { return static_cast<void*>(new (std::nothrow) int(1)); },
     [](void* p) { ::operator delete(p); }},
    {"nothrow new T[] / sized delete[]", [] { return static_cast<void*>(new (std::nothrow) int[4]); },
     [](void* p) { ::operator delete[](p, 4 * sizeof(int)); }},
    {"aligned new T / aligned sized delete", [] { return static_cast<void*>(new wide); },
     [](void* p) { delete static_cast<wide*>(p); }},
    {"aligned new T[] / aligned sized delete[]", [] { return static_cast<void*>(new wide[2]); },
     [](void* p) { delete[] static_cast<wide*>(p); }},
    {"aligned nothrow new / aligned delete", [] { return static_cast<void*>(new (std::nothrow) wide); },
     [](void* p) { ::operator delete(p, std::align_val_t{64}); }},
    {"aligned nothrow new[] / aligned delete[]", [] { return static_cast<void*>(new (std::nothrow) wide[2]); },
     [](void* p) { ::operator delete[](p, std::align_val_t{64}); }},
    {"operator new / nothrow delete", [] { return ::operator new(100); },
     [](void* p) { ::operator delete(p, std::nothrow); }},
    {"operator new[] / nothrow delete[]", [] { return ::operator new[](100); },
     [](void* p) { ::operator delete[](p, std::nothrow); }},
    {"aligned operator new / aligned nothrow delete", [] { return ::operator new(100, std::align_val_t{128}); },
     [](void* p) { ::operator delete(p, std::align_val_t{128}, std::nothrow); }},
    {"aligned operator new[] / aligned nothrow delete[]", [] { return ::operator new[](100, std::align_val_t{128}); },
     [](void* p) { ::operator delete[](p, std::align_val_t{128}, std::nothrow); }},
};

TEST(OperatorNew, EveryFormServesAPoolRequestAndEveryDeleteGivesTheChunkBack) {
    memory_manager_init();
    pool_test::policy_reset_guard reset;
    // A chunk that comes back is the next one handed out: if every form
    // takes a chunk and every delete returns it, all get the same one. The
    // sanitizer build serves pool requests from the heap instead, where it
    // checks that every delete form releases its block.
    const void* first = pool_test::chunk(pool_test::pool().current, 255);
    for (const form_pair& form : forms) {
        SCOPED_TRACE(form.what);
        t_alloc_policy.pool_request = 12;
        void* p = form.allocate();
        const std::uint8_t request_after = t_alloc_policy.pool_request;
        t_alloc_policy.pool_request = 0;
        EXPECT_EQ(request_after, 0);
        if (pool_bypassed) {
            EXPECT_FALSE(pool_owns(p));
        } else {
            EXPECT_EQ(p, first);
        }
        t_alloc_policy.pool_free_min_zero_bits = 12;
        form.release(p);
        t_alloc_policy.pool_free_min_zero_bits = 0;
    }
    EXPECT_EQ(pool_test::free_chunks(), 64u * 256);
}

TEST(OperatorNew, TheCxxLibrarysCompiledCodeAllocatesFromThePool) {
    if (pool_bypassed) GTEST_SKIP() << "the sanitizer build serves pool requests from the heap";
    memory_manager_init();
    pool_test::policy_reset_guard reset;
    const char* first = static_cast<const char*>(pool_test::chunk(pool_test::pool().current, 255));
    const std::size_t free_before = pool_test::free_chunks();
    {
        // std::runtime_error keeps its text in a block that the library's
        // compiled code allocates and frees.
        t_alloc_policy.pool_request = 12;
        std::runtime_error error("held in a pool chunk");
        t_alloc_policy.pool_request = 0;
        EXPECT_GE(error.what(), first);
        EXPECT_LT(error.what(), first + 4096);
        EXPECT_EQ(pool_test::free_chunks(), free_before - 1);
        t_alloc_policy.pool_free_min_zero_bits = 12;
    }
    t_alloc_policy.pool_free_min_zero_bits = 0;
    EXPECT_EQ(pool_test::free_chunks(), free_before);
}

TEST(OperatorNew, EveryAllocationSpendsTheOneShotAlignment) {
    // Holds in every build: the policy is read and spent by mm_allocate only.
    struct case_row {
        const char* what;
        void (*allocate_and_free)();
    };
    const case_row rows[] = {
        {"new-expression",
         [] {
             char* p = new char('x');
             keep(p);
             delete p;
         }},
        {"library template",
         [] {
             std::vector<char> v(1000);
             keep(v.data());
         }},
        {"library compiled code",
         [] {
             std::runtime_error error("x");
             keep(error.what());
         }},
    };
    for (const case_row& row : rows) {
        t_alloc_policy.alignment = 16;
        row.allocate_and_free();
        const std::uint32_t alignment_after = t_alloc_policy.alignment;
        pool_test::reset_policy();
        EXPECT_EQ(alignment_after, 4u) << row.what;
    }
}

// Constructed during static initialisation, before main and before any pool.
struct allocates_before_main {
    allocates_before_main() {
        t_alloc_policy.alignment = 16;
        p = new std::string(100, 'x');
        keep(p);
        alignment_after = t_alloc_policy.alignment;
        t_alloc_policy.alignment = 4;
        // Before memory_manager_init a pool request is served by the heap.
        t_alloc_policy.pool_request = 12;
        q = new char[200];
        keep(q);
        pool_request_after = t_alloc_policy.pool_request;
        t_alloc_policy.pool_request = 0;
    }
    std::string* p = nullptr;
    char* q = nullptr;
    std::uint32_t alignment_after = 0;
    std::uint8_t pool_request_after = 99;
};
allocates_before_main g_before_main;

TEST(OperatorNew, ServesFromStaticInitialisationOn) {
    EXPECT_EQ(g_before_main.alignment_after, 4u);
    EXPECT_EQ(*g_before_main.p, std::string(100, 'x'));
    EXPECT_NE(g_before_main.q, nullptr);
    EXPECT_EQ(g_before_main.pool_request_after, 0);
    delete g_before_main.p;
    delete[] g_before_main.q;
}

// A heap that refuses everything.
struct refuse_all {
    static bool requested(std::size_t, std::size_t) { return false; }
};

TEST(OperatorNew, ExhaustionThrowsBadAllocAndTheNothrowFormsReturnNull) {
    struct case_row {
        const char* what;
        void* (*allocate)();
        bool nothrow;
    };
    const case_row rows[] = {
        {"new T[]", [] { return static_cast<void*>(new char[5000]); }, false},
        {"aligned new T", [] { return ::operator new(5000, std::align_val_t{64}); }, false},
        {"nothrow new T[]", [] { return static_cast<void*>(new (std::nothrow) char[5000]); }, true},
        {"nothrow new T", [] { return ::operator new(5000, std::nothrow); }, true},
        {"aligned nothrow new T[]", [] { return ::operator new[](5000, std::align_val_t{64}, std::nothrow); }, true},
    };
    for (const case_row& row : rows) {
        bool threw = false;
        void* p = &threw;
        try {
            const test_support::heap_watch<refuse_all> heap;
            p = row.allocate();
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        EXPECT_EQ(threw, !row.nothrow) << row.what;
        if (row.nothrow) {
            EXPECT_EQ(p, nullptr) << row.what;
        }
    }
}

TEST(OperatorNew, ARequestNoHeapCanServeThrowsBadAlloc) {
    if (pool_bypassed) GTEST_SKIP() << "the sanitizer aborts on impossible sizes instead of returning null";
    const std::size_t impossible = std::size_t{1} << 60;
    EXPECT_THROW(::operator delete(::operator new(impossible)), std::bad_alloc);
    EXPECT_EQ(::operator new(impossible, std::nothrow), nullptr);
}

}  // namespace
