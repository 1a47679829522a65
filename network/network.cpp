/*
 * Builds and tears down the network, names its file and runs the set-up operations on it. The base
 * constructor sets the floating-point modes, seeds the generator and creates the pipelines before
 * a derived constructor's body runs. The parameter setter and the input and output resizes take
 * the network lock, make their change and end with apply_echoline_params, which does nothing in
 * either class. The clears share file-local helpers that take no lock themselves, so their caller
 * must hold it.
 */
#include "network/network.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "containers/float_modes.h"
#include "containers/random15.h"
#include "runtime/my_flexi_semaphore.h"

namespace ai {
namespace {

// "<p0>_<p1>_4<operant name>.dat", integers as a stream writes an int.
std::string parameter_file_name(const std::int32_t (&params)[2]) {
    // No separator follows the 4, so the operant name has to bring its own: 30 and 6 give "30_6_4"
    // with the name directly after it.
    return std::to_string(params[0]) + "_" + std::to_string(params[1]) + "_4" +
           pipelines_collection::operant_name + ".dat";
}

// P fixes both the block type and its delay element type, so one body serves the input and the
// pipeline-13 blocks.
template <int P>
void clear_delay_block(operants_delay_echoline_class<pipelines::CS<P, 6>>& block) noexcept {
    reset_ring(block.ring);
    for_each_element(block.delay_lines, [](delay_element<P>& d) { clear_delay_values(d); });
}

void clear_input_echolines() noexcept {
    pipelines_collection::for_each_input_element([](input_element& e) {
        clear_delay_block(e.delay_block);
        clear_echoline_values(e.input_cell.classifier.echolines);
    });
}

// The clock, unless the program's own tests fix the seed through
// KELVAROM_TEST_SEED (a decimal number that fits 32 bits; anything else is
// ignored). A user never sets it.
std::uint32_t construction_seed() {
    if (const char* text = std::getenv("KELVAROM_TEST_SEED")) {
        const char* const end = text + std::strlen(text);
        std::uint32_t seed = 0;
        const auto [stop, error] = std::from_chars(text, end, seed);
        // The whole text must be consumed: "12" is taken, while "12a", "-1", an empty text and
        // 4294967296, which overflows, fall through to the clock.
        if (end != text && stop == end && error == std::errc()) return seed;
    }
    return static_cast<std::uint32_t>(std::time(nullptr));
}

}  // namespace

kelvar_1_net_ct::kelvar_1_net_ct() {
    fpu_setup();
    random15_seed(construction_seed());
    pipelines_collection::create_pipelines();
}

kelvar_1_net_ct::~kelvar_1_net_ct() { destroy_pipelines(); }

void kelvar_1_net_ct::fpu_setup() {
    setup_sse_float_modes();
    set_sse_control_modes();
    set_x87_float_modes();
}

std::string kelvar_1_net_ct::net_file_name() const { return std::string("net_4") + operant_name + ".dat"; }

std::string kelvar_1_with_echolines_ct::net_file_name() const {
    return "net_c_" + parameter_file_name(echoline_params);
}

// No cell of this network reads the parameters: there is nothing to hand on.
void kelvar_1_with_echolines_ct::apply_echoline_params() {}

void kelvar_1_with_echolines_ct::clear_echolines() {
    myFlexiLock lock;
    clear_input_echolines();
}

void kelvar_1_with_echolines_ct::set_echoline_param(std::int32_t value, std::int32_t index) {
    myFlexiLock lock;
    if (index != 0 && index != 1) return;
    // The parameters are part of net_file_name(), so after this a save or load given a null name
    // uses a different file.
    echoline_params[index] = value;
    apply_echoline_params();
}

void kelvar_1_with_echolines_ct::resize_pipeline1_level2(std::int32_t n) {
    myFlexiLock lock;
    numbered_resize_pipeline1_level2(n);
    // Called after the resize and under the same lock, so an implementation that did hand the
    // parameters on would also reach the newly added cells.
    apply_echoline_params();
}

void kelvar_1_with_echolines_ct::resize_pipeline3_level2(std::int32_t n) {
    myFlexiLock lock;
    numbered_resize_pipeline3_level2(n);
    apply_echoline_params();
}

void kelvar_1_with_echolines_ct::resize_pipeline13_level2_locked() {
    myFlexiLock lock;
    resize_pipeline13_level2_to_one();
}

bool kelvar_1_with_echolines_ct::load_from_file_and_clear(const char* name, bool clear) {
    const bool loaded = load_from_file(name);
    // The clear runs even when the load failed. It is a virtual call, so the operant network
    // clears its outputs and pipeline-13 elements too. Both calls take the network lock
    // themselves, so none is taken here.
    if (clear) clear_echolines();
    return loaded;
}

operant_kelvar1_with_echolines_ct::operant_kelvar1_with_echolines_ct() {
    echoline_params[0] = 0;
    echoline_params[1] = 0;
    create_pipelines();
}

operant_kelvar1_with_echolines_ct::~operant_kelvar1_with_echolines_ct() { destroy_pipelines(); }

std::string operant_kelvar1_with_echolines_ct::net_file_name() const { return file_name_for(echoline_params); }

std::string operant_kelvar1_with_echolines_ct::file_name_for(const std::int32_t (&params)[2]) {
    return "net_o_" + parameter_file_name(params);
}

void operant_kelvar1_with_echolines_ct::apply_echoline_params() {}

void operant_kelvar1_with_echolines_ct::clear_echolines() {
    myFlexiLock lock;
    // Uses the shared helper instead of the base class's method, which would take the lock a
    // second time.
    clear_input_echolines();
    for_each_output_element([](output_element& e) { clear_echoline_values(e.classifier.echolines); });
    for_each_pipeline13_element([](pipeline13_element& e) { clear_delay_block(e.delay_block); });
}

}  // namespace ai
