/*
 * Manages the lifetime and size of the network's four class-wide roots. The constructor starts
 * with every root null, create_pipelines supplies empty containers, and the numbered resizes then
 * fill or shorten the lists until destroy_pipelines empties and frees them. The roots are static,
 * so every function here works on the same set whichever object it is called through. File-local
 * templates carry the steps that the three list types share.
 */
#include "net/pipelines_collection.h"

#include <type_traits>

#include "net/classifier_targets.h"
#include "runtime/my_flexi_semaphore.h"

namespace ai {

const char* pipelines_collection::operant_name = insightful_net_structure7___insightful_operant_7;
input_list* pipelines_collection::pipeline1_level2 = nullptr;
output_list* pipelines_collection::pipeline3_level2 = nullptr;
classifier_bucket_table* pipelines_collection::classifier_buckets = nullptr;
pipeline13_list* pipelines_collection::pipeline13_level2 = nullptr;

namespace {

// Takes the root by reference so that the new list lands in the static member. A present list is
// kept with its elements, which makes a repeated create harmless.
template <class List>
void create_list(List*& root) {
    if (root == nullptr) root = new List();
}

template <class List>
void destroy_list(List*& root) noexcept {
    if (root == nullptr) return;
    // Must precede the delete: the list's destructor releases nothing, so its segments and what
    // the elements hold would leak.
    root->clear(true);
    delete root;
    root = nullptr;
}

template <class List>
std::int32_t count_of(const List* root) noexcept {
    return root != nullptr ? root->size() : 0;
}

// A shrink first drops the classifiers that predict into the elements it
// removes: their targets go with those elements.
template <class List>
void locked_numbered_resize(List* root, std::int32_t n) {
    // Held across both the drop and the resize, so no other holder of the lock can run between
    // them.
    myFlexiLock lock;
    if (root == nullptr) return;
    if constexpr (!std::is_same_v<List, output_list>) {
        // Only a real shrink needs the drop. With 10 elements and n = 6 it runs before elements 6
        // to 9 go; with n = 10 or more it is skipped.
        if (root->size() > n) {
            drop_classifiers_targeting(*root, n, pipelines_collection::classifier_buckets,
                                       pipelines_collection::pipeline3_level2);
        }
    }
    numbered_resize(*root, n);
}

}  // namespace

pipelines_collection::pipelines_collection() noexcept {
    operant_name = insightful_net_structure7___insightful_operant_7;
    pipeline1_level2 = nullptr;
    pipeline3_level2 = nullptr;
    classifier_buckets = nullptr;
    pipeline13_level2 = nullptr;
}

void pipelines_collection::create_pipelines() {
    create_list(pipeline1_level2);
    create_list(pipeline3_level2);
    // The check covers allocation and block initialisation together, so an existing table is never
    // initialised over its contents.
    if (classifier_buckets == nullptr) {
        classifier_buckets = new classifier_bucket_table;
        init_classifier_bucket_blocks(*classifier_buckets);
    }
    create_list(pipeline13_level2);
}

void pipelines_collection::destroy_pipelines() {
    destroy_list(pipeline1_level2);
    destroy_list(pipeline3_level2);
    if (classifier_buckets != nullptr) {
        clear_classifier_bucket_table(*classifier_buckets);
        delete classifier_buckets;
        classifier_buckets = nullptr;
    }
    destroy_list(pipeline13_level2);
}

pipeline_roots pipelines_collection::take_roots() noexcept {
    // The pointers are copied out before the roots are nulled. The lists themselves stay where
    // they are, and the caller must put them back or free them.
    const pipeline_roots roots{pipeline1_level2, pipeline3_level2, classifier_buckets, pipeline13_level2};
    pipeline1_level2 = nullptr;
    pipeline3_level2 = nullptr;
    classifier_buckets = nullptr;
    pipeline13_level2 = nullptr;
    return roots;
}

// Copies the pointers without clearing the argument, so the same pipeline_roots must not be put
// back once its lists have been destroyed.
void pipelines_collection::put_roots(const pipeline_roots& roots) noexcept {
    pipeline1_level2 = roots.pipeline1_level2;
    pipeline3_level2 = roots.pipeline3_level2;
    classifier_buckets = roots.classifier_buckets;
    pipeline13_level2 = roots.pipeline13_level2;
}

std::int32_t pipelines_collection::pipeline1_level2_count() noexcept { return count_of(pipeline1_level2); }
std::int32_t pipelines_collection::pipeline3_level2_count() noexcept { return count_of(pipeline3_level2); }
std::int32_t pipelines_collection::pipeline13_level2_count() noexcept { return count_of(pipeline13_level2); }

void pipelines_collection::numbered_resize_pipeline1_level2(std::int32_t n) {
    locked_numbered_resize(pipeline1_level2, n);
}

void pipelines_collection::numbered_resize_pipeline3_level2(std::int32_t n) {
    locked_numbered_resize(pipeline3_level2, n);
}

// An empty list gains element 0; a list of 3 first loses the classifiers that predict into
// elements 1 and 2, then those elements.
void pipelines_collection::resize_pipeline13_level2_to_one() { locked_numbered_resize(pipeline13_level2, 1); }

}  // namespace ai
