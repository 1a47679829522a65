// The network file as the format's tables give it, class by class. Each
// function writes one stored type: its class information, its base part,
// then its members, in file order.
#include "tests/network/format_file.h"

#include <string>

namespace format_tests {
namespace {

using pc = ai::pipelines_collection;

// Class names are passed on as text, so the spelling here is part of the expected output: cs(2,
// 13) gives CS<2,13>, with no space after the comma.
std::string cs(int p, int l) { return "CS<" + std::to_string(p) + "," + std::to_string(l) + ">"; }
// The four-number form names a base of the cell at the same pipeline and level: cs(2, 13, 1, 1)
// gives CS<2,13,1,1>, which keeps it distinct from CS<2,13>.
std::string cs(int p, int l, int c, int d) {
    return "CS<" + std::to_string(p) + "," + std::to_string(l) + "," + std::to_string(c) + "," + std::to_string(d) +
           ">";
}

// The void base has class information but no members, so nothing stands between its record and the
// pair. The whole state is handed to pair, since the value is reached through the struct itself
// and not through a member.
void prediction(format_file& f, const ai::prediction_state_struct_templ<ai::cell_value>& p) {
    f.embedded("ai::prediction_state_struct_templ<ai::cell_value>");
    f.embedded("void_class_with_copy_constructor");
    f.pair(p);
}

// K is deduced from the state's own type and goes into the class name, so a caller cannot pair a
// state with the wrong name.
template <int K>
void learning_state(format_file& f, const ai::l_prediction_state_struct_templ<ai::cell_value, K>& s) {
    f.embedded("ai::l_prediction_state_struct_templ<ai::cell_value," + std::to_string(K) + ">");
    f.embedded("void_class_with_copy_constructor");
    f.pair(s.value);     // estimate
    f.f32(s.scalar_a);   // activation_sum
    f.f32(s.scalar_b);   // term_count
}

// Writes the three states that end a predicted cell. Callers must first have written the cell's
// own values, because these states come last in the file order of each cell that has them.
template <class Cell>
void prediction_and_states(format_file& f, const Cell& c) {
    prediction(f, c.prediction);
    learning_state(f, c.l_prediction_0);
    learning_state(f, c.l_prediction_1);
}

// ---- classifiers ----

template <class Som>
void som(format_file& f, int p, int l, const Som& s) {
    // The derived class and its base are announced before any member. All the data follows the
    // base's record, nodes first and the count after them.
    f.embedded("ai::som_classifier<" + cs(p, l) + ">");
    f.embedded("ai::som_classifier__PW<" + cs(p, l) + ">");
    f.node_pairs(s.nodes);
    f.i32(s.node_count);
}

// Writes a classifier's learned part: five nested class records from the outermost type inwards,
// then the members. The classifier's target is left out on purpose; targets writes it in pass 2,
// when the delay elements it may point to have been written.
template <int P>
void output_classifier(format_file& f, const ai::output_classifier<pipelines::CS<P, 3>>& c) {
    f.embedded("ai::output_classifier<" + cs(P, 3) + ">");
    f.embedded("ai::output_classifier__PW<" + cs(P, 3) + ">");
    f.embedded("ai::assoc_cell_base__PW<" + cs(P, 3, 1, 1) + ">");
    f.embedded("ai::dual_som_classifier__PW<" + cs(P, 3, 2, 2) + ">");
    f.embedded("pipelines::splitter_container2__PW<" + cs(P, 3, 3, 0) + ">");
    // The two maps sit at consecutive levels, so they have different class names: for P = 5 they
    // are CS<5,4> and CS<5,5>.
    som(f, P, 4, c.som_a);
    som(f, P, 5, c.som_b);
    f.weights(c.mix_weights);
}

// Writes one list of classifiers with the bridge around it. Levels 1, 2 and 3 are the bridge, the
// list and the item. P must be given explicitly and must agree with the list's type, or the call
// does not compile.
template <int P>
void classifier_bridge(format_file& f, const ai::operant_assoc_cell_a<pipelines::CS<P, 2>>& list) {
    f.embedded("pipelines::input_type_bridge<" + cs(P, 1) + ">");
    f.embedded("pipelines::input_type_bridge__PW<" + cs(P, 1) + ">");
    f.embedded("ai::operant_assoc_cell_a<" + cs(P, 2) + ">");
    // P is repeated in the call because the item's parameter is generic. The item name given to
    // the list must equal the one output_classifier writes first.
    f.list(list, "ai::output_classifier<" + cs(P, 3) + ">", [&f](const auto& c) { output_classifier<P>(f, c); });
}

// ---- echo-line blocks of pipelines 2 and 3 ----

template <int P>
void operant_line_cell(format_file& f, const auto& c) {
    // b is the level at which the echo block starts: 4 in pipeline 2 and 6 in pipeline 3. The same
    // choice is made in echo_block and echo_chains, and the three must stay equal or the names of
    // the two passes drift apart. Here the cell is at b + 9, which is 13 or 15.
    constexpr int b = P == 2 ? 4 : 6;
    f.embedded("ai::operant_echoline_outputcell<" + cs(P, b + 9) + ">");
    f.embedded("ai::general_echoline_outputcell_with_assoc_line__PW<" + cs(P, b + 9, 1, 1) + ">");
    f.embedded("ai::cell_with_assoc_line_ct<" + cs(P, b + 9, 3, 3) + ">");
    f.embedded("ai::cell_with_assoc_line_ct__PW<" + cs(P, b + 9, 3, 3) + ">");
    f.embedded("ai::general_echoline_outputcell__PW<" + cs(P, b + 9, 4, 4) + ">");
    f.weights(c.value);
    f.embedded("type_array::T_PB<pipelines::splitter<" + cs(P, b + 10) + ">>");
    f.embedded("pipelines::splitter__PW<" + cs(P, b + 10) + ">");
    // The two pipelines keep different things behind the same splitter. Pipeline 2 has only two
    // empty placeholders, while pipeline 3 has real classifier lists. The branch has to be decided
    // at compile time: the discarded half is not instantiated, so a pipeline 2 cell need not have
    // the operants and inputs members.
    if constexpr (P == 2) {
        f.embedded("ai::drop_signals<CS<9,1>>");
        f.embedded("ai::drop_signals<CS<10,1>>");
    } else {
        // The lists carry their own pipeline numbers, 5 for operants and 6 for inputs, and not the
        // number of the cell that holds them.
        classifier_bridge<5>(f, c.assoc_line.operants);
        classifier_bridge<6>(f, c.assoc_line.inputs);
    }
    f.i32(c.index);
}

// Writes the delay ring and then the output cells that read it. Levels count up from b in file
// order, so pipeline 2 uses 4 to 14 and pipeline 3 uses 6 to 16, the last two of them inside
// operant_line_cell. Inserting a level would rename everything after it.
template <int P, class Block>
void echo_block(format_file& f, const Block& block) {
    constexpr int b = P == 2 ? 4 : 6;
    f.embedded("type_array::T_PB<ai::operant_delay_echoline_class<" + cs(P, b) + ">>");
    f.embedded("ai::delay_echoline_class__PW<" + cs(P, b, 1, 1) + ">");
    f.embedded("type_array::T_PB<ai::delay_echoline_innercell_a<" + cs(P, b + 1) + ">>");
    f.embedded("ai::delay_echoline_innercell_a__PW<" + cs(P, b + 1) + ">");
    const std::string ring_cell = "ai::general_echoline_innercell<" + cs(P, b + 2) + ">";
    // The item name is used twice, once for the list and once for each item's class record, so it
    // is built once to keep the two identical.
    f.list(block.ring, ring_cell, [&](const auto& c) {
        f.embedded(ring_cell);
        f.weights(c.value);
    });
    // The ring's position follows its items. It belongs to the ring and is written before the
    // output cells begin.
    f.i32(block.ring.position);

    const auto& cells = block.outputcells;
    f.embedded("type_array::T_PB<ai::operant_echoline_outputcells<" + cs(P, b + 3) + ">>");
    f.embedded("ai::operant_echoline_outputcells__PW<" + cs(P, b + 3) + ">");
    const std::string output_line = "ai::delay_echoline_outputcell_a<" + cs(P, b + 4) + ">";
    f.embedded("type_array::T_PB<type_array::T_A<4, " + output_line + ", 0, 0>>");
    f.embedded("sse_vector::aligned_array<4, " + output_line + ", 0>");
    // The aligned array states its element count before the elements. The loop below must write
    // exactly that many.
    f.u32(4);
    const std::string output_cell = "ai::general_echoline_outputcell<" + cs(P, b + 5) + ">";
    for (std::size_t k = 0; k < 4; ++k) {
        f.embedded(output_line);
        f.embedded("ai::delay_echoline_outputcell_a__PW<" + cs(P, b + 4) + ">");
        f.list(cells.output_lines[k], output_cell, [&](const auto& c) {
            f.embedded(output_cell);
            f.embedded("ai::general_echoline_outputcell__PW<" + cs(P, b + 5) + ">");
            f.weights(c.value);
        });
    }
    f.embedded("type_array::T_PB<ai::delay_echoline_operant_outputcell_a<" + cs(P, b + 6) + ">>");
    f.embedded("ai::delay_echoline_outputcell_a__PW<" + cs(P, b + 6, 1, 1) + ">");
    const std::string current_cell = "ai::general_echoline_outputcell<" + cs(P, b + 7) + ">";
    // This is a single line between two arrays of four, so it has no count and no array records.
    // Its cells are at level b + 7, apart from the cells of the output lines at b + 5.
    f.list(cells.operant_line, current_cell, [&](const auto& c) {
        f.embedded(current_cell);
        f.embedded("ai::general_echoline_outputcell__PW<" + cs(P, b + 7) + ">");
        f.weights(c.value);
    });
    const std::string operant_line = "ai::delay_echoline_operant_outputcell_a<" + cs(P, b + 8) + ">";
    f.embedded("type_array::T_PB<type_array::T_A<4, " + operant_line + ", 0, 0>>");
    f.embedded("sse_vector::aligned_array<4, " + operant_line + ", 0>");
    f.u32(4);
    for (std::size_t k = 0; k < 4; ++k) {
        // The class record is requested for each of the four lines, not once for the array. The
        // line's own list of operant cells comes directly after it.
        f.embedded(operant_line);
        f.embedded("ai::general_echoline_outputcell_with_assoc_line_a__PW<" + cs(P, b + 8, 1, 1) + ">");
        f.list(cells.operant_output_lines[k], "ai::operant_echoline_outputcell<" + cs(P, b + 9) + ">",
               [&](const auto& c) { operant_line_cell<P>(f, c); });
    }
    // The state comes after all the lines, converted to a 32-bit integer so that its width in the
    // file does not depend on the member's type.
    f.i32(static_cast<std::int32_t>(cells.state));
}

// Writes the map nodes and the echo block they feed into one record. The level l is one below the
// block's first level: 3 before 4 in pipeline 2, and 5 before 6 in pipeline 3.
template <int P, class Classifier>
void input_classifier(format_file& f, const Classifier& c) {
    constexpr int l = P == 2 ? 3 : 5;
    f.embedded("type_array::T_PB<ai::input_classifier<" + cs(P, l) + ">>");
    f.embedded("ai::input_classifier__PW<" + cs(P, l) + ">");
    f.embedded("ai::som_classifier__PW<" + cs(P, l, 1, 1) + ">");
    f.node_pairs(c.nodes);
    f.i32(c.node_count);
    echo_block<P>(f, c.echolines);
}

// Writes a list of records, each of which holds a list of floats. A record's own value follows its
// inner list, and the four totals follow the outer list. With an empty record list the totals are
// still written.
void energy_levels(format_file& f, const ai::operant_input_energy_levels_struct& levels) {
    f.embedded("ai::operant_input_energy_levels_struct");
    f.embedded("linked_list::segmented_linked_list_customsize<ai::operant_input_energy_level_struct>");
    f.list(levels.records, "ai::operant_input_energy_level_struct", [&f](const auto& r) {
        f.embedded("ai::operant_input_energy_level_struct");
        f.embedded("linked_list::segmented_linked_list_customsize<type_array::NT_W<float>>");
        f.list(r.levels, "type_array::NT_W<float>", [&f](const auto& t) {
            // Each float is wrapped in a class of its own, so it gets a class record before its
            // value.
            f.embedded("type_array::NT_W<float>");
            f.f32(t.value);
        });
        f.f32(r.value);
    });
    f.i32(levels.term_count);
    f.f32(levels.best_energy);
    f.f32(levels.gap);
    f.f32(levels.best_value);
}

// ---- delay blocks of pipelines 1 and 13 ----

template <int P>
void delay_element(format_file& f, const ai::delay_element<P>& d) {
    // The element is registered under its address, since targets writes pointers to level 10
    // elements in pass 2. It must therefore be the live element, taken by reference: a copy would
    // have an address that no classifier's target holds.
    f.embedded_tracked("pipelines::elem_with_index_pct<" + cs(P, 10) + ">", &d);
    f.embedded("ai::operants_echoline_outputcell<" + cs(P, 10, 1, 1) + ">");
    f.embedded("ai::operants_echoline_outputcell__PW<" + cs(P, 10, 1, 1) + ">");
    f.embedded("ai::cell_to_be_predicted__PW<" + cs(P, 10, 2, 2) + ">");
    f.flag(d.flag);
    // Cells 11, 12 and 13 differ only in level, so one function writes them all. Cell 14 is
    // written out below because a list of associations stands between its value and its states.
    const auto additive = [&f](int l, const auto& cell) {
        f.embedded("type_array::T_PB<ai::additive_cell_to_be_predicted_ct<" + cs(P, l) + ">>");
        f.embedded("ai::additive_cell_to_be_predicted_ct__PW<" + cs(P, l) + ">");
        f.embedded("ai::general_echoline_outputcell__PW<" + cs(P, l, 1, 1) + ">");
        f.pair(cell.value);
        prediction_and_states(f, cell);
    };
    additive(11, d.cell_11);
    additive(12, d.cell_12);
    additive(13, d.cell_13);

    const auto& c14 = d.cell_14;
    f.embedded("type_array::T_PB<ai::additive_cell_to_be_predicted_ct<" + cs(P, 14) + ">>");
    f.embedded("ai::additive_cell_to_be_predicted_ct__PW<" + cs(P, 14) + ">");
    f.embedded("ai::cell_with_assoc_cell_ptr__PW<" + cs(P, 14, 1, 1) + ">");
    f.embedded("ai::general_echoline_outputcell__PW<" + cs(P, 14, 2, 2) + ">");
    f.pair(c14.value);
    const std::string item = "ai::ptr_to_oper_assoc_cell_base1<" + cs(P, 16) + ">";
    f.owner_items(item);
    f.embedded("ai::ptr_to_oper_assoc_cell_a<" + cs(P, 15) + ">");
    f.embedded("linked_list::segmented_linked_list_customsize__with_container_obj_ptr__base1<" + item + ">");
    // The items have class records but no data here. The buckets they refer to are written by
    // pointer_chain in pass 2.
    f.list(c14.assoc_cells, item, [&f, &item](const auto&) { f.embedded(item); });
    // The list's container is an element at level 2. input_element and pipeline13_element register
    // theirs under this class name before they reach the delay block, so for such a container the
    // address is already known here.
    f.pointer("pipelines::elem_with_index_pct<" + cs(P, 2) + ">", c14.assoc_cells.container());
    prediction_and_states(f, c14);
    f.i32(d.index);
}

// Writes the delay block that pipelines 1 and 13 share, at levels 6 to 10 in both. Unlike the ring
// in echo_block, its cells hold a pair and not an array of weights.
template <int P, class Block>
void delay_block(format_file& f, const Block& block) {
    f.embedded("type_array::T_PB<ai::operants_delay_echoline_class<" + cs(P, 6) + ">>");
    f.embedded("ai::delay_echoline_class__PW<" + cs(P, 6, 1, 1) + ">");
    f.embedded("type_array::T_PB<ai::delay_echoline_innercell_a<" + cs(P, 7) + ">>");
    f.embedded("ai::delay_echoline_innercell_a__PW<" + cs(P, 7) + ">");
    const std::string ring_cell = "ai::general_echoline_innercell<" + cs(P, 8) + ">";
    f.list(block.ring, ring_cell, [&](const auto& c) {
        f.embedded(ring_cell);
        f.pair(c.value);
    });
    f.i32(block.ring.position);
    f.embedded("type_array::T_PB<ai::operants_echoline_outputcell_a<" + cs(P, 9) + ">>");
    f.embedded("ai::delay_echoline_outputcell_a__PW<" + cs(P, 9, 1, 1) + ">");
    f.list(block.delay_lines, "pipelines::elem_with_index_pct<" + cs(P, 10) + ">",
           [&f](const auto& d) { delay_element<P>(f, d); });
}

// ---- the elements ----

void input_element(format_file& f, const ai::input_element& e) {
    // Registered with its address before any member is written, because the association lists deep
    // inside the delay block point back to their container.
    f.embedded_tracked("pipelines::elem_with_index_pct<CS<1,2>>", &e);
    f.embedded("ai::operant_cell_with_futurelines<CS<1,2,1,1>>");
    f.embedded("ai::operant_cell_with_futurelines__PW<CS<1,2,1,1>>");
    f.embedded("type_array::T_PB<ai::base_cell_ct<CS<1,3>>>");
    f.pair(e.base_cell.value);
    f.embedded("type_array::T_PB<pipelines::container_bridge<CS<1,4>>>");
    f.embedded("pipelines::container_bridge__PW<CS<1,4>>");
    // From here the names switch to pipeline 2, although the data still lies inside a pipeline 1
    // element. They return to pipeline 1 at the difference cell.
    f.embedded("pipelines::input_type_bridge<CS<2,1>>");
    f.embedded("pipelines::input_type_bridge__PW<CS<2,1>>");

    const auto& cell = e.input_cell;
    f.embedded("ai::simulated_annealable_input<CS<2,2>>");
    f.embedded("ai::simulated_annealable_input__PW<CS<2,2>>");
    f.embedded("ai::cell_with_echolines_ct__PW<CS<2,2,1,1>>");
    f.embedded("ai::cell_with_value_diff_calc_ct__PW<CS<2,2,2,2>>");
    f.pair(cell.value);
    f.pair(cell.previous_value);
    input_classifier<2>(f, cell.classifier);
    // The trial value comes after the whole classifier and not beside the two values above it. The
    // output element has another order, so the two cannot share this part.
    f.pair(cell.trial_value);
    energy_levels(f, cell.energy_levels);

    f.embedded("type_array::T_PB<ai::cell_with_value_diff_calc_ct<CS<1,5>>>");
    f.embedded("ai::cell_with_value_diff_calc_ct__PW<CS<1,5>>");
    f.pair(e.diff_cell.value);
    f.pair(e.diff_cell.previous_value);
    delay_block<1>(f, e.delay_block);
    f.i32(e.index);
}

void output_element(format_file& f, const ai::output_element& e) {
    f.embedded("ai::operant_output_cell_with_echolines_ct<CS<3,2>>");
    f.embedded("ai::operant_output_cell_with_echolines_ct__PW<CS<3,2>>");
    f.embedded("ai::cell_with_echolines_ct<CS<3,2,2,2>>");
    f.embedded("ai::cell_with_echolines_ct__PW<CS<3,2,2,2>>");
    f.embedded("ai::operant_output_cell_with_echolines_ct_base__PW<CS<3,2,3,3>>");

    // File order does not follow the level numbers here: the predicted cell at level 4 is written
    // before the converging cell at level 3.
    const auto& predicted = e.predicted_cell;
    f.embedded("type_array::T_PB<ai::additive_cell_to_be_predicted_ct<CS<3,4>>>");
    f.embedded("ai::additive_cell_to_be_predicted_ct__PW<CS<3,4>>");
    f.embedded("ai::cell_to_be_predicted__PW<CS<3,4,1,0>>");
    f.embedded("ai::cell_with_value_diff_calc_ct__PW<CS<3,4,2,1>>");
    f.pair(predicted.value);
    f.pair(predicted.previous_value);
    f.flag(predicted.flag);
    prediction_and_states(f, predicted);

    const auto& converging = e.converging_cell;
    f.embedded("type_array::T_PB<ai::converging_cell_to_be_predicted_ct<CS<3,3>>>");
    f.embedded("ai::converging_cell_to_be_predicted_ct__PW<CS<3,3>>");
    f.embedded("ai::cell_with_value_diff_calc_ct__PW<CS<3,3,1,0>>");
    f.pair(converging.value);
    f.pair(converging.previous_value);
    f.pair(converging.trial_value);
    f.flag(converging.flag);

    input_classifier<3>(f, e.classifier);
    f.i32(e.index);
    // The operant value and the energy levels come after the index, whereas in the other two
    // element types the index is the last thing written.
    f.pair(e.operant_value);
    energy_levels(f, e.energy_levels);
}

// Like an input element it is registered by address and ends with a delay block and its index, but
// it has no classifier. Its three cells come first, and the base cell has no previous value.
void pipeline13_element(format_file& f, const ai::pipeline13_element& e) {
    f.embedded_tracked("pipelines::elem_with_index_pct<CS<13,2>>", &e);
    f.embedded("ai::operant_cell_with_futurelines<CS<13,2,1,1>>");
    f.embedded("ai::operant_cell_with_futurelines__PW<CS<13,2,1,1>>");
    f.embedded("type_array::T_PB<ai::base_cell_ct<CS<13,3>>>");
    f.pair(e.base_cell.value);
    f.embedded("type_array::T_PB<ai::cell_with_value_diff_calc_ct<CS<13,4>>>");
    f.embedded("ai::cell_with_value_diff_calc_ct__PW<CS<13,4>>");
    f.pair(e.reference_cell.value);
    f.pair(e.reference_cell.previous_value);
    f.embedded("type_array::T_PB<ai::cell_with_value_diff_calc_ct<CS<13,5>>>");
    f.embedded("ai::cell_with_value_diff_calc_ct__PW<CS<13,5>>");
    f.pair(e.difference_cell.value);
    f.pair(e.difference_cell.previous_value);
    delay_block<13>(f, e.delay_block);
    f.i32(e.index);
}

// Writes the five-dimensional table of buckets. Each array level has its own class name, which
// contains the names of all the levels below it, so the names are built first and the loops then
// pick the one for their depth.
void bucket_table(format_file& f, const ai::classifier_bucket_table& table) {
    f.new_object("ai::discriminant_assoc_cells_entry<CS<4,1>>", &table);
    f.embedded("ai::discriminant_assoc_cells_entry__PW");
    std::string level = "pipelines::splitter<CS<4,3>>";
    std::string levels[5];
    // Wraps from the inside out. levels[4] is the array of splitters, type_array::T_A<4,
    // pipelines::splitter<CS<4,3>>, 0, 0>, and each step down to 0 adds one more layer, so
    // levels[0] is the name of the whole table.
    for (int k = 4; k >= 0; --k) levels[k] = level = "type_array::T_A<4, " + level + ", 0, 0>";
    const auto array = [&f](const std::string& t_a) {
        f.embedded(t_a);
        // The aligned_array inside: the T_A's element type and 0.
        const std::string element = t_a.substr(std::string("type_array::T_A<4, ").size(),
                                               t_a.size() - std::string("type_array::T_A<4, ").size() -
                                                   std::string(", 0, 0>").size());
        // The element name is what remains after cutting the 19 characters in front and the 7
        // behind. For levels[4], 54 characters long, that leaves 28, which is
        // pipelines::splitter<CS<4,3>>. The cut depends on the exact text used to build the
        // levels.
        f.embedded("sse_vector::aligned_array<4, " + element + ", 0>");
        f.u32(4);
    };
    array(levels[0]);
    // An array's header is written once before its elements, so the headers nest just as the loops
    // do. With four elements on each of the five levels this reaches 1024 buckets.
    for (const auto& d : table.buckets.array.elements) {
        array(levels[1]);
        for (const auto& o : d.array.elements) {
            array(levels[2]);
            for (const auto& r : o.array.elements) {
                array(levels[3]);
                for (const auto& i : r.array.elements) {
                    array(levels[4]);
                    for (const auto& bucket : i.array.elements) {
                        // Each bucket is registered by address because the association lists point
                        // to single buckets in pass 2. The loops must go by reference for the same
                        // reason.
                        f.embedded_tracked("pipelines::splitter<CS<4,3>>", &bucket);
                        f.embedded("pipelines::splitter__PW<CS<4,3>>");
                        classifier_bridge<11>(f, bucket.operants);
                        classifier_bridge<12>(f, bucket.inputs);
                    }
                }
            }
        }
    }
}

// ---- pass 2 ----

template <int P>
void targets(format_file& f, const ai::operant_assoc_cell_a<pipelines::CS<P, 2>>& list) {
    // The target belongs to a delay element at level 10, in the pipeline that target_pipeline
    // gives for P. The class name must be the one delay_element registers, since pointer and
    // object have to agree on both name and address.
    const std::string target = "pipelines::elem_with_index_pct<" + cs(ai::target_pipeline(P), 10) + ">";
    f.chain(list, "ai::output_classifier<" + cs(P, 3) + ">", [&](const auto& c) { f.pointer(target, c.target); });
}

// Visits the lists of an echo block in the order in which echo_block wrote them, with the same
// item names. A list added to one of the two functions needs its counterpart in the other.
template <int P, class Block>
void echo_chains(format_file& f, const Block& block) {
    constexpr int b = P == 2 ? 4 : 6;
    f.chain(block.ring, "ai::general_echoline_innercell<" + cs(P, b + 2) + ">");
    for (std::size_t k = 0; k < 4; ++k)
        f.chain(block.outputcells.output_lines[k], "ai::general_echoline_outputcell<" + cs(P, b + 5) + ">");
    f.chain(block.outputcells.operant_line, "ai::general_echoline_outputcell<" + cs(P, b + 7) + ">");
    // Only the third pipeline's operant cells hold targets.
    const std::string operant_cell = "ai::operant_echoline_outputcell<" + cs(P, b + 9) + ">";
    for (std::size_t k = 0; k < 4; ++k) {
        if constexpr (P == 3) {
            f.chain(block.outputcells.operant_output_lines[k], operant_cell, [&f](const auto& c) {
                targets<5>(f, c.assoc_line.operants);
                targets<6>(f, c.assoc_line.inputs);
            });
        } else {
            f.chain(block.outputcells.operant_output_lines[k], operant_cell);
        }
    }
}

// The inner lists are chained from within the walk over the records, so each record's floats are
// reached through the record that owns them.
void energy_chains(format_file& f, const ai::operant_input_energy_levels_struct& levels) {
    f.chain(levels.records, "ai::operant_input_energy_level_struct",
            [&f](const auto& r) { f.chain(r.levels, "type_array::NT_W<float>"); });
}

// A pointer list: per segment, after the backward link, the items' buckets,
// then the owner link, whose first occurrence writes the list a second time
// as an object of the owner-list type.
template <int P, class List>
void pointer_chain(format_file& f, const List& list) {
    const std::string item = "ai::ptr_to_oper_assoc_cell_base1<" + cs(P, 16) + ">";
    const std::string element = "pipelines::elem_with_index_pct<" + cs(P, 2) + ">";
    const std::string owner_list =
        "linked_list::segmented_linked_list_customsize__with_container_obj_ptr__base2<" + item + ", " + element + ">";
    // The flag is local, so each list starts afresh. In a list of three segments that all have an
    // owner, the first writes the owner object and the other two write references to it.
    bool written = false;
    f.chain_segments(list, item, [&](const auto& s) {
        for (std::int32_t i = 0; i < s.count; ++i) f.pointer("pipelines::splitter<CS<4,3>>", s.slots[i].bucket);
        // A segment without an owner still takes its place in the file, as a null of the
        // owner-list type, and leaves the flag unset so that a later segment can write the object.
        if (s.owner == nullptr) {
            f.null(owner_list);
        } else if (written) {
            f.reference(owner_list, &list);
        } else {
            // The object is entered under the list's address, which is the same key the later
            // references use. Name and address must match in both calls.
            f.new_object(owner_list, &list);
            f.embedded("linked_list::segmented_linked_list_customsize__with_container_obj_ptr__base1<" + item + ">");
            f.embedded("linked_list::base_linked_list<" + item + ">");
            f.i32(list.segment_count);
            // The ends are written as references to segments and not as new objects, and the
            // container follows as a pointer to the level 2 element.
            f.reference(format_file::item_type(item), list.first);
            f.reference(format_file::item_type(item), list.last);
            f.pointer(element, list.container());
            written = true;
        }
    });
}

// Chains the ring and then the delay lines. Only cell 14 of a delay element holds a list, so it is
// the only cell visited again in pass 2.
template <int P, class Block>
void delay_chains(format_file& f, const Block& block) {
    f.chain(block.ring, "ai::general_echoline_innercell<" + cs(P, 8) + ">");
    f.chain(block.delay_lines, "pipelines::elem_with_index_pct<" + cs(P, 10) + ">",
            [&f](const auto& d) { pointer_chain<P>(f, d.cell_14.assoc_cells); });
}

}  // namespace

// Builds the expected file from the live collections in two passes: first all objects with their
// contents, then the links and pointers between them. The collection pointers are dereferenced
// unchecked, so the network must exist before the call, and it must not change until the call
// returns, or the passes would describe different states.
std::string format_network_file(format_file& f) {
    f.new_object("ai::operant_io_a<CS<1,1>>", pc::pipeline1_level2);
    f.list(*pc::pipeline1_level2, "pipelines::elem_with_index_pct<CS<1,2>>",
           [&f](const ai::input_element& e) { input_element(f, e); });
    f.new_object("ai::operant_io_a<CS<3,1>>", pc::pipeline3_level2);
    f.list(*pc::pipeline3_level2, "ai::operant_output_cell_with_echolines_ct<CS<3,2>>",
           [&f](const ai::output_element& e) { output_element(f, e); });
    // The bucket table comes between pipelines 3 and 13. Its classifiers are written before the
    // pipeline 13 elements exist in the file, which is why their targets have to wait for the
    // second pass.
    bucket_table(f, *pc::classifier_buckets);
    f.new_object("ai::operant_cell_a<CS<13,1>>", pc::pipeline13_level2);
    f.list(*pc::pipeline13_level2, "pipelines::elem_with_index_pct<CS<13,2>>",
           [&f](const ai::pipeline13_element& e) { pipeline13_element(f, e); });

    // Pass 2 begins here and takes the four parts in the same order as pass 1. All delay elements
    // and buckets have been registered by now, so a pointer to one of them finds an object already
    // written.
    f.chain(*pc::pipeline1_level2, "pipelines::elem_with_index_pct<CS<1,2>>", [&f](const ai::input_element& e) {
        echo_chains<2>(f, e.input_cell.classifier.echolines);
        energy_chains(f, e.input_cell.energy_levels);
        delay_chains<1>(f, e.delay_block);
    });
    f.chain(*pc::pipeline3_level2, "ai::operant_output_cell_with_echolines_ct<CS<3,2>>",
            [&f](const ai::output_element& e) {
                echo_chains<3>(f, e.classifier.echolines);
                energy_chains(f, e.energy_levels);
            });
    // The table's arrays have no links of their own, so only the two classifier lists in each
    // bucket are visited.
    pc::for_each_classifier_bucket([&f](const ai::classifier_bucket& bucket) {
        targets<11>(f, bucket.operants);
        targets<12>(f, bucket.inputs);
    });
    f.chain(*pc::pipeline13_level2, "pipelines::elem_with_index_pct<CS<13,2>>",
            [&f](const ai::pipeline13_element& e) { delay_chains<13>(f, e.delay_block); });
    return f.str();
}

}  // namespace format_tests
