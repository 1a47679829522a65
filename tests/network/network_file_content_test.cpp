// The content of a network file: the bytes the format gives a network, the
// round trip, and what a load makes of a damaged file.
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "network/network.h"
#include "persistence/session.h"
#include "runtime/my_flexi_semaphore.h"
#include "runtime/thread_alloc_policy.h"
#include "tests/network/network_test_support.h"
#include "tests/network/format_file.h"
#include "tests/persistence/file_bytes.h"

namespace content_tests {

// A tracked type no network holds: written after the network, its class id
// and object id tell how many classes and objects the network's file has.
struct probe {
    // Has no data to write, so a probe saved through a pointer costs 8 bytes: class id (2), class
    // information (2) and object id (4). The count test cuts the file by that number, so a member
    // added here would break it.
    template <class Archive>
    void serialize(Archive&, unsigned) {}
};

}  // namespace content_tests

// Tracking puts an object id in front of the probe. Without it the count test would have no object
// number to read.
PERSISTENCE_TRACKING(content_tests::probe, tracked)

namespace {

using namespace net_tests;
using persistence_tests::file_bytes;
using persistence_tests::header_bytes;
using pc = ai::pipelines_collection;

// Saves the network as it stands and returns the bytes. A second call on an unchanged network must
// give the same string, which the round trip tests rely on.
std::string save_of(network& net) {
    std::ostringstream os(std::ios::binary);
    net.save_to_stream(os);
    return os.str();
}

// Loads into the same network object, so the tests look elements up again afterwards rather than
// keep references taken before the load.
bool load_of(network& net, const std::string& file) {
    std::istringstream is(file, std::ios::binary);
    return net.load_from_stream(is);
}

// Where two files part, for a readable failure.
std::string difference(const std::string& actual, const std::string& expected) {
    // Stops at the first unequal byte or at the end of the shorter string. For "abc" against
    // "abcd" i ends at 3, and the message gives byte 3 of 3, expected 4.
    std::size_t i = 0;
    while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
    // Both ends reached together means equal files. A file that is merely a prefix of the other
    // still counts as different.
    if (i == actual.size() && i == expected.size()) return "";
    const auto around = [i](const std::string& s) {
        // Shows up to 16 bytes before the difference and 48 in total: for i = 100, bytes 84 to
        // 131. Since i is at most the length of either string, substr cannot throw.
        const std::size_t from = i < 16 ? 0 : i - 16;
        return persistence_tests::hex(s.substr(from, 48));
    };
    return "first difference at byte " + std::to_string(i) + " of " + std::to_string(actual.size()) + " (expected " +
           std::to_string(expected.size()) + ")\n  actual:   " + around(actual) + "\n  expected: " + around(expected);
}

// Values that differ from one another and from what construction leaves.
class stamp {
public:
    // Steps of 0.75 (0.75, 1.5, 2.25 and so on) are exact in a float at these sizes, so no two
    // calls on one stamp give the same number and none gives 0.
    float next() { return value_ += 0.75f; }
    // C++ leaves the order of the two next() calls open, so either half may get the smaller
    // number. Expected bytes must therefore come from the cells, not from constants.
    ai::cell_value pair() { return ai::make_raw(next(), next()); }
    template <std::size_t N>
    void lanes(ai::weights_A<N>& w) {
        for (std::size_t i = 0; i < N; ++i) w[i] = next();
    }
    template <class Cell>
    void additive(Cell& c) {
        c.value = pair();
        c.prediction = pair();
        // A braced list is evaluated from left to right, so here the numbers rise in the order
        // written. The two predictions get different values, which makes a swap between them
        // visible.
        c.l_prediction_0 = {{}, next(), pair(), next()};
        c.l_prediction_1 = {{}, next(), pair(), next()};
    }
    // Record r gets r + 1 levels, so two records hold one and two levels. A level count taken from
    // the wrong record then changes the bytes.
    template <class Levels>
    void energy(Levels& levels, int records) {
        for (int r = 0; r < records; ++r) {
            auto* record = levels.records.emplace_back();
            record->value = next();
            // Set to a value other than 0, so that the test after the load can tell a dropped
            // energy, which reads 0, from one that was kept.
            record->energy = 99.0f;  // not persisted
            // The levels must exist before the loop below reaches them through at(t).
            record->resize_levels(r + 1);
            for (int t = 0; t <= r; ++t) record->levels.at(t)->value = next();
        }
        // The count follows the records just made; it is not a stamp value, unlike the three
        // fields after it.
        levels.term_count = records;
        levels.best_energy = next();
        levels.best_value = next();
        levels.gap = next();
    }
    template <class Classifier>
    void classifier(Classifier& c) {
        for (int i = 0; i < Classifier::N; ++i) {
            c.som_a.nodes[i] = pair();
            c.som_b.nodes[i] = pair();
            c.mix_weights[i] = next();
        }
        // One below the full number of nodes, so that the nodes in use and the node capacity
        // cannot be taken for each other in the bytes.
        c.som_a.node_count = Classifier::N - 1;
    }
    // Fills single cells at different places in each line (3, 1, 0, 2), so lines or cells written
    // in the wrong order show. The state is passed in so that the two callers can use different
    // ones.
    template <class Block>
    void echo_block(Block& block, ai::echoline_source state) {
        lanes(block.ring.at(3)->value);
        // Names the ring cell filled just above. The position has to lie inside the ring, or the
        // load refuses the file.
        block.ring.position = 3;
        lanes(block.outputcells.output_lines[2].at(1)->value);
        lanes(block.outputcells.operant_line.at(0)->value);
        lanes(block.outputcells.operant_output_lines[1].at(2)->value);
        block.outputcells.operant_output_lines[3].at(0)->index = 7;
        block.outputcells.state = state;
    }
    // Gives each of the four delay elements used here its own mark, apart from place 0, which is
    // left as constructed. Classifiers and pointer items are later attached to these same
    // elements.
    template <class Block>
    void delay_block(Block& block) {
        block.ring.at(0)->value = pair();
        block.ring.position = 0;
        block.delay_lines.at(1)->flag = true;
        // The index 5 differs from the element's place, 2, so a reader that numbered elements by
        // place instead of keeping the stored index would be caught.
        block.delay_lines.at(2)->index = 5;
        additive(block.delay_lines.at(3)->cell_11);
        additive(block.delay_lines.at(3)->cell_14);
    }

private:
    // Shared by all the fillers above: the order of calls on one stamp decides which cell gets
    // which number.
    float value_ = 0.0f;
};

// Each index runs from 0 to 3, and five of them make the 4 x 4 x 4 x 4 x 4 = 1024 buckets. The
// root is looked up on each call, so the result belongs to the network's present roots.
ai::classifier_bucket& bucket(int d, int o, int r, int i, int e) {
    return pc::classifier_buckets->buckets[d][o][r][i][e];
}

// One element of each kind with values everywhere the format reaches, one
// classifier of each kind with its target, and non-empty pointer lists.
void build_one_of_each(network& net) {
    // The elements have to be made first, because everything below takes references into them and
    // points classifiers at their delay elements.
    net.resize_pipeline1_level2(1);
    net.resize_pipeline3_level2(1);
    net.resize_pipeline13_level2_locked();
    // One stamp serves the whole network, so a value that lands in the wrong element differs from
    // the one expected there.
    stamp s;

    ai::input_element& in = *pc::input_element_at(0);
    in.base_cell.value = s.pair();
    in.input_cell.value = s.pair();
    in.input_cell.previous_value = s.pair();
    in.input_cell.classifier.nodes[5] = s.pair();
    // Seven of this classifier's eight nodes. A count above 8 would make the load refuse the file.
    in.input_cell.classifier.node_count = 7;
    s.echo_block(in.input_cell.classifier.echolines, ai::echoline_source::operant_line);
    in.input_cell.trial_value = s.pair();
    s.energy(in.input_cell.energy_levels, 2);
    in.diff_cell.value = s.pair();
    in.diff_cell.previous_value = s.pair();
    s.delay_block(in.delay_block);

    ai::pipeline13_element& p13 = *pc::pipeline13_element_at(0);
    p13.base_cell.value = s.pair();
    p13.reference_cell.value = s.pair();
    p13.reference_cell.previous_value = s.pair();
    p13.difference_cell.value = s.pair();
    p13.difference_cell.previous_value = s.pair();
    s.delay_block(p13.delay_block);

    ai::output_element& out = *pc::output_element_at(0);
    s.additive(out.predicted_cell);
    out.predicted_cell.previous_value = s.pair();
    out.predicted_cell.flag = true;
    out.converging_cell.value = s.pair();
    out.converging_cell.previous_value = s.pair();
    out.converging_cell.trial_value = s.pair();
    out.converging_cell.flag = true;
    out.classifier.nodes[1] = s.pair();
    out.classifier.node_count = 3;
    s.echo_block(out.classifier.echolines, ai::echoline_source::output_lines);
    out.operant_value = s.pair();
    s.energy(out.energy_levels, 1);

    // The classifiers: of pipelines 5 and 6 in an operant output line cell,
    // of 11 and 12 in a bucket; one without a target.
    auto& line_cell = *out.classifier.echolines.outputcells.operant_output_lines[2].at(1);
    // The targets cross over: the classifier in operants points into the pipeline-13 element, the
    // one in inputs into the input element. They must be delay elements of this network, since a
    // pointer to anything else fails the save.
    auto* c5 = line_cell.assoc_line.operants.emplace_back();
    s.classifier(*c5);
    c5->target = p13.delay_block.delay_lines.at(1);
    auto* c6 = line_cell.assoc_line.inputs.emplace_back();
    s.classifier(*c6);
    c6->target = in.delay_block.delay_lines.at(3);
    auto* c11 = bucket(1, 2, 3, 0, 1).operants.emplace_back();
    s.classifier(*c11);
    c11->target = p13.delay_block.delay_lines.at(0);
    s.classifier(*bucket(1, 2, 3, 0, 1).operants.emplace_back());
    auto* c12 = bucket(3, 0, 0, 2, 1).inputs.emplace_back();
    s.classifier(*c12);
    c12->target = in.delay_block.delay_lines.at(2);

    // Pointer lists: items naming buckets (one null), owned by their element.
    auto& items = in.delay_block.delay_lines.at(2)->cell_14.assoc_cells;
    // The container must be an element that the save has already written when it reaches this
    // list. The element that holds the list meets that; a later one makes the save throw.
    items.set_container(&in);
    items.emplace_back()->bucket = &bucket(0, 0, 0, 0, 1);
    items.emplace_back();
    items.emplace_back()->bucket = &bucket(3, 3, 3, 3, 3);
    auto& p13_items = p13.delay_block.delay_lines.at(0)->cell_14.assoc_cells;
    p13_items.set_container(&p13);
    p13_items.emplace_back()->bucket = &bucket(1, 2, 3, 0, 1);
}

// Fixes the first bytes against literal numbers, independent of both the writer and the
// handwritten format code that the other tests use.
TEST(NetworkFile, StartsAsTheFormatSays) {
    network net;
    populate(net);
    // The root of the inputs (class id 0, tracked, object id 0); its list
    // head's class information; one segment; the segment (class id 2,
    // tracked, object id 1); its element block's class information; three
    // elements, the first with its class information and object id 2.
    const std::string start = file_bytes()
                                  .i16(0)
                                  .u8(1)
                                  .u8(0)
                                  .u32(0)
                                  .u8(0)
                                  .u8(0)
                                  .i32(1)
                                  .i16(2)
                                  .u8(1)
                                  .u8(0)
                                  .u32(1)
                                  .u8(0)
                                  .u8(0)
                                  .i32(3)
                                  .u8(1)
                                  .u8(0)
                                  .u32(2);
    const std::string file = save_of(net);
    // Compares the 35 header bytes and the 34 bytes spelled out above, 69 in all. Hex text keeps a
    // mismatch readable.
    EXPECT_EQ(persistence_tests::hex(file.substr(0, 35 + start.size())),
              persistence_tests::hex(header_bytes() + start));
}

// The handwritten file is built from the live cells before the load replaces them, and kept as a
// string. It serves twice: against the save, and then as input to the reader.
TEST(NetworkFile, IsTheFormatsFileForOneOfEachKind) {
    network net;
    build_one_of_each(net);
    format_tests::format_file hand;
    const std::string expected = format_tests::format_network_file(hand);
    const std::string saved = save_of(net);
    EXPECT_EQ(difference(saved, expected), "");

    // The reader takes the format's file and writes it back the same.
    ASSERT_TRUE(load_of(net, expected)) << net.load_failure().text();
    EXPECT_EQ(difference(save_of(net), expected), "");
}

// The counts the format gives the file of a fresh network (3 inputs, 2
// outputs, 1 pipeline-13 element, no classifier): tracked objects are the
// four roots, 1024 buckets, the level-2 and delay elements and every
// segment; per input element 1 + its ring, nine echo lines, delay ring and
// delay line (12 segments) + 4 delay elements; per output element its ring
// and nine lines; the pipeline-13 element 1 + 2 segments + 4 delay elements;
// one segment per root list.
TEST(NetworkFile, AFreshNetworkHasTheSizeAndCountsOfTheFormat) {
    network net;
    populate(net);
    // The count below leaves classifiers out. A segment still in this list would be a tracked
    // object and raise the total.
    pc::classifier_buckets->buckets[1][2][3][0][1].operants.clear();
    // This gives 4 + 1024 + 3 + 51 + 20 + 7 = 1109. The term for the outputs has no 1 for the
    // element itself: only its ring and nine lines take object ids.
    const std::uint32_t objects = 4 + 1024 + 3 + 3 * (1 + 12 + 4) + 2 * 10 + (1 + 2 + 4);
    format_tests::format_file hand;
    const std::string expected = format_tests::format_network_file(hand);
    EXPECT_EQ(hand.objects(), objects);

    std::ostringstream os(std::ios::binary);
    {
        // The passes are called one by one here so that the probe can go into the same archive and
        // continue its numbering. The block ends the session before the bytes are taken.
        persistence::save_session session(os);
        net.save_net_globals(session.archive(), -1);
        net.save_net_chains(session.archive(), -1);
        const content_tests::probe p;
        const content_tests::probe* pointer = &p;
        session.archive() << pointer;
    }
    const std::string file = os.str();
    // Drops the probe's 8 bytes, leaving what the two passes wrote together with the header.
    const std::string network_part = file.substr(0, file.size() - 8);
    std::int16_t class_id = 0;
    std::uint32_t object_id = 0;
    std::memcpy(&class_id, file.data() + network_part.size(), 2);
    // The object id starts 4 bytes in, after the class id (2) and the class information (2).
    // memcpy is used because the position in the string need not be aligned for the type.
    std::memcpy(&object_id, file.data() + network_part.size() + 4, 4);
    EXPECT_EQ(network_part.size(), expected.size());
    // Ids count from 0, so the next free id equals the number given out: with objects 0 to 1108 in
    // the file, the probe gets 1109.
    EXPECT_EQ(static_cast<std::size_t>(class_id), hand.classes()) << "class ids of the network's file";
    EXPECT_EQ(object_id, objects) << "objects of the network's file";
    EXPECT_EQ(difference(network_part, expected), "");
}

TEST(NetworkFile, SaveLoadSaveIsByteIdentical) {
    struct row {
        const char* name;
        // A plain function pointer, so the lambdas in the table can have no captures.
        void (*build)(network&);
    };
    const row rows[] = {
        {"fresh", [](network& net) { populate(net); }},
        {"classifiers and pointer lists", build_one_of_each},
        {"classifiers in many buckets",
         [](network& net) {
             populate(net);
             int k = 0;
             // Every seventh bucket is filled, 146 of the 1024. The number of operants changes
             // with k: 7 for k = 7, 14 for k = 14, 6 for k = 21 and none for k = 105, where the
             // inputs list alone gets a classifier.
             pc::for_each_classifier_bucket([&k](ai::classifier_bucket& b) {
                 if (++k % 7 != 0) return;
                 for (int n = 0; n < k % 15; ++n) {
                     auto* c = b.operants.emplace_back();
                     c->mix_weights[n] = static_cast<float>(k);
                     // The remainder keeps the place within the four delay elements and lets
                     // several classifiers share one target, which must load as one object.
                     c->target = pc::pipeline13_element_at(0)->delay_block.delay_lines.at(n % 4);
                 }
                 auto* c = b.inputs.emplace_back();
                 c->target = pc::input_element_at(k % 3)->delay_block.delay_lines.at(k % 4);
             });
         }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        network net;
        r.build(net);
        // Taken before the load, because the load gives the network new contents; the counts are
        // compared first, so a lost element is named before the byte comparison reports it.
        const root_look before = look_at_roots();
        const std::string first = save_of(net);
        ASSERT_TRUE(load_of(net, first)) << net.load_failure().text();
        const root_look after = look_at_roots();
        EXPECT_EQ(after.inputs, before.inputs);
        EXPECT_EQ(after.outputs, before.outputs);
        EXPECT_EQ(after.pipeline13, before.pipeline13);
        EXPECT_EQ(after.classifiers, before.classifiers);
        EXPECT_EQ(difference(save_of(net), first), "");
        EXPECT_TRUE(network_lock_free());
    }
}

// Compares addresses, not values: a pointer must lead to the loaded element itself, not to a copy
// or to an object from before the load.
TEST(NetworkFile, TargetsAndPointerItemsComeBackAsTheLoadedObjects) {
    network net;
    build_one_of_each(net);
    ASSERT_TRUE(load_of(net, save_of(net))) << net.load_failure().text();
    ai::input_element& in = *pc::input_element_at(0);
    ai::pipeline13_element& p13 = *pc::pipeline13_element_at(0);
    auto& b = bucket(1, 2, 3, 0, 1).operants;
    ASSERT_EQ(b.size(), 2);
    EXPECT_EQ(b.at(0)->target, p13.delay_block.delay_lines.at(0));
    EXPECT_EQ(b.at(1)->target, nullptr);
    EXPECT_EQ(bucket(3, 0, 0, 2, 1).inputs.at(0)->target, in.delay_block.delay_lines.at(2));
    auto& line_cell = *pc::output_element_at(0)->classifier.echolines.outputcells.operant_output_lines[2].at(1);
    EXPECT_EQ(line_cell.assoc_line.operants.at(0)->target, p13.delay_block.delay_lines.at(1));
    EXPECT_EQ(line_cell.assoc_line.inputs.at(0)->target, in.delay_block.delay_lines.at(3));

    auto& items = in.delay_block.delay_lines.at(2)->cell_14.assoc_cells;
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items.container(), &in);
    EXPECT_EQ(items.at(0)->bucket, &bucket(0, 0, 0, 0, 1));
    EXPECT_EQ(items.at(1)->bucket, nullptr);
    EXPECT_EQ(items.at(2)->bucket, &bucket(3, 3, 3, 3, 3));
    // The segment's link to its list is to be the loaded list's own address, so it has to be set
    // anew by the load.
    EXPECT_EQ(items.first->owner, &items);
    EXPECT_EQ(in.input_cell.energy_levels.records.at(1)->energy, 0.0f) << "energies are not kept";
}

// ---- damaged files ----

// Four fresh roots and nothing held: what a failed load leaves.
void expect_failed_load(network& net, const std::string& file, const std::string& reason) {
    // Copied first, because the load may change this thread's allocation policy while it runs and
    // must put it back even when it fails.
    const thread_alloc_policy before = t_alloc_policy;
    EXPECT_FALSE(load_of(net, file));
    // An empty reason is found in any text, so callers that pass "" check only the failure and the
    // state left behind.
    EXPECT_NE(net.load_failure().text().find(reason), std::string::npos) << "\"" << net.load_failure().text() << "\"";
    EXPECT_TRUE(fresh_roots(look_at_roots()));
    EXPECT_TRUE(network_lock_free());
    EXPECT_EQ(t_alloc_policy.alignment, before.alignment);
    EXPECT_EQ(t_alloc_policy.keep_alignment, before.keep_alignment);
    EXPECT_EQ(t_alloc_policy.pool_request, 0);
    EXPECT_EQ(t_alloc_policy.level, 0);
}

// Every cut of the file of one element of each kind, in 32 interleaved
// shares (each case its own process), so that the sanitizer build keeps
// within a case's time.
constexpr std::size_t cut_shares = 32;

// The parameter is the number of a share, from 0 to 31.
class NetworkLoadCut : public testing::TestWithParam<std::size_t> {};

TEST_P(NetworkLoadCut, EveryCutOfASmallFileGivesAFreshNetwork) {
    network net;
    build_one_of_each(net);
    const std::string file = save_of(net);
    // Share 3 tries the lengths 3, 35, 67 and so on. Together the shares cover each length from 0
    // to one below the full size exactly once.
    for (std::size_t n = GetParam(); n < file.size(); n += cut_shares) {
        SCOPED_TRACE("cut to " + std::to_string(n));
        expect_failed_load(net, file.substr(0, n), "");
        // Stops at the first bad cut, as the following ones would mostly repeat its message.
        if (testing::Test::HasFailure()) break;
    }
    // The same network object must still take the whole file after all the failed loads.
    EXPECT_TRUE(load_of(net, file)) << net.load_failure().text();
}

INSTANTIATE_TEST_SUITE_P(Shares, NetworkLoadCut, testing::Range<std::size_t>(0, cut_shares));

// Overwrites bytes in place, so the offsets of everything after the patch stay valid. The file is
// passed by value and the caller's copy is untouched.
std::string patched(std::string file, std::size_t at, const std::string& bytes) {
    file.replace(at, bytes.size(), bytes);
    return file;
}

TEST(NetworkLoad, ADamagedFileGivesAFreshNetworkAndSaysWhy) {
    network net;
    populate(net);
    const std::string file = save_of(net);
    // Offsets after the header: the first root's class id 0, tracking flag 2,
    // its list's segment count 4, the first segment's element count 24.
    constexpr std::size_t root = 35;
    // The list's count sits at 10: class id 2, class information 2, object id 4, list head's class
    // information 2. Then come that count (4), the segment's class id (2), its information (2),
    // its object id (4) and the block's information (2), which makes 24.
    constexpr std::size_t element_count = root + 24;
    // The last item of the file is the backward link of the pipeline-13
    // element's delay line, null; a reference in its place to object 0 (the
    // first root) names an object of another type.
    format_tests::format_file hand;
    // Run for its side effect: it meets the classes in file order, so that class_id() below can
    // answer. The returned text is not needed.
    format_tests::format_network_file(hand);
    // Guards the assumption that the file ends in a null pointer, two bytes long, before those
    // bytes are replaced by a six-byte reference.
    ASSERT_EQ(file.substr(file.size() - 2), file_bytes().null_pointer().str());
    const std::string wrong_type =
        file.substr(0, file.size() - 2) +
        file_bytes().i16(static_cast<std::int16_t>(
                          hand.class_id("linked_list::base_linked_list_item<pipelines::elem_with_index_pct<CS<13,10>>>")))
            .u32(0)
            .str();
    struct row {
        const char* name;
        std::string file;
        const char* reason;
    };
    const row rows[] = {
        {"an element count beyond the capacity", patched(file, element_count, file_bytes().i32(9)),
         "segment holds 9 elements, capacity 8"},
        {"a segment count beyond the chain", patched(file, root + 10, file_bytes().i32(2)),
         "only the last may hold fewer"},
        {"a class id out of range", patched(file, root, file_bytes().i16(7)), "class id 7 beyond"},
        {"a tracking flag of 2", patched(file, root + 2, file_bytes().u8(2)), "tracking flag 2"},
        {"a tracked type stored untracked", patched(file, root + 2, file_bytes().u8(0)), "tracking flag 0"},
        {"a pointer to an object of another type", wrong_type, "another type"},
        {"no roots", header_bytes() + file_bytes().null_pointer().null_pointer().null_pointer().null_pointer().str(),
         "root of the network is missing"},
        {"another signature", patched(file, 4, "S"), "invalid signature"},
        {"library version 4", patched(file, 26, file_bytes().u8(4)), "unsupported version"},
        {"trailing bytes are not read", file + "x", ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // An empty reason marks a row whose file must load.
        if (*r.reason == '\0') {
            EXPECT_TRUE(load_of(net, r.file)) << net.load_failure().text();
            continue;
        }
        expect_failed_load(net, r.file, r.reason);
    }
}

// Here the bytes are well formed and the values are not: the damage is done to the live network,
// the save writes it as it is, and the load has to refuse it.
TEST(NetworkLoad, ANetworkThePassesCannotWorkOnIsRefused) {
    struct row {
        const char* name;
        void (*damage)();
        const char* reason;
    };
    // Values just outside what is accepted, such as 9 nodes of 8 or a position of -2, where -1 is
    // still allowed. Several rows damage an element other than the first, so that the reason must
    // name the right one.
    const row rows[] = {
        {"a ring position past the ring",
         [] { pc::input_element_at(1)->delay_block.ring.position = 33; }, "input element 1: delay ring position 33"},
        {"a ring position before -1",
         [] { pc::output_element_at(0)->classifier.echolines.ring.position = -2; }, "echo ring position -2"},
        {"more nodes in use than the node set has",
         [] { pc::input_element_at(0)->input_cell.classifier.node_count = 9; }, "node count 9 of 8 nodes"},
        {"a negative node count", [] { pc::output_element_at(1)->classifier.node_count = -1; }, "node count -1"},
        {"an output line of five cells",
         [] { pc::output_element_at(0)->classifier.echolines.outputcells.output_lines[3].grow_to(5); },
         "output line of 5 cells"},
        {"an operant line of three cells",
         [] { pc::input_element_at(2)->input_cell.classifier.echolines.outputcells.operant_line.resize(3, true, true); },
         "operant line of 3 cells"},
        {"a delay line of three delay elements",
         [] { linked_list::resize_numbered(pc::pipeline13_element_at(0)->delay_block.delay_lines, 3); },
         "pipeline-13 element 0: delay line of 3 cells"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        network net;
        populate(net);
        r.damage();
        // This save has to go through; the refusal belongs to the load.
        const std::string file = save_of(net);
        expect_failed_load(net, file, r.reason);
    }
}

// ---- what the writer refuses ----

TEST(NetworkSave, APointerToAnObjectOutsideTheNetworkFailsTheSave) {
    struct row {
        const char* name;
        void (*damage)(ai::delay_element<1>& stray, ai::classifier_bucket& stray_bucket);
    };
    const row rows[] = {
        {"a classifier's target",
         [](ai::delay_element<1>& stray, ai::classifier_bucket&) {
             bucket(0, 1, 2, 3, 0).inputs.emplace_back()->target = &stray;
         }},
        {"a pointer item's bucket",
         [](ai::delay_element<1>&, ai::classifier_bucket& stray_bucket) {
             pc::input_element_at(0)->delay_block.delay_lines.at(0)->cell_14.assoc_cells.emplace_back()->bucket =
                 &stray_bucket;
         }},
        {"a pointer list's element written later",
         [](ai::delay_element<1>&, ai::classifier_bucket&) {
             pc::input_element_at(0)->delay_block.delay_lines.at(0)->cell_14.assoc_cells.set_container(
                 pc::input_element_at(2));
         }},
    };
    // In the first two rows the pointer leads outside the network. In the third it leads to input
    // element 2, which the save has not yet written when it reaches the list in element 0.
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        network net;
        populate(net);
        ai::delay_element<1> stray;
        ai::classifier_bucket stray_bucket;
        r.damage(stray, stray_bucket);
        std::ostringstream os(std::ios::binary);
        EXPECT_THROW(net.save_to_stream(os), std::exception);
        EXPECT_EQ(t_alloc_policy.pool_request, 0);
        // The strays are destroyed before net, as locals go in reverse order. Taking the pipelines
        // down here removes the pointers to them while they still exist, and net then gets new
        // roots.
        net.destroy_pipelines();
        net.create_pipelines();
    }
}

TEST(NetworkSave, AnElementCopiedWithItsPointerListKeepsTheListsElement) {
    network net;
    populate(net);
    auto& items = pc::input_element_at(0)->delay_block.delay_lines.at(1)->cell_14.assoc_cells;
    items.set_container(pc::input_element_at(0));
    items.emplace_back()->bucket = &bucket(2, 2, 2, 2, 2);
    // The copy names the element the source named, one the file holds
    // before it; its segments are its own.
    *pc::input_element_at(1) = *pc::input_element_at(0);
    auto& copied = pc::input_element_at(1)->delay_block.delay_lines.at(1)->cell_14.assoc_cells;
    // The copied list keeps naming element 0, while its segment and that segment's owner are its
    // own. The index stays 1, so the assignment must not carry over the source's place.
    EXPECT_EQ(copied.container(), pc::input_element_at(0));
    EXPECT_NE(copied.first, items.first);
    EXPECT_EQ(copied.first->owner, &copied);
    EXPECT_EQ(pc::input_element_at(1)->index, 1);

    const std::string file = save_of(net);
    ASSERT_TRUE(load_of(net, file)) << net.load_failure().text();
    auto& loaded = pc::input_element_at(1)->delay_block.delay_lines.at(1)->cell_14.assoc_cells;
    EXPECT_EQ(loaded.container(), pc::input_element_at(0));
    EXPECT_EQ(loaded.at(0)->bucket, &bucket(2, 2, 2, 2, 2));
    // Saving once more shows that the container link to another element also survives in the
    // bytes, not just in the loaded pointers.
    EXPECT_EQ(save_of(net), file);
}

}  // namespace
