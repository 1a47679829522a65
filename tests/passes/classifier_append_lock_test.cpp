// The append of a learnt classifier takes the network lock: it waits while
// another thread holds it, and nests in the calling thread's own hold. These
// are the passes' tests that the ThreadSanitizer build runs.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "net/cells.h"
#include "passes/classifier_list_learning.h"
#include "runtime/my_flexi_semaphore.h"
#include "tests/passes/bucket_cells.h"
#include "tests/support/blocked_waits.h"

namespace {

using namespace pass_tests;

using inputs_list = ai::operant_assoc_cell_a<pipelines::CS<12, 2>>;  // 32 nodes, targets in the inputs

TEST(ClassifierListLearning, AnAppendWaitsWhileAnotherThreadHoldsTheNetworkLock) {
    test_network net(3, 2);
    inputs_list list;
    std::atomic<bool> appended{false};
    myFlexiSemaphore_instance.lock();
    std::thread appender([&] {
        ai::append_output_classifier_locked(list, input_delay(0, 0));
        appended = true;
    });
    EXPECT_TRUE(test_support::blocked_on(myFlexiSemaphore_instance.getHandle()));
    EXPECT_FALSE(appended.load());
    myFlexiSemaphore_instance.unlock();
    appender.join();
    EXPECT_TRUE(appended.load());
    EXPECT_EQ(list.size(), 1);
    EXPECT_EQ(myFlexiSemaphore_instance.depth(), 0);
    list.clear();
}

TEST(ClassifierListLearning, AThreadThatHoldsTheNetworkLockAppendsWithoutWaiting) {
    test_network net(3, 2);
    inputs_list list;
    myFlexiSemaphore_instance.lock();
    ai::append_output_classifier_locked(list, input_delay(0, 0));
    EXPECT_EQ(myFlexiSemaphore_instance.depth(), 1);
    myFlexiSemaphore_instance.unlock();
    EXPECT_EQ(list.size(), 1);
    list.clear();
}

}  // namespace
