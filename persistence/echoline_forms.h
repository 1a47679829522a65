// Persisted forms of the echo-line blocks of pipelines 2 and 3 and of the
// input classifiers that hold them (net/echoline_block.h, net/echo_cells.h).
// The block of pipeline 2 sits at level b = 4 with 8-float records, that of
// pipeline 3 at b = 6 with 4-float records:
//
//   T_PB<input_classifier<CS<p,l>>>        input_classifier__PW (som_
//                                          classifier__PW<CS<p,l,1,1>>, empty;
//                                          node pairs; node count); T_PB of
//                                          the block
//   T_PB<operant_delay_echoline_class<CS<p,b>>>
//                                          delay_echoline_class__PW (empty);
//                                          the ring T_PB<delay_echoline_
//                                          innercell_a<CS<p,b+1>>>; the lines
//                                          T_PB<operant_echoline_outputcells
//                                          <CS<p,b+3>>> (ring first)
//   T_PB<operant_echoline_outputcells<..>> operant_echoline_outputcells__PW
//                                          (empty); the four delayed lines
//                                          T_PB<T_A<4, ..>>; the current line
//                                          T_PB<delay_echoline_operant_
//                                          outputcell_a<CS<p,b+6>>>; the four
//                                          operant lines T_PB<T_A<4, ..>>;
//                                          source_mode, 4 bytes (held first)
//   T_PB<T_A<4, line>>                     the array's aligned_array: count 4,
//                                          then the lines in place
//   delay_echoline_outputcell_a<CS<p,b+4>> delay_echoline_outputcell_a__PW
//   current line (b+6)                     delay_echoline_outputcell_a__PW
//                                          <CS<p,b+6,1,1>>
//   operant line delay_echoline_operant_outputcell_a<CS<p,b+8>>
//                                          general_echoline_outputcell_with_
//                                          assoc_line_a__PW<CS<p,b+8,1,1>>
//   general_echoline_outputcell<CS<p,l>>   general_echoline_outputcell__PW
//   operant_echoline_outputcell<CS<p,b+9>> general_echoline_outputcell_with_
//                                          assoc_line__PW<CS<p,b+9,1,1>>:
//                                          cell_with_assoc_line_ct<CS<p,b+9,
//                                          3,3>> (its __PW, the record over
//                                          general_echoline_outputcell__PW<..,
//                                          4,4>; T_PB of its splitter); index
//   T_PB<splitter<CS<2,14>>>               splitter__PW (empty); two
//                                          drop_signals (empty)
//   T_PB<splitter<CS<3,16>>>               splitter__PW (empty); the bridges of
//                                          pipelines 5 and 6
//
// All untracked; every list is a list head (list_forms.h).
#pragma once

#include <cstdint>

#include "containers/fixed_arrays.h"
#include "net/echo_cells.h"
#include "net/echoline_block.h"
#include "persistence/classifier_forms.h"
#include "persistence/delay_element_forms.h"
#include "persistence/layer.h"
#include "persistence/list_forms.h"
#include "persistence/prediction_forms.h"
#include "persistence/value_forms.h"

namespace persistence {

// Saves and loads the splitter at the end of a pipeline-2 operant line cell. All three steps add
// no data of their own; they keep the nesting of layers that the archive expects at this place.
template <>
struct class_form<pipelines::splitter<CS<2, 14>>> {
    using data = pipelines::splitter<CS<2, 14>>;
    // One function serves both directions: with a saving archive each step writes, with a loading
    // archive the same step reads. The order of the statements is therefore the file layout, and
    // swapping two of them makes existing files unreadable. This holds for every members function
    // below.
    template <class Archive>
    static void members(Archive& ar, data& line) {
        embed<splitter__PW<CS<2, 14>>>(ar);
        // Both members go through the drop_signals overload of serialize further down, which
        // leaves the archive untouched.
        ar & line.operants;
        ar & line.inputs;
    }
};

// The pipeline-3 splitter does carry data, unlike that of pipeline 2: each of its two members is a
// classifier list of another pipeline.
template <>
struct class_form<pipelines::splitter<CS<3, 16>>> {
    using data = pipelines::splitter<CS<3, 16>>;
    template <class Archive>
    static void members(Archive& ar, data& line) {
        embed<splitter__PW<CS<3, 16>>>(ar);
        // The bridge takes the list itself as its data, so operants must be usable as the CS<5,2>
        // list and inputs as the CS<6,2> list. Each bridge embeds its empty layer and then passes
        // the list to the archive, which ends at the list head.
        embed<input_type_bridge<CS<5, 1>>>(ar, line.operants);
        embed<input_type_bridge<CS<6, 1>>>(ar, line.inputs);
    }
};

// Declared but not defined, so an address without a specialization fails to compile instead of
// getting a default form. The other address templates here work the same way.
template <class Address>
struct cell_with_assoc_line_ct__PW;
template <int P, int L>
struct cell_with_assoc_line_ct__PW<CS<P, L, 3, 3>> {
    using data = ai::echo_record_t<P>;
    // Takes only the record, not the whole cell. The splitter and the index are added by the
    // layers around this one.
    template <class Archive>
    static void members(Archive& ar, data& record) {
        embed<general_echoline_outputcell__PW<CS<P, L, 4, 4>>>(ar, record);
    }
};

template <class Address>
struct cell_with_assoc_line_ct;
// Adds the splitter to the record. The splitter's level is derived from the cell's: a pipeline-2
// cell at level 13 gives CS<2,14> and a pipeline-3 cell at level 15 gives CS<3,16>, the two
// splitters that have a form above.
template <int P, int L>
struct cell_with_assoc_line_ct<CS<P, L, 3, 3>> {
    using data = ai::operant_echoline_outputcell<CS<P, L>>;
    template <class Archive>
    static void members(Archive& ar, data& cell) {
        embed<cell_with_assoc_line_ct__PW<CS<P, L, 3, 3>>>(ar, cell.value);
        embed<T_PB<pipelines::splitter<CS<P, L + 1>>>>(ar, cell.assoc_line);
    }
};

template <class Address>
struct general_echoline_outputcell_with_assoc_line__PW;
template <int P, int L>
struct general_echoline_outputcell_with_assoc_line__PW<CS<P, L, 1, 1>> {
    using data = ai::operant_echoline_outputcell<CS<P, L>>;
    template <class Archive>
    static void members(Archive& ar, data& cell) {
        embed<cell_with_assoc_line_ct<CS<P, L, 3, 3>>>(ar, cell);
        // The index comes last, after the record and the whole splitter, including the classifier
        // lists in pipeline 3.
        ar & cell.index;
    }
};

template <class Address>
struct general_echoline_outputcell_with_assoc_line_a__PW;
template <int P, int L>
struct general_echoline_outputcell_with_assoc_line_a__PW<CS<P, L, 1, 1>> {
    using data = ai::delay_echoline_operant_outputcell_a<CS<P, L>>;
    static_assert(ai::holds_operant_output_cells(P, L), "no operant line at this place");
    template <class Archive>
    static void members(Archive& ar, data& line) {
        ar & list_head(line);
    }
};

// The current line (level b+6) and an operant line (level b+8).
template <int P, int L>
struct class_form<ai::delay_echoline_operant_outputcell_a<CS<P, L>>> {
    using data = ai::delay_echoline_operant_outputcell_a<CS<P, L>>;
    template <class Archive>
    static void members(Archive& ar, data& line) {
        // The level alone does not tell the two kinds apart: level 12 is an operant line in
        // pipeline 2 (4 + 8) but the current line in pipeline 3 (6 + 6), so the test needs P as
        // well. It must stay if constexpr, because the layer of the branch not taken would fail
        // its static_assert if it were instantiated.
        if constexpr (ai::holds_operant_output_cells(P, L)) {
            embed<general_echoline_outputcell_with_assoc_line_a__PW<CS<P, L, 1, 1>>>(ar, line);
        } else {
            embed<delay_echoline_outputcell_a__PW<CS<P, L, 1, 1>>>(ar, line);
        }
    }
};

// Four lines: the array's aligned_array, in place.
template <class Line>
struct class_form<type_array::T_A<4, Line>> {
    using data = type_array::T_A<4, Line>;
    template <class Archive>
    static void members(Archive& ar, data& lines) {
        ar & lines.array;
    }
};

template <class Address>
struct operant_echoline_outputcells__PW;
template <int P, int L>
struct operant_echoline_outputcells__PW<CS<P, L>> : empty_form {
    // Offset 3 from the block's level: 7 in pipeline 2 and 9 in pipeline 3.
    static_assert(ai::echo_place(P, L, 3), "no echo lines at this place");
};

template <int P, int L>
struct class_form<ai::operant_echoline_outputcells<CS<P, L>>> {
    using data = ai::operant_echoline_outputcells<CS<P, L>>;
    template <class Archive>
    static void members(Archive& ar, data& cells) {
        embed<operant_echoline_outputcells__PW<CS<P, L>>>(ar);
        // decltype ties the form to the member's declared type, so a change of that type in the
        // block also changes which form is chosen here.
        embed<T_PB<decltype(cells.output_lines)>>(ar, cells.output_lines);
        embed<T_PB<decltype(cells.operant_line)>>(ar, cells.operant_line);
        embed<T_PB<decltype(cells.operant_output_lines)>>(ar, cells.operant_output_lines);
        // The enum travels through a 32-bit local, which fixes its size in the file whatever its
        // underlying type. When loading, the value copied here is overwritten by the next
        // statement.
        std::int32_t state = static_cast<std::int32_t>(cells.state);
        ar & state;
        // Only a loading archive has put a new value in the local, so only then is it copied back;
        // saving leaves the block unchanged.
        if constexpr (Archive::is_loading::value) cells.state = static_cast<ai::echoline_source>(state);
    }
};

// Levels are counted from the block's own: in pipeline 2 the block at 4 has its ring at 5 and its
// lines at 7, in pipeline 3 the block at 6 has them at 7 and 9.
template <int P, int L>
struct class_form<ai::operant_delay_echoline_class<CS<P, L>>> {
    using data = ai::operant_delay_echoline_class<CS<P, L>>;
    template <class Archive>
    static void members(Archive& ar, data& block) {
        embed<delay_echoline_class__PW<CS<P, L, 1, 1>>>(ar);
        embed<T_PB<ai::delay_echoline_innercell_a<CS<P, L + 1>>>>(ar, block.ring);
        embed<T_PB<ai::operant_echoline_outputcells<CS<P, L + 3>>>>(ar, block.outputcells);
    }
};

template <class Address>
struct input_classifier__PW;
template <int P, int L>
struct input_classifier__PW<CS<P, L>> {
    using data = ai::input_classifier<CS<P, L>>;
    template <class Archive>
    static void members(Archive& ar, data& c) {
        // Writes nothing, but instantiating it checks that a node set with a positive node count
        // exists at this address.
        embed<som_classifier__PW<CS<P, L, 1, 1>>>(ar);
        ar & c.nodes;
        ar & c.node_count;
    }
};

template <int P, int L>
struct class_form<ai::input_classifier<CS<P, L>>> {
    using data = ai::input_classifier<CS<P, L>>;
    template <class Archive>
    static void members(Archive& ar, data& c) {
        embed<input_classifier__PW<CS<P, L>>>(ar, c);
        // The block sits one level below its classifier: classifier CS<2,3> leads to block
        // CS<2,4>, and CS<3,5> to CS<3,6>.
        embed<T_PB<ai::operant_delay_echoline_class<CS<P, L + 1>>>>(ar, c.echolines);
    }
};

}  // namespace persistence

namespace boost::serialization {

template <class Archive, int P, int L>
void serialize(Archive& ar, ai::general_echoline_outputcell<pipelines::CS<P, L>>& cell, const unsigned int) {
    // Each serialize overload in this header makes this call before it touches the archive, while
    // the members functions above do not make it. A new overload should follow the same pattern.
    persistence::clear_pool_request();
    persistence::embed<persistence::general_echoline_outputcell__PW<pipelines::CS<P, L>>>(ar, cell.value);
}

// Entry point for a cell archived as an object of its own. The embedded layers nest inwards to the
// record, then add the splitter and the index on the way out.
template <class Archive, int P, int L>
void serialize(Archive& ar, ai::operant_echoline_outputcell<pipelines::CS<P, L>>& cell, const unsigned int) {
    persistence::clear_pool_request();
    persistence::embed<persistence::general_echoline_outputcell_with_assoc_line__PW<pipelines::CS<P, L, 1, 1>>>(ar,
                                                                                                              cell);
}

template <class Archive, int P, int L>
void serialize(Archive& ar, ai::delay_echoline_outputcell_a<pipelines::CS<P, L>>& line, const unsigned int) {
    persistence::clear_pool_request();
    // An address of two numbers selects the depth-0 layer, the one for output lines; the current
    // line uses the same template at depth 1,1.
    persistence::embed<persistence::delay_echoline_outputcell_a__PW<pipelines::CS<P, L>>>(ar, line);
}

template <class Archive, int P, int L>
void serialize(Archive& ar, ai::delay_echoline_operant_outputcell_a<pipelines::CS<P, L>>& line, const unsigned int) {
    persistence::clear_pool_request();
    // Calls the form directly, with no T_PB layer around it, because an operant line is reached
    // here as an element of its array. The form still picks the layer by place.
    persistence::class_form<ai::delay_echoline_operant_outputcell_a<pipelines::CS<P, L>>>::members(ar, line);
}

// Empty on purpose, yet needed: the pipeline-2 splitter passes its two members to the archive, and
// without this overload Boost would look for a serialize member in the class.
template <class Archive, int P>
void serialize(Archive&, ai::drop_signals<pipelines::CS<P, 1>>&, const unsigned int) {
    persistence::clear_pool_request();
}

// Untracked objects get no object id in the archive, so one reached twice through pointers would
// be stored twice. Making one of these types tracked would add ids and change the file layout. The
// specializations must also be visible before the first use that instantiates tracking_level for
// the type.
template <int P, int L>
struct tracking_level<ai::general_echoline_outputcell<pipelines::CS<P, L>>> : persistence::untracked {};
template <int P, int L>
struct tracking_level<ai::operant_echoline_outputcell<pipelines::CS<P, L>>> : persistence::untracked {};
template <int P, int L>
struct tracking_level<ai::delay_echoline_outputcell_a<pipelines::CS<P, L>>> : persistence::untracked {};
template <int P, int L>
struct tracking_level<ai::delay_echoline_operant_outputcell_a<pipelines::CS<P, L>>> : persistence::untracked {};
template <int P>
struct tracking_level<ai::drop_signals<pipelines::CS<P, 1>>> : persistence::untracked {};

}  // namespace boost::serialization
