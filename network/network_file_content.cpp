// The content of a network file: the archive around the two passes over the
// four roots (persistence/network_content.h).
#include <exception>
#include <istream>
#include <ostream>

#include <boost/archive/archive_exception.hpp>

#include "network/network.h"
#include "persistence/alloc_policy.h"
#include "persistence/network_content.h"
#include "persistence/session.h"
#include "runtime/my_flexi_semaphore.h"

namespace ai {
namespace {

persistence::network_roots roots() noexcept {
    return {pipelines_collection::pipeline1_level2, pipelines_collection::pipeline3_level2,
            pipelines_collection::classifier_buckets, pipelines_collection::pipeline13_level2};
}

}  // namespace

void operant_kelvar1_with_echolines_ct::save_net_globals(persistence::binary_oarchive& archive, int) {
    persistence::clear_pool_request();
    persistence::save_roots(archive, roots());
}

void operant_kelvar1_with_echolines_ct::load_net_globals(persistence::binary_iarchive& archive, int) {
    persistence::clear_pool_request();
    persistence::load_roots(archive, roots());
}

void operant_kelvar1_with_echolines_ct::save_net_chains(persistence::binary_oarchive& archive, int) {
    persistence::save_chains(archive, roots());
}

// Only a network that passes the checks is handed on.
void operant_kelvar1_with_echolines_ct::load_net_chains(persistence::binary_iarchive& archive, int) {
    persistence::load_chains(archive, roots());
    persistence::check_network(roots());
}

void kelvar_1_net_ct::save_to_stream(std::ostream& out) {
    persistence::save_session session(out);
    save_net_globals(session.archive(), -1);
    save_net_chains(session.archive(), -1);
}

bool kelvar_1_net_ct::load_from_stream(std::istream& in) {
    myFlexiLock lock;
    destroy_pipelines();
    load_failure_ = report_text();
    try {
        persistence::load_session session(in);
        load_net_globals(session.archive(), -1);
        load_net_chains(session.archive(), -1);
        return true;
    } catch (const boost::archive::archive_exception& e) {
        // The library says "input stream error" for a read that came short:
        // a file cut short, as a failed copy or a full disk leaves it.
        const bool cut_short = e.code == boost::archive::archive_exception::input_stream_error;
        load_failure_ = cut_short ? report_text("the file ends early") : outside(e.what());
    } catch (const std::exception& e) {
        load_failure_ = outside(e.what());
    }
    // All or nothing: what the failed load built goes, fresh roots come.
    destroy_pipelines();
    create_pipelines();
    return false;
}

}  // namespace ai
