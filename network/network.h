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
// precision), seeds the 15-bit generator with the current time and builds
// the four roots empty. Destroying it destroys the roots. Neither locks: the
// controller holds the network lock around both.
//
// The set-up operations (set_echoline_param, clear_echolines, the resizes)
// and load_from_file hold the network lock myFlexiSemaphore_instance for
// their whole run and release it on every path. The save takes no lock; the
// caller serialises it against changes to the lists.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "net/pipelines_collection.h"

namespace ai {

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
    // included); an archive failure reaches the caller.
    virtual void save_to_stream(std::ostream& s);
    // Replaces the four roots by those the stream holds, under the network
    // lock. On false every root is present and empty.
    virtual bool load_from_stream(std::istream& s);

    // Writes the network to the named file (null: net_file_name()) through a
    // temporary file beside it, which replaces the file only once it is
    // completely written; false when the file could not be written, the old
    // file then being left as it was. An archive failure reaches the caller
    // after the temporary file is removed.
    bool save_to_file(const char* name);
    // Under the network lock: drops the four roots and loads them from the
    // named file (null: net_file_name()). A missing, empty, unreadable or
    // rejected file gives false and four present, empty roots.
    bool load_from_file(const char* name);

protected:
    kelvar_1_net_ct();
    ~kelvar_1_net_ct();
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
    void apply_echoline_params() override;
    // As the base class's, and also the output elements' echo-line blocks
    // and the pipeline-13 elements' delay rings and delay values.
    void clear_echolines() override;
};

}  // namespace ai
