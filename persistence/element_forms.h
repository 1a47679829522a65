// Persisted forms of the network's elements and of the three roots that list
// them (net/input_element.h, net/output_element.h, net/pipeline13_element.h,
// net/pipeline_lists.h):
//
//   operant_io_a<CS<1,1>>, operant_io_a<CS<3,1>>, operant_cell_a<CS<13,1>>
//       (tracked) the list head of their elements
//   input element, elem_with_index_pct<CS<1,2>> (tracked)
//       operant_cell_with_futurelines<CS<1,2,1,1>>: its __PW (empty); T_PB of
//       the base cell (level 3), of container_bridge<CS<1,4>> (its __PW,
//       empty; input_type_bridge<CS<2,1>>: its __PW, empty; the pipeline-2
//       cell), of the difference cell (level 5), of the delay block (level
//       6); then index
//   pipeline-2 cell, simulated_annealable_input<CS<2,2>>
//       simulated_annealable_input__PW (cell_with_echolines_ct__PW<CS<2,2,1,
//       1>>: cell_with_value_diff_calc_ct__PW<CS<2,2,2,2>> (the value), the
//       second pair; T_PB of the input classifier); the trial pair; the
//       energy levels
//   pipeline-13 element, elem_with_index_pct<CS<13,2>> (tracked)
//       operant_cell_with_futurelines<CS<13,2,1,1>>: its __PW (empty); T_PB
//       of the base cell, of the two difference cells (levels 4 and 5), of
//       the delay block; then index
//   output element, operant_output_cell_with_echolines_ct<CS<3,2>>
//       its __PW, the index layer: cell_with_echolines_ct<CS<3,2,2,2>> (its
//       __PW: operant_output_cell_with_echolines_ct_base__PW<CS<3,2,3,3>>,
//       empty; T_PB of the additive cell (level 4, before level 3); T_PB of
//       the converging cell (level 3); then T_PB of the input classifier),
//       index; then the trial pair; the energy levels
//   T_PB<additive_cell_to_be_predicted_ct<CS<3,4>>>
//       additive_cell_to_be_predicted_ct__PW (cell_to_be_predicted__PW<CS<3,
//       4,1,0>>: cell_with_value_diff_calc_ct__PW<CS<3,4,2,1>> (the value),
//       the previous value; claimed); prediction; both learning states
//   T_PB<converging_cell_to_be_predicted_ct<CS<3,3>>>
//       converging_cell_to_be_predicted_ct__PW (cell_with_value_diff_calc_ct_
//       _PW<CS<3,3,1,0>>: the predicted value; the operant value); the trial
//       pair; the flag
#pragma once

#include <cstdint>

#include "net/input_element.h"
#include "net/output_element.h"
#include "net/pipeline13_element.h"
#include "net/pipeline_lists.h"
#include "persistence/classifier_forms.h"
#include "persistence/delay_element_forms.h"
#include "persistence/echoline_forms.h"
#include "persistence/energy_forms.h"
#include "persistence/layer.h"
#include "persistence/list_forms.h"
#include "persistence/prediction_forms.h"

namespace persistence {

template <class Address>
struct operant_cell_with_futurelines__PW;
template <int P>
struct operant_cell_with_futurelines__PW<CS<P, 2, 1, 1>> : empty_form {
    static_assert(ai::delay_pipeline(P), "no level-2 element at this place");
};

template <class Address>
struct cell_with_echolines_ct__PW;
template <>
struct cell_with_echolines_ct__PW<CS<2, 2, 1, 1>> {
    using data = ai::simulated_annealable_input<CS<2, 2>>;
    template <class Archive>
    static void members(Archive& ar, data& cell) {
        embed<cell_with_value_diff_calc_ct__PW<CS<2, 2, 2, 2>>>(ar, cell.value);
        ar & cell.previous_value;
    }
};

template <class Address>
struct simulated_annealable_input__PW;
template <>
struct simulated_annealable_input__PW<CS<2, 2>> {
    using data = ai::simulated_annealable_input<CS<2, 2>>;
    template <class Archive>
    static void members(Archive& ar, data& cell) {
        embed<cell_with_echolines_ct__PW<CS<2, 2, 1, 1>>>(ar, cell);
        embed<T_PB<ai::input_classifier<CS<2, 3>>>>(ar, cell.classifier);
    }
};

template <>
struct input_type_bridge<CS<2, 1>> {
    using data = ai::simulated_annealable_input<CS<2, 2>>;
    template <class Archive>
    static void members(Archive& ar, data& cell) {
        embed<input_type_bridge__PW<CS<2, 1>>>(ar);
        ar & cell;
    }
};

template <class Address>
struct container_bridge__PW;
template <>
struct container_bridge__PW<CS<1, 4>> : empty_form {};

template <class Address>
struct container_bridge;
template <>
struct container_bridge<CS<1, 4>> {
    using data = ai::simulated_annealable_input<CS<2, 2>>;
    template <class Archive>
    static void members(Archive& ar, data& cell) {
        embed<container_bridge__PW<CS<1, 4>>>(ar);
        embed<input_type_bridge<CS<2, 1>>>(ar, cell);
    }
};

// The output element's stack.
template <class Address>
struct cell_to_be_predicted__PW;
template <>
struct cell_to_be_predicted__PW<CS<3, 4, 1, 0>> {
    using data = ai::additive_cell_to_be_predicted_ct<CS<3, 4>>;
    template <class Archive>
    static void members(Archive& ar, data& cell) {
        embed<cell_with_value_diff_calc_ct__PW<CS<3, 4, 2, 1>>>(ar, cell.value);
        ar & cell.previous_value;
    }
};

template <>
struct additive_cell_to_be_predicted_ct__PW<CS<3, 4>> {
    using data = ai::additive_cell_to_be_predicted_ct<CS<3, 4>>;
    template <class Archive>
    static void members(Archive& ar, data& cell) {
        embed<cell_to_be_predicted__PW<CS<3, 4, 1, 0>>>(ar, cell);
        ar & cell.flag;
    }
};

template <class Address>
struct converging_cell_to_be_predicted_ct__PW;
template <>
struct converging_cell_to_be_predicted_ct__PW<CS<3, 3>> {
    using data = ai::converging_cell_to_be_predicted_ct<CS<3, 3>>;
    template <class Archive>
    static void members(Archive& ar, data& cell) {
        embed<cell_with_value_diff_calc_ct__PW<CS<3, 3, 1, 0>>>(ar, cell.value);
        ar & cell.previous_value;
    }
};

template <>
struct class_form<ai::converging_cell_to_be_predicted_ct<CS<3, 3>>> {
    using data = ai::converging_cell_to_be_predicted_ct<CS<3, 3>>;
    template <class Archive>
    static void members(Archive& ar, data& cell) {
        embed<converging_cell_to_be_predicted_ct__PW<CS<3, 3>>>(ar, cell);
        ar & cell.trial_value;
        ar & cell.flag;
    }
};

template <class Address>
struct operant_output_cell_with_echolines_ct_base__PW;
template <>
struct operant_output_cell_with_echolines_ct_base__PW<CS<3, 2, 3, 3>> : empty_form {};

template <>
struct cell_with_echolines_ct__PW<CS<3, 2, 2, 2>> {
    using data = ai::output_element;
    template <class Archive>
    static void members(Archive& ar, data& e) {
        embed<operant_output_cell_with_echolines_ct_base__PW<CS<3, 2, 3, 3>>>(ar);
        embed<T_PB<ai::additive_cell_to_be_predicted_ct<CS<3, 4>>>>(ar, e.predicted_cell);
        embed<T_PB<ai::converging_cell_to_be_predicted_ct<CS<3, 3>>>>(ar, e.converging_cell);
    }
};

template <class Address>
struct cell_with_echolines_ct;
template <>
struct cell_with_echolines_ct<CS<3, 2, 2, 2>> {
    using data = ai::output_element;
    template <class Archive>
    static void members(Archive& ar, data& e) {
        embed<cell_with_echolines_ct__PW<CS<3, 2, 2, 2>>>(ar, e);
        embed<T_PB<ai::input_classifier<CS<3, 5>>>>(ar, e.classifier);
    }
};

template <class Address>
struct operant_output_cell_with_echolines_ct__PW;
template <>
struct operant_output_cell_with_echolines_ct__PW<CS<3, 2>> {
    using data = ai::output_element;
    template <class Archive>
    static void members(Archive& ar, data& e) {
        embed<cell_with_echolines_ct<CS<3, 2, 2, 2>>>(ar, e);
        ar & e.index;
    }
};

}  // namespace persistence

namespace boost::serialization {

template <class Archive>
void serialize(Archive& ar, ai::simulated_annealable_input<pipelines::CS<2, 2>>& cell, const unsigned int) {
    persistence::clear_pool_request();
    persistence::embed<persistence::simulated_annealable_input__PW<pipelines::CS<2, 2>>>(ar, cell);
    ar & cell.trial_value;
    ar & cell.energy_levels;
}

template <class Archive>
void serialize(Archive& ar, ai::operant_cell_with_futurelines<pipelines::CS<1, 2, 1, 1>>& cells, const unsigned int) {
    using namespace persistence;
    clear_pool_request();
    embed<operant_cell_with_futurelines__PW<CS<1, 2, 1, 1>>>(ar);
    embed<T_PB<ai::base_cell_ct<CS<1, 3>>>>(ar, cells.base_cell);
    embed<T_PB<container_bridge<CS<1, 4>>>>(ar, cells.input_cell);
    embed<T_PB<ai::cell_with_value_diff_calc_ct<CS<1, 5>>>>(ar, cells.diff_cell);
    embed<T_PB<ai::operants_delay_echoline_class<CS<1, 6>>>>(ar, cells.delay_block);
}

template <class Archive>
void serialize(Archive& ar, ai::operant_cell_with_futurelines<pipelines::CS<13, 2, 1, 1>>& cells, const unsigned int) {
    using namespace persistence;
    clear_pool_request();
    embed<operant_cell_with_futurelines__PW<CS<13, 2, 1, 1>>>(ar);
    embed<T_PB<ai::base_cell_ct<CS<13, 3>>>>(ar, cells.base_cell);
    embed<T_PB<ai::cell_with_value_diff_calc_ct<CS<13, 4>>>>(ar, cells.reference_cell);
    embed<T_PB<ai::cell_with_value_diff_calc_ct<CS<13, 5>>>>(ar, cells.difference_cell);
    embed<T_PB<ai::operants_delay_echoline_class<CS<13, 6>>>>(ar, cells.delay_block);
}

template <class Archive, int P>
void serialize(Archive& ar, pipelines::elem_with_index_pct<pipelines::CS<P, 2>>& element, const unsigned int) {
    persistence::clear_pool_request();
    ar & static_cast<ai::operant_cell_with_futurelines<pipelines::CS<P, 2, 1, 1>>&>(element);
    ar & element.index;
}

template <class Archive>
void serialize(Archive& ar, ai::output_element& element, const unsigned int) {
    persistence::clear_pool_request();
    persistence::embed<persistence::operant_output_cell_with_echolines_ct__PW<pipelines::CS<3, 2>>>(ar, element);
    ar & element.operant_value;
    ar & element.energy_levels;
}

// The roots: their list heads.
template <class Archive>
void serialize(Archive& ar, ai::input_list& root, const unsigned int) {
    persistence::clear_pool_request();
    ar & persistence::list_head(root);
}

template <class Archive>
void serialize(Archive& ar, ai::output_list& root, const unsigned int) {
    persistence::clear_pool_request();
    ar & persistence::list_head(root);
}

template <class Archive>
void serialize(Archive& ar, ai::pipeline13_list& root, const unsigned int) {
    persistence::clear_pool_request();
    ar & persistence::list_head(root);
}

template <int P, int L, int C, int D>
struct tracking_level<ai::operant_cell_with_futurelines<pipelines::CS<P, L, C, D>>> : persistence::untracked {};
template <int P>
struct tracking_level<pipelines::elem_with_index_pct<pipelines::CS<P, 2>>> : persistence::tracked {};
template <>
struct tracking_level<ai::simulated_annealable_input<pipelines::CS<2, 2>>> : persistence::untracked {};

}  // namespace boost::serialization

PERSISTENCE_TRACKING(ai::output_element, untracked)
PERSISTENCE_TRACKING(ai::input_list, tracked)
PERSISTENCE_TRACKING(ai::output_list, tracked)
PERSISTENCE_TRACKING(ai::pipeline13_list, tracked)
