/*
 * Runs the bytes through one network that lives as long as the process, so each input starts on
 * whatever the last one left there. A failed load goes to checks on its reason, the class-wide
 * roots and the bucket table. A successful one is saved, loaded back and saved again. A check that
 * does not hold throws broken_promise, so a normal return means those of the path taken held.
 */
#include "fuzz/network_file_check.h"

#include <exception>
#include <optional>
#include <sstream>
#include <string>

#include "fuzz/broken_promise.h"
#include "network/network.h"

namespace fuzz {
namespace {

using pc = ai::pipelines_collection;

// Made on the first call and never deleted, so its destructor does not run at process exit.
ai::operant_kelvar1_with_echolines_ct& network() {
    static ai::operant_kelvar1_with_echolines_ct* const net = new ai::operant_kelvar1_with_echolines_ct;
    return *net;
}

std::string saved_network(ai::operant_kelvar1_with_echolines_ct& net, const char* which) {
    std::ostringstream out(std::ios::binary);
    try {
        net.save_to_stream(out);
    } catch (const std::exception& e) {
        throw broken_promise(std::string(which) + " network cannot be saved: " + e.what());
    }
    return std::move(out).str();
}

template <class List>
void expect_fresh(const List* list, const char* name) {
    if (list == nullptr) throw broken_promise(std::string("after a failed load the ") + name + " root is absent");
    if (list->segment_count != 0 || list->first != nullptr || list->last != nullptr)
        throw broken_promise(std::string("after a failed load the ") + name + " list is not empty");
}

void expect_fresh_roots() {
    expect_fresh(pc::pipeline1_level2, "input");
    expect_fresh(pc::pipeline3_level2, "output");
    expect_fresh(pc::pipeline13_level2, "pipeline-13");
    if (pc::classifier_buckets == nullptr) throw broken_promise("after a failed load the bucket table is absent");
    pc::for_each_classifier_bucket([](ai::classifier_bucket& bucket) {
        if (bucket.operants.first != nullptr || bucket.inputs.first != nullptr ||
            bucket.operants.segment_count != 0 || bucket.inputs.segment_count != 0)
            throw broken_promise("after a failed load a bucket holds classifiers");
    });
}

}  // namespace

std::optional<std::string> check_network_file(const std::uint8_t* data, std::size_t size) {
    ai::operant_kelvar1_with_echolines_ct& net = network();
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size), std::ios::binary);
    if (!net.load_from_stream(in)) {
        if (net.load_failure().text().empty()) throw broken_promise("a failed load gives no reason");
        // Contents from an earlier input count too: the roots pass only if the failed load left
        // none of them behind.
        expect_fresh_roots();
        return std::nullopt;
    }
    const std::string saved = saved_network(net, "a loaded");
    // The reload goes into the network that still holds the first load, so it must replace those
    // contents, not add to them.
    std::istringstream again(saved, std::ios::binary);
    if (!net.load_from_stream(again))
        throw broken_promise("the save of a loaded network does not load: " + std::string(net.load_failure().text()));
    // The two saves are compared with each other; the input bytes are not compared with either.
    if (saved_network(net, "a reloaded") != saved) throw broken_promise("save, load and save again give other bytes");
    return saved;
}

}  // namespace fuzz
