// The persisted forms of the cells by the bytes the format gives them once
// their types are known: a 32-node classifier 660 bytes, a 4-node one 100, a
// delay element 211, an empty bucket 20; and the forms' round trips.
#include <cfloat>
#include <cstdint>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "net/bucket_table.h"
#include "net/delay_elements.h"
#include "persistence/bucket_table_forms.h"
#include "persistence/classifier_forms.h"
#include "persistence/delay_element_forms.h"
#include "persistence/network_chains.h"
#include "persistence/session.h"
#include "tests/persistence/file_bytes.h"

namespace {

using persistence_tests::file_bytes;
using persistence_tests::hex;
using persistence_tests::save_body;

template <int P>
using classifier_list = ai::operant_assoc_cell_a<pipelines::CS<P, 2>>;

// Node pairs, node counts and weights that differ from one another.
template <class Classifier>
void stamp(Classifier& c, float base) {
    constexpr int n = Classifier::N;
    for (int i = 0; i < n; ++i) {
        c.som_a.nodes[i] = ai::make_raw(base + static_cast<float>(i), 1.0f + static_cast<float>(i));
        c.som_b.nodes[i] = ai::make_raw(-base - static_cast<float>(i), 0.5f * static_cast<float>(i));
        c.mix_weights[i] = base * 0.25f + static_cast<float>(i);
    }
    c.som_a.node_count = n - 1;
    c.som_b.node_count = 3;
}

template <class Classifier>
file_bytes classifier_values(const Classifier& c) {
    constexpr int n = Classifier::N;
    file_bytes b;
    for (const auto* som : {&c.som_a.nodes, &c.som_b.nodes}) {
        b.u32(n);
        for (int i = 0; i < n; ++i) b.f32((*som)[i].weighted_sum).f32((*som)[i].weight);
        b.i32(som == &c.som_a.nodes ? c.som_a.node_count : c.som_b.node_count);
    }
    b.u32(n);
    for (int i = 0; i < n; ++i) b.f32(c.mix_weights[i]);
    return b;
}

// The list's bytes after its second classifier end with the null forward link
// and the reference to its one segment.
template <int P>
void expect_classifier_bytes(std::size_t size) {
    classifier_list<P> list;
    stamp(*list.emplace_back(), 1.5f);
    stamp(*list.emplace_back(), 7.25f);
    const std::string body = save_body(list);
    // Class ids: the list 0, its head 1, the segment 2.
    const std::string tail = file_bytes().null_pointer().known_type_object(2, 0);
    ASSERT_GT(body.size(), size + tail.size());
    EXPECT_EQ(hex(body.substr(body.size() - tail.size())), hex(tail));
    const std::string second = body.substr(body.size() - tail.size() - size, size);
    EXPECT_EQ(hex(second), hex(classifier_values(*list.at(1)).str()));

    classifier_list<P> loaded;
    persistence_tests::load_file(persistence_tests::header_bytes() + body, loaded);
    ASSERT_EQ(loaded.size(), 2);
    EXPECT_EQ(classifier_values(*loaded.at(1)).str(), classifier_values(*list.at(1)).str());
    EXPECT_EQ(loaded.at(1)->target, nullptr) << "the second pass sets the target";
    loaded.clear();
    list.clear();
}

TEST(ClassifierForm, AfterItsFirstAppearanceA32NodeClassifierTakes660Bytes) { expect_classifier_bytes<11>(660); }

TEST(ClassifierForm, AfterItsFirstAppearanceA4NodeClassifierTakes100Bytes) { expect_classifier_bytes<6>(100); }

TEST(DelayElementForm, AfterItsFirstAppearanceADelayElementTakes211Bytes) {
    ai::operants_echoline_outputcell_a<pipelines::CS<1, 9>> line;
    line.construct();
    linked_list::resize_numbered(line, 2);
    ai::delay_element<1>& d = *line.at(1);
    d.flag = true;
    float v = 1.0f;
    const auto stamp_cell = [&v](auto& cell) {
        cell.value = ai::make_raw(v, v + 0.5f);
        cell.prediction = ai::make_raw(v + 1.0f, v + 1.5f);
        cell.l_prediction_0.scalar_a = v + 2.0f;
        cell.l_prediction_0.value = ai::make_raw(v + 3.0f, v + 3.5f);
        cell.l_prediction_0.scalar_b = v + 4.0f;
        cell.l_prediction_1.scalar_a = v + 5.0f;
        cell.l_prediction_1.value = ai::make_raw(v + 6.0f, v + 6.5f);
        cell.l_prediction_1.scalar_b = v + 7.0f;
        v += 10.0f;
    };
    stamp_cell(d.cell_11);
    stamp_cell(d.cell_12);
    stamp_cell(d.cell_13);
    stamp_cell(d.cell_14);

    const auto cell_bytes = [](file_bytes& b, const auto& cell, bool with_pointer_list) {
        b.f32(cell.value.weighted_sum).f32(cell.value.weight);
        // An empty pointer list, then no owning element.
        if (with_pointer_list) b.i32(0).null_pointer().null_pointer().null_pointer();
        b.f32(cell.prediction.weighted_sum).f32(cell.prediction.weight);
        for (const auto* s : {&cell.l_prediction_0.value, &cell.l_prediction_1.value}) {
            const bool first = s == &cell.l_prediction_0.value;
            b.f32(s->weighted_sum).f32(s->weight);
            b.f32(first ? cell.l_prediction_0.scalar_a : cell.l_prediction_1.scalar_a);
            b.f32(first ? cell.l_prediction_0.scalar_b : cell.l_prediction_1.scalar_b);
        }
    };
    // Object ids: the segment 0, the delay elements 1 and 2.
    file_bytes expected;
    expected.u32(2).u8(1);
    cell_bytes(expected, d.cell_11, false);
    cell_bytes(expected, d.cell_12, false);
    cell_bytes(expected, d.cell_13, false);
    cell_bytes(expected, d.cell_14, true);
    expected.i32(1);
    ASSERT_EQ(expected.str().size(), 211u);

    const std::string body = save_body(persistence::list_head(line));
    const std::string tail = file_bytes().null_pointer().known_type_object(1, 0);
    EXPECT_EQ(hex(body.substr(body.size() - tail.size() - 211, 211)), hex(expected.str()));
    line.clear();
}

TEST(BucketTableForm, AfterTheFirstAnEmptyBucketTakes20Bytes) {
    ai::classifier_bucket_table table;
    ai::init_classifier_bucket_blocks(table);
    const std::string body = save_body(table);
    // The table: class information, object id 0, its empty __PW layer. The
    // five array levels: class information at the first array of each
    // level, a count of 4 at all 1 + 4 + 16 + 64 + 256 of them. The first
    // bucket: class information and id, its empty __PW layer, two bridges
    // each with its empty __PW layer and its empty list (class information of
    // the list and its head, count 0, two null pointers). Then 1023 buckets.
    const std::size_t first_bucket = 2 + 4 + 2 + 2 * (2 + 2 + 2 + 2 + 4 + 2 + 2);
    const std::size_t arrays = 5 * (2 + 2) + 4 * (1 + 4 + 16 + 64 + 256);
    EXPECT_EQ(body.size(), 2 + 4 + 2 + arrays + first_bucket + 1023 * 20);
    const std::string last = file_bytes()
                                 .u32(1024)
                                 .i32(0)
                                 .null_pointer()
                                 .null_pointer()
                                 .i32(0)
                                 .null_pointer()
                                 .null_pointer();
    EXPECT_EQ(hex(body.substr(body.size() - 20)), hex(last));

    ai::classifier_bucket_table loaded;
    persistence_tests::load_file(persistence_tests::header_bytes() + body, loaded);
    EXPECT_EQ(save_body(loaded), body);
}

}  // namespace
