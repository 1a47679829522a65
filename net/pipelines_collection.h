// ai::pipelines_collection: the base of the network classes, which owns the
// network's cells through four class-wide roots, one set per process:
// pipeline1_level2 (the input elements), pipeline3_level2 (the output
// elements), classifier_buckets (the classifier bucket table) and
// pipeline13_level2 (the pipeline-13 elements). A root is null while absent.
//
// create_pipelines builds every absent root empty; destroy_pipelines empties
// and drops every present one; both in the order pipeline1_level2,
// pipeline3_level2, classifier_buckets, pipeline13_level2. The archive
// operations are the concrete class's.
//
// The lookups by index (input_element_at ...) are bounded: any slot of an
// allocated segment is reachable, also one beyond the element count; any
// other index, or an absent root, gives null. Callers read the empty pair
// for null and drop a write. Counts and walks treat an absent root as empty.
//
// Locking: the numbered resizes take the network lock myFlexiSemaphore_instance
// (recursively). create_pipelines, destroy_pipelines, take_roots, put_roots,
// the counts, lookups and walks take none: they run in the network's
// constructor and destructor, in a load that holds the lock, or in code that
// the caller serialises.
#pragma once

#include <cstdint>

#include "net/bucket_table.h"
#include "net/pipeline_lists.h"

namespace persistence {
class binary_oarchive;
class binary_iarchive;
}  // namespace persistence

namespace ai {

// The operant name of this network; it goes into every network file name.
inline constexpr char insightful_net_structure7___insightful_operant_7[] = "_insightful_operant_7";

// The four roots together, held aside from the network.
struct pipeline_roots {
    input_list* pipeline1_level2 = nullptr;
    output_list* pipeline3_level2 = nullptr;
    classifier_bucket_table* classifier_buckets = nullptr;
    pipeline13_list* pipeline13_level2 = nullptr;
};

class pipelines_collection {
public:
    pipelines_collection(const pipelines_collection&) = delete;
    pipelines_collection& operator=(const pipelines_collection&) = delete;

    virtual void create_pipelines();
    virtual void destroy_pipelines();
    // The content of a network file; called with the version -1.
    virtual void save_net_globals(persistence::binary_oarchive& archive, int version) = 0;
    virtual void load_net_globals(persistence::binary_iarchive& archive, int version) = 0;
    virtual void save_net_chains(persistence::binary_oarchive& archive, int version) = 0;
    virtual void load_net_chains(persistence::binary_iarchive& archive, int version) = 0;

    static const char* operant_name;
    static input_list* pipeline1_level2;
    static output_list* pipeline3_level2;
    static classifier_bucket_table* classifier_buckets;
    static pipeline13_list* pipeline13_level2;

    // Hands the four roots over to the caller, leaving every root absent.
    static pipeline_roots take_roots() noexcept;
    // Makes `roots` the four roots. Every root is absent before (the caller
    // has taken or destroyed them), so nothing is lost.
    static void put_roots(const pipeline_roots& roots) noexcept;

    static std::int32_t pipeline1_level2_count() noexcept;
    static std::int32_t pipeline3_level2_count() noexcept;
    static std::int32_t pipeline13_level2_count() noexcept;

    static input_element* input_element_at(std::int32_t i) noexcept { return element_slot(pipeline1_level2, i); }
    static output_element* output_element_at(std::int32_t i) noexcept { return element_slot(pipeline3_level2, i); }
    static pipeline13_element* pipeline13_element_at(std::int32_t i) noexcept {
        return element_slot(pipeline13_level2, i);
    }

    template <class Fn>
    static void for_each_input_element(Fn&& fn) {
        walk_elements(pipeline1_level2, fn);
    }
    template <class Fn>
    static void for_each_output_element(Fn&& fn) {
        walk_elements(pipeline3_level2, fn);
    }
    template <class Fn>
    static void for_each_pipeline13_element(Fn&& fn) {
        walk_elements(pipeline13_level2, fn);
    }
    // Every bucket, in array order with the last index fastest.
    template <class Fn>
    static void for_each_classifier_bucket(Fn&& fn) {
        if (classifier_buckets != nullptr) walk_buckets(*classifier_buckets, fn);
    }

    // Numbered resizes (numbered_resize) of a present root, under the network
    // lock; an absent root stays absent. Shrinking the inputs or the
    // pipeline-13 elements first drops the classifiers that predict into the
    // elements it removes (classifier_targets.h).
    static void numbered_resize_pipeline1_level2(std::int32_t n);
    static void numbered_resize_pipeline3_level2(std::int32_t n);
    // The same on pipeline13_level2 with n = 1: the first element alone.
    static void resize_pipeline13_level2_to_one();

protected:
    // Every root := null; what they held is not released (one network object
    // exists at a time).
    pipelines_collection() noexcept;
    ~pipelines_collection() = default;
};

}  // namespace ai
