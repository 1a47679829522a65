#include "persistence/session.h"

#include "persistence/alloc_policy.h"
#include "runtime/thread_alloc_policy.h"

namespace persistence {

namespace {

// A pool request left pending by someone else must not make the archive a
// pool chunk: the archive is released after the session has cleared
// pool_free_min_zero_bits, and a chunk released then would go to the heap.
template <class Archive, class Stream>
std::unique_ptr<Archive> make_archive(Stream& stream) {
    clear_pool_request();
    return std::make_unique<Archive>(stream);
}

}  // namespace

load_session::load_session(std::istream& in)
    : archive_(make_archive<binary_iarchive>(in)),
      saved_alignment_(t_alloc_policy.alignment),
      saved_keep_alignment_(t_alloc_policy.keep_alignment) {
    t_alloc_policy.alignment = 16;
    t_alloc_policy.keep_alignment = 1;
}

load_session::~load_session() {
    archive_.reset();
    t_alloc_policy.alignment = saved_alignment_;
    t_alloc_policy.keep_alignment = saved_keep_alignment_;
    t_alloc_policy.pool_request = 0;
    t_alloc_policy.keep_pool_request = 0;
    t_alloc_policy.pool_free_min_zero_bits = 0;
    t_alloc_policy.level = 0;
}

save_session::save_session(std::ostream& out) : archive_(make_archive<binary_oarchive>(out)) {}

save_session::~save_session() {
    archive_.reset();
    t_alloc_policy.pool_request = 0;
    t_alloc_policy.pool_free_min_zero_bits = 0;
}

}  // namespace persistence
