// The network classes: ai::kelvar_1_net_ct (the echo-line walks of a step,
// the file name, the save and load), ai::kelvar_1_with_echolines_ct (the two
// echo-line parameters, the echo-line clear and the set-up operations) and
// ai::operant_kelvar1_with_echolines_ct, the network that is actually built,
// kept in g_net by the controller. The network's cells are the class-wide
// roots of ai::pipelines_collection, so at most one object may exist at a
// time; it is created and destroyed through its own type only.
//
// Constructing the network sets the constructing thread's floating-point
// modes (SSE flush-to-zero and, where the processor has it,
// denormals-are-zero; every exception masked; rounding to nearest; x87 24-bit
// precision), seeds the 15-bit generator with the current time (or with
// KELVAROM_TEST_SEED, which only the program's tests set) and builds the
// four roots empty. Destroying it destroys the roots. Neither locks: the
// controller holds the network lock around both.
//
// The set-up operations (set_echoline_param, clear_echolines, the resizes)
// and load_from_file hold the network lock myFlexiSemaphore_instance for
// their whole run and release it on every path. The save takes no lock; the
// caller serialises it against changes to the lists.
//
// The per-step operations take no lock: the controller's step runs them one
// at a time, holding the network lock around its network phase. Those taking
// an index reach element i through the bounded lookup
// (pipelines_collection.h): any slot of an allocated segment, also beyond the
// element count (the controller commands and reads outputs 2 to 4 of a
// network of two outputs: slots that no walk or reset touches); any other
// index reads the empty pair, whose value is 0.0, and drops a write. The
// pipeline-13 setters work on element 0.
//
// Loads and saves of a file are logged, one line each (the file, then what
// happened), to the log that the network's owner names with set_file_log;
// none is written until one is named.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include <boost/function.hpp>

#include "containers/cell_value.h"
#include "containers/fixed_arrays.h"
#include "containers/energy_records.h"
#include "containers/segmented_list.h"
#include "containers/settings.h"
#include "net/chart_records.h"
#include "net/pipelines_collection.h"
#include "net/view_records.h"
#include "passes/calibration_trace.h"
#include "passes/energy_evaluation_memo.h"
#include "passes/net_step.h"
#include "passes/values_by_count.h"
#include "runtime/report_text.h"

namespace ai {

// A caller's list of floats, and of pairs.
using float_list = linked_list::segmented_linked_list_customsize<type_array::NT_W<float>>;
using value_list = linked_list::segmented_linked_list_customsize<cell_value>;

class kelvar_1_net_ct : public pipelines_collection {
public:
    // The per-step walks that open the learning pass: the first changes
    // nothing; the update loads every echo-line block's operant lines from
    // its output lines and gathers the learning statistics of the
    // classifiers' targets (predictions into level 11, claims, defaults for
    // the targets that no visited list claims).
    virtual void pre_update_walk();
    virtual void update_echoline_cells();
    // "net_4_insightful_operant_7.dat" for this class.
    virtual std::string net_file_name() const;
    // Writes the network file content onto the stream (its archive header
    // included); an archive failure (a write that fails, a network the file
    // cannot hold) reaches the caller as a std::exception.
    virtual void save_to_stream(std::ostream& s);
    // Replaces the four roots by those the stream holds, under the network
    // lock. On false every root is present and empty, and load_failure()
    // says why.
    virtual bool load_from_stream(std::istream& s);

    // The floating-point modes that construction sets, for the calling
    // thread: every thread that runs network arithmetic needs them.
    static void fpu_setup();

    // Writes the network to the named file (null: net_file_name()): the
    // content is made in memory, written to a new temporary file beside it
    // (of a name of its own: nothing that exists is opened, followed or
    // removed), which replaces the file only once it is completely written.
    // A link at the file's name is replaced by the file, its target left as
    // it was. A regular file that is replaced passes its permission bits,
    // and its group where the user may set it, on to the new file; a new
    // file's mode follows the umask. False when it could not be written (the
    // reason is logged): the old file is then left as it was, and no
    // temporary file.
    bool save_to_file(const char* name);
    // Under the network lock: drops the four roots and loads them from the
    // named file (null: net_file_name()). A missing, not regular, empty,
    // unreadable or rejected file gives false and four present, empty roots;
    // a FIFO is not waited on.
    bool load_from_file(const char* name);
    // Under the network lock: loads the named file (null: net_file_name())
    // into new roots, which replace the network's only when the load
    // succeeds. On false the four roots are exactly those from before.
    bool reload_from_file(const char* name);

    // Why the last failed load (of a stream or a file) failed; empty after a
    // successful load of a stream. A stream that ends before the network
    // does gives "the file ends early".
    const report_text& load_failure() const noexcept { return load_failure_; }
    // Whether the last load of a file found nothing at its name (no file, a
    // missing directory): a network that has never been saved, as against a
    // file that is there and does not load. A link to nothing is not
    // missing: the network it named is somewhere the link no longer reaches.
    // A name that is a link, or a chain of them, that cannot be followed has
    // load_failure() name the chain's end: what is missing or failed; or the
    // chain itself when it is longer than the system follows.
    bool load_file_missing() const noexcept { return load_file_missing_; }
    // Why the last save_to_file failed (the content, the write, the disk or
    // the rename, with the system's text); empty after a success.
    const report_text& save_failure() const noexcept { return save_failure_; }
    // Where loads and saves of files are logged (null: nowhere). The log
    // must outlive the network or be replaced first.
    void set_file_log(std::ostream* log) noexcept { file_log_ = log; }

protected:
    kelvar_1_net_ct();
    ~kelvar_1_net_ct();

private:
    void log_file_event(const std::string& file, const report_text& what);
    bool load_roots_from(const std::string& file);

    report_text load_failure_;
    report_text save_failure_;
    bool load_file_missing_ = false;
    std::ostream* file_log_ = nullptr;
};

class kelvar_1_with_echolines_ct : public kelvar_1_net_ct {
public:
    // Hands the echo-line parameters to the cells' echo lines.
    virtual void apply_echoline_params();
    // Under the network lock, clears the echo-line values of the input
    // elements: their delay rings and delay values, and their echo-line
    // blocks' rings and line records. States, predictions and classifiers stay.
    virtual void clear_echolines();

    // "net_c_<p0>_<p1>_4_insightful_operant_7.dat" for this class.
    std::string net_file_name() const override;

    // Under the network lock: echoline_params[index] := value for index 0 or
    // 1 (any other index is ignored), then apply_echoline_params.
    void set_echoline_param(std::int32_t value, std::int32_t index);
    // Under the network lock: the numbered resize of the inputs or the
    // outputs, then apply_echoline_params.
    void resize_pipeline1_level2(std::int32_t n);
    void resize_pipeline3_level2(std::int32_t n);
    // Under the network lock: pipeline13_level2 cut or grown to one element.
    void resize_pipeline13_level2_locked();
    // load_from_file, then clear_echolines when clear is set; the load's result.
    bool load_from_file_and_clear(const char* name, bool clear);

    // They enter the file names only; 0 after construction.
    std::int32_t echoline_params[2] = {0, 0};

protected:
    kelvar_1_with_echolines_ct() = default;
    ~kelvar_1_with_echolines_ct() = default;
};

class operant_kelvar1_with_echolines_ct final : public kelvar_1_with_echolines_ct {
public:
    operant_kelvar1_with_echolines_ct();
    ~operant_kelvar1_with_echolines_ct();

    void save_net_globals(persistence::binary_oarchive& archive, int version) override;
    void load_net_globals(persistence::binary_iarchive& archive, int version) override;
    void save_net_chains(persistence::binary_oarchive& archive, int version) override;
    void load_net_chains(persistence::binary_iarchive& archive, int version) override;
    void pre_update_walk() override;
    void update_echoline_cells() override;
    // "net_o_<p0>_<p1>_4_insightful_operant_7.dat"; with the running
    // parameters 30 and 6: "net_o_30_6_4_insightful_operant_7.dat".
    std::string net_file_name() const override;
    // net_file_name() of a network whose echo-line parameters are `params`.
    static std::string file_name_for(const std::int32_t (&params)[2]);
    void apply_echoline_params() override;
    // As the base class's, and also the output elements' echo-line blocks
    // and the pipeline-13 elements' delay rings and delay values.
    void clear_echolines() override;

    // --- Per-step operations (network_step.cpp) ---
    // Pipeline-13 element i (the step's is element 0): the value, then the
    // difference value_diff(reference, value) again. A float v is {v, 1.0}.
    void set_pipeline13_value(const cell_value& v, std::int32_t i = 0);
    void set_pipeline13_value(float v, std::int32_t i = 0);
    // Element i: a sample of weight > 0.0 is added into the previous
    // reference (value_add); then the reference, then the difference.
    void set_pipeline13_reference(const cell_value& reference, const cell_value& sample, std::int32_t i = 0);
    void set_pipeline13_reference(float reference, float sample, std::int32_t i = 0);
    // The reference with its sample first, then the value.
    void set_pipeline13_reference_and_value(const cell_value& reference, const cell_value& sample,
                                            const cell_value& value, std::int32_t i = 0);

    // Output i: the predicted value when it has weight, else the trial value.
    float get_operant_prediction(std::int32_t i) const;
    cell_value get_operant_prediction_pair(std::int32_t i) const;
    // Output i: value_diff(prediction + trial value, previous value).
    cell_value get_operant_discrepancy(std::int32_t i) const;
    // Output i: the value, the trial value and the operant value := {v, 1.0}.
    void set_operant_value(std::int32_t i, float v);
    void set_operant_pair(std::int32_t i, const cell_value& v);
    // Output i: the previous predicted value; prediction + trial value.
    cell_value get_operant_value_pair(std::int32_t i) const;
    cell_value get_operant_prediction_sum(std::int32_t i) const;

    // Input i: the value of the previous step's input.
    float get_input_second_value(std::int32_t i) const;
    cell_value get_input_pair(std::int32_t i) const;
    void set_input_pair(std::int32_t i, const cell_value& v);
    void set_input_value(std::int32_t i, float v);

    // Pipeline-13 element i: its value, reference and previous reference.
    cell_value get_pipeline13_base_pair(std::int32_t i = 0) const;
    float get_pipeline13_base_value(std::int32_t i = 0) const;
    cell_value get_pipeline13_reference_pair(std::int32_t i = 0) const;
    float get_pipeline13_reference_value(std::int32_t i = 0) const;
    cell_value get_pipeline13_reference_previous_pair(std::int32_t i = 0) const;
    float get_pipeline13_reference_previous_value(std::int32_t i = 0) const;
    // The empty pair and its value 0.0.
    cell_value get_empty_pair() const { return cell_value{}; }
    float get_empty_value() const { return 0.0f; }

    // The net step over every cell (passes/net_step.h).
    void net_step_cells() { ai::net_step_cells(); }
    // The values by count, N = 1 .. 32 (passes/values_by_count.h).
    template <int N>
    void set_inputs_n(const float* values) {
        ai::set_inputs_n<N>(values);
    }
    template <int N>
    void set_operant_values_n(const float* values) {
        ai::set_operant_values_n<N>(values);
    }
    // Three entries to the outputs' predicted values, each over the outputs'
    // list and each bound at N.
    template <int N>
    void get_outputs_n(float* out) const {
        ai::get_outputs_n<N>(out, pipeline3_level2);
    }
    template <int N>
    void get_operant_predictions_n(float* out) const {
        ai::get_outputs_n<N>(out, pipeline3_level2);
    }
    template <int N>
    void get_output_predictions_n(float* out) const {
        ai::get_outputs_n<N>(out, pipeline3_level2);
    }
    template <int N>
    void get_input_values_n(float* out, std::int32_t limit) const {
        ai::get_input_values_n<N>(out, limit);
    }

    // The learning pass: pre_update_walk and update_echoline_cells, then the
    // echo-line update of every input and every output (whose operant lines'
    // classifiers learn), then the learning of the bucket table's
    // classifiers. Appending a classifier takes the network lock.
    void learn_pass();

    // The step of all pipelines: every input's echo lines advance, then
    // every output's (their operant lines predict in the history mode).
    void step_pipelines();

    // The operant pass (operant_pass.cpp): the history predictions of the
    // bucket table (mode 0), then one energy search over the network, which
    // leaves the decision in the outputs' trial values and the candidates'
    // energies in every cell. The trace goes to the search's calibration
    // and closing evaluations (may be null); the search calls the filter
    // with (candidate value, output index) while it refines the outputs, so
    // it must have a target. Takes no lock.
    void net_mode_pass(calibration_trace* trace, boost::function<float(float, std::int32_t)> filter);

    // Every output's value encoded again into its activation, which replaces
    // the ring record at the position (no advance) and becomes the current
    // record of its echo lines; then the same for every input. Run after an
    // action is written back, and by the energy search.
    void re_encode_cells();
    // The outputs' part alone.
    void re_encode_outputs();

    // End of step, over the inputs, the outputs, then the pipeline-13
    // elements: current values become previous values and are emptied,
    // a value without weight first falls back to its prediction (an output's
    // predicted value to its trial value), predictions and learning states
    // start empty, echo-line blocks return to state none. Trial values,
    // energy levels and operant values stay.
    void end_step_reset();
    // Values, previous values, trial values and predictions of every element
    // of the list emptied, energy levels fresh (value_resets.h). The
    // pipeline-13 reset also resets the inputs again.
    void reset_pipeline1_values();
    void reset_pipeline3_values();
    void reset_pipeline13_values();
    void reset_all_values();
    void reset_io_values();

    // fpu_setup, then the input and output part of end_step_reset.
    void fpu_setup_and_reset_io();
    // fpu_setup, then pre_update_walk and update_echoline_cells.
    void fpu_setup_and_echo_update();

    // A caller's float list := the predictions of the outputs (or the values
    // of the inputs) in list order, at most max_count of them (-1: all).
    void copy_operant_predictions_to_list(float_list& out, std::int32_t max_count) const;
    void copy_input_values_to_list(float_list& out, std::int32_t max_count) const;
    // From a caller's float list, in list order, for the first min(element
    // count, list size) elements: input i's value := {values[i], 1.0}; output
    // i's value, trial value and operant value := {values[i], 1.0} (as
    // set_operant_value). The other elements keep theirs.
    void set_input_values_from_list(const float_list& values);
    void set_operant_values_from_list(const float_list& values);

    // --- Operations of the energy search (energy_search_operations.cpp) ---
    // The search reaches the cells only through these. An index outside the
    // lists' allocated segments reads 0.0, drops a write and gets a null
    // address; the search checks every address it is given.
    // (The counts are those of pipelines_collection.)
    // Input i's current value; output i's previous converging value.
    float get_input_value(std::int32_t i) const noexcept;
    float get_operant_value(std::int32_t i) const noexcept;
    // Output i: the converging trial value and the operant value := {v, 1.0};
    // the element, or null outside the lists.
    output_element* set_operant_trial_value(std::int32_t i, float v) noexcept;
    // Commit clear: input i's trial value := {v, 1.0}. Commit set: the
    // sample {v, 1.0} (weighted: {v * w, w}) is committed into the input,
    // which changes it only in levels mode 1.
    void set_input_trial_value(std::int32_t i, float v, bool commit,
                               std::int32_t levels_mode = energy_levels_mode) noexcept;
    void set_input_trial_value_weighted(std::int32_t i, float v, bool commit, float w,
                                        std::int32_t levels_mode = energy_levels_mode) noexcept;
    // The energy landscape of output i, of input i; null outside the lists.
    operant_input_energy_levels_struct* operant_energy_levels(std::int32_t i) noexcept;
    operant_input_energy_levels_struct* input_energy_levels(std::int32_t i) noexcept;
    // The energy of the trial configuration (passes/energy_evaluation.h):
    // the recording form when level_record is given, else the baseline form.
    // The levels mode selects the inputs' energy term.
    float run_energy_evaluator(operant_input_energy_level_struct* baseline_record,
                               operant_input_energy_level_struct* level_record, bool use_current,
                               calibration_trace* calibration, std::int32_t levels_mode = energy_levels_mode);
    float run_energy_evaluator_plain(bool use_current, calibration_trace* calibration,
                                     std::int32_t levels_mode = energy_levels_mode);
    // Sum of |value of the difference| over the pipeline-13 elements.
    float pipeline13_total_discrepancy() const noexcept;
    // A search run opens the evaluation memo (passes/energy_evaluation_memo.h)
    // and closes it when it ends; in between the evaluators answer repeated
    // configurations from it, with the same results. With
    // plain_energy_evaluation set every evaluation runs in full.
    void begin_search();
    void end_search() noexcept { memo_.close(); }
    bool plain_energy_evaluation = false;
    const energy_evaluation_memo& evaluation_memo() const noexcept { return memo_; }

    // --- Read-outs (network_readouts.cpp) ---
    // They copy cell values into the caller's containers, growing a
    // container that is too short and never shrinking one (records past the
    // cell counts keep what earlier calls left there). They only read cells.
    // Those the console's thread calls hold the network lock, so they wait
    // for a step's network phase to end.

    // Under the lock: display records 0 to 2 get chart kind 3, the view's
    // sizes and cell list 0 from the inputs, then 1 from the outputs (which
    // overwrite from record 0 on). The charts grow to 3 records.
    void collect_display_records(CHART_DATA_STRUCT_A& chart_data) const;
    // Under the lock: the list := the outputs' predicted pairs, in list order,
    // at most max_count (-1: all). The list keeps its first segment.
    void copy_operant_values_to_list(value_list& values, std::int32_t max_count) const;
    // Under the lock: record i := output i's current pair, value, prediction
    // + trial value and prediction error.
    void collect_operant_discrepancies(std::vector<operant_view_record>& records) const;
    // Under the lock: record i := input i's value and its change, for the
    // first max_records inputs.
    void collect_pipeline1_values(std::vector<input_view_record>& records, std::int32_t max_records) const;
    // Under the lock: history i := the winner lanes of cell i's activation
    // ring, newest record first.
    void collect_pipeline3_histories(std::vector<winner_lanes>& histories) const;
    void collect_pipeline1_histories(std::vector<winner_lanes>& histories) const;
    // Under the lock: the display pairs of record i := pipeline-13 element
    // i's value, reference, difference, reference change, and its first
    // delay element's prediction and error. Case traces are left alone.
    void collect_pipeline13_discrepancies(calibration_trace& trace) const;
    // Vector j := the sorted (value, energy) pairs of output j's energy
    // levels, then vector m + j those of input j (m outputs). Called by the
    // step; takes no lock.
    void collect_energy_levels(std::vector<level_pairs>& levels) const;
    // Appends |value of the difference| of every pipeline-13 element, then the
    // energy gap of every input, to the record's terms. Called by the energy
    // search inside the step; takes no lock.
    void record_pipeline13_discrepancies(operant_input_energy_level_struct& level) const;

private:
    energy_evaluation_memo memo_;
};

// What saves of `file` that did not finish left beside it (a process killed
// while its temporary file existed): each file named as a save names its
// temporary file, `file`, ".kelvarom-save-" and 24 letters or digits, that
// is a regular file of the process's effective user with no other name, is
// removed, and a line in `log` names it, or says why it could not be
// removed. Nothing else is touched: a link (never followed), a folder, a
// FIFO, another user's file, a file with a second name, and every name of
// another form (".tmp.backup" and the like: a person's copy) stay. For the
// one process that saves `file`, before it saves: another's save under way
// would lose its temporary file.
void remove_save_leftovers(const std::string& file, std::ostream& log);

}  // namespace ai
