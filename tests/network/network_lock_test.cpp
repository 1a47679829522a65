// The network lock between threads: set-up operations and read-outs on one
// thread wait while another holds the lock, and a thread's own hold nests.
// These are the network's tests that the ThreadSanitizer build runs.
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "network/network.h"
#include "runtime/my_flexi_semaphore.h"
#include "tests/network/network_test_support.h"
#include "tests/support/blocked_waits.h"
#include "tests/support/float_bits.h"

namespace {

using namespace net_tests;
using container_tests::same_pair;
using pc = ai::pipelines_collection;

// Gives the network its inputs, its outputs and the one pipeline 13 element, then hands back the
// same object. The elements live in the static pipelines_collection, so the tests reach them
// through `pc` and not through `net`.
network& sized(network& net, std::int32_t inputs, std::int32_t outputs) {
    net.resize_pipeline1_level2(inputs);
    net.resize_pipeline3_level2(outputs);
    net.resize_pipeline13_level2_locked();
    return net;
}

TEST(NetworkLock, SetUpOperationsWaitWhileAnotherThreadHoldsTheLock) {
    struct row {
        const char* name;
        std::function<void(network&)> operation;
        std::function<bool()> done;  // the operation's effect is visible
    };
    // A row with a null `done` checks only that the operation waits and then finishes. The three
    // resizes also check a count that differs from the one in a new network.
    const row rows[] = {
        {"resize inputs", [](network& net) { net.resize_pipeline1_level2(3); },
         [] { return pc::pipeline1_level2_count() == 3; }},
        {"resize outputs", [](network& net) { net.resize_pipeline3_level2(2); },
         [] { return pc::pipeline3_level2_count() == 2; }},
        {"resize pipeline 13", [](network& net) { net.resize_pipeline13_level2_locked(); },
         [] { return pc::pipeline13_level2_count() == 1; }},
        {"set an echo-line parameter", [](network& net) { net.set_echoline_param(30, 0); }, nullptr},
        {"clear the echo lines", [](network& net) { net.clear_echolines(); }, nullptr},
        {"load", [](network& net) { net.load_from_file("no such file"); }, nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row starts from a new network, because `done` must be false until this row's
        // operation has run.
        network net;
        std::atomic<bool> finished{false};
        // Declared outside the block that holds the lock, since the join has to come after the
        // release. Joining inside the block would deadlock: the thread waits for the lock and this
        // thread would wait for the thread.
        std::thread other;
        {
            myFlexiLock held;
            other = std::thread([&] {
                r.operation(net);
                finished = true;
            });
            // This check has to come first. Once the thread is known to wait on the semaphore, an
            // unset `finished` means that it is held back and not merely that it has not started
            // yet.
            EXPECT_TRUE(test_support::blocked_on(myFlexiSemaphore_instance.getHandle()));
            EXPECT_FALSE(finished) << "ran while the lock was held";
            if (r.done) {
                EXPECT_FALSE(r.done());
            }
        }
        other.join();
        EXPECT_TRUE(finished);
        if (r.done) {
            EXPECT_TRUE(r.done());
        }
        EXPECT_TRUE(network_lock_free());
    }
}

TEST(NetworkLock, NestsInsideTheCallersHoldOnTheSameThread) {
    network net;
    {
        myFlexiLock held;
        net.resize_pipeline1_level2(3);
        net.set_echoline_param(6, 1);
        net.clear_echolines();
        // Each call has returned and given up its own hold, so the depth is back at the one hold
        // of this block. A deeper count would mean that a call kept the lock, and 0 that it
        // released the caller's hold.
        EXPECT_EQ(myFlexiSemaphore_instance.depth(), 1);
        EXPECT_FALSE(network_lock_free());
    }
    EXPECT_EQ(myFlexiSemaphore_instance.depth(), 0);
    EXPECT_TRUE(network_lock_free());
    EXPECT_EQ(pc::pipeline1_level2_count(), 3);
}

TEST(NetworkReadouts, AReadoutOnAnotherThreadWaitsForTheStepHoldingTheLock) {
    struct row {
        const char* name;
        std::function<void(network&)> read;
        std::function<bool()> saw_the_step;  // the change made while the lock was held
    };
    // The destinations outlive the loop and are captured by reference. Each belongs to one row
    // only, so it is still empty when its read-out runs.
    ai::CHART_DATA_STRUCT_A view;
    ai::value_list values;
    std::vector<ai::operant_view_record> operant_records;
    std::vector<ai::input_view_record> input_records;
    std::vector<ai::winner_lanes> output_histories;
    std::vector<ai::winner_lanes> input_histories;
    ai::calibration_trace trace;
    // Each `saw_the_step` holds only for the state after the step. With 3 inputs and 2 outputs the
    // third chart would have cell_list 0, and the step's third output turns it into 1.
    const row rows[] = {
        {"display records", [&](network& net) { net.collect_display_records(view); },
         [&] { return view.charts.size() == 3 && view.charts[2].cell_list == 1; }},
        {"operant values", [&](network& net) { net.copy_operant_values_to_list(values, -1); },
         [&] { return values.size() == 3; }},
        {"operant discrepancies", [&](network& net) { net.collect_operant_discrepancies(operant_records); },
         [&] { return operant_records.size() == 3; }},
        {"input values", [&](network& net) { net.collect_pipeline1_values(input_records, 3); },
         [&] {
             return input_records.size() == 3 && same_pair(input_records[0].value, {1.0f, 1.0f});
         }},
        {"output histories", [&](network& net) { net.collect_pipeline3_histories(output_histories); },
         [&] { return output_histories.size() == 3; }},
        {"input histories", [&](network& net) { net.collect_pipeline1_histories(input_histories); },
         [&] { return input_histories.size() == 3 && input_histories[0][0] == 7; }},
        {"pipeline-13 discrepancies", [&](network& net) { net.collect_pipeline13_discrepancies(trace); },
         [&] {
             return trace.cell_records.size() == 1 &&
                    same_pair(trace.cell_records[0].display_pairs.value, {0.5f, 1.0f});
         }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        network net;
        sized(net, 3, 2);
        std::atomic<bool> finished{false};
        std::thread reader;
        {
            myFlexiLock step;
            reader = std::thread([&] {
                r.read(net);
                finished = true;
            });
            EXPECT_TRUE(test_support::blocked_on(myFlexiSemaphore_instance.getHandle()));
            EXPECT_FALSE(finished) << "read while the step held the lock";
            // The changes are made while the reader already waits. A read-out that copied before
            // taking the lock would return the older state, such as 2 operant values instead of 3.
            net.resize_pipeline3_level2(3);
            net.set_input_value(0, 1.0f);
            net.set_pipeline13_value(0.5f);
            // The ring position is set before the cells are encoded again, so that the input
            // history has a newest record to start from; its first entry is then expected to be
            // lane 7.
            pc::input_element_at(0)->input_cell.classifier.echolines.ring.position = 0;
            net.re_encode_cells();
        }
        reader.join();
        EXPECT_TRUE(finished);
        EXPECT_TRUE(r.saw_the_step());
        EXPECT_TRUE(network_lock_free());
    }
    values.clear();
}

}  // namespace
