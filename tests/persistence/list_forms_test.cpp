// Persisted form of the segmented lists and the energy records: the bytes of
// both passes, save -> load -> save, and the lists the reader refuses.
#include "persistence/list_forms.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "persistence/energy_forms.h"
#include "persistence/owner_list_forms.h"
#include "persistence/session.h"
#include "runtime/memory_pool.h"
#include "tests/persistence/file_bytes.h"
#include "tests/support/heap_peak.h"
#include "tests/support/heap_watch.h"
#include "tests/support/pool_test_support.h"

namespace list_form_tests {

// A list element with a small capacity; its binding counts the live slots.
struct sample {
    static inline int live = 0;
    std::int32_t v = 0;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        ar & v;
    }
};
inline constexpr linked_list::segment_layout sample_layout{2, 4, linked_list::segment_kind::ordinary};

// An element that holds a list of its own, as the network's cells do.
struct bag {
    std::int32_t v = 0;
    linked_list::segmented_linked_list_customsize<sample> items;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        ar & v;
        ar & items;
    }
};
inline constexpr linked_list::segment_layout bag_layout{2, 4, linked_list::segment_kind::ordinary};

// An element whose persisted form is empty, in large segments: a full
// segment costs the file 10 bytes and takes 64 kB.
struct blank {
    std::uint8_t bytes[1024];
};
inline constexpr linked_list::segment_layout blank_layout{64, 4, linked_list::segment_kind::ordinary};

// An item of an owner list, whose segments are pool chunks; its persisted
// form is empty. It records the allocation policy its segment was built
// under and the one its load ran under.
struct assoc {
    std::uint32_t bits = 0;
};
inline constexpr linked_list::segment_layout assoc_layout{100, 4, linked_list::segment_kind::owner};

struct policy_seen {
    int pool_request = -1;
    int keep_pool_request = -1;
    int level = -1;
};
inline policy_seen built_under;
inline policy_seen loaded_under;

inline policy_seen current_policy() {
    return {t_alloc_policy.pool_request, t_alloc_policy.keep_pool_request, t_alloc_policy.level};
}

}  // namespace list_form_tests

namespace linked_list {
template <>
struct list_traits<list_form_tests::sample>
    : list_traits_base<list_form_tests::sample, list_form_tests::sample_layout> {
    static void construct_slot(list_form_tests::sample* slot) {
        ::new (static_cast<void*>(slot)) list_form_tests::sample();
        ++list_form_tests::sample::live;
    }
    static void destroy_slot(list_form_tests::sample*) noexcept { --list_form_tests::sample::live; }
};
template <>
struct list_traits<list_form_tests::bag> : list_traits_base<list_form_tests::bag, list_form_tests::bag_layout> {
    static void release_element(list_form_tests::bag* b) { b->items.clear(); }
};
template <>
struct list_traits<list_form_tests::blank>
    : list_traits_base<list_form_tests::blank, list_form_tests::blank_layout> {};
template <>
struct list_traits<list_form_tests::assoc> : list_traits_base<list_form_tests::assoc, list_form_tests::assoc_layout> {
    static void construct_slot(list_form_tests::assoc* slot) {
        ::new (static_cast<void*>(slot)) list_form_tests::assoc();
        list_form_tests::built_under = list_form_tests::current_policy();
    }
};
}  // namespace linked_list

namespace list_form_tests {

// Tracked, and holds an owner list that points back at it, written in place
// as the network's cells hold theirs.
struct owner_elem {
    std::int32_t v = 0;
    linked_list::segmented_linked_list_customsize__with_container_obj_ptr__base2<assoc, owner_elem> list;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        ar & v;
        persistence::owner_list_form(ar, list);
    }
};

}  // namespace list_form_tests

namespace boost::serialization {
template <class Archive>
void serialize(Archive&, list_form_tests::blank&, const unsigned int) {
    persistence::clear_pool_request();
}
template <class Archive>
void serialize(Archive&, list_form_tests::assoc&, const unsigned int) {
    persistence::clear_pool_request();
    list_form_tests::loaded_under = list_form_tests::current_policy();
}
}  // namespace boost::serialization

PERSISTENCE_TRACKING(list_form_tests::sample, untracked)
PERSISTENCE_TRACKING(list_form_tests::bag, untracked)
PERSISTENCE_TRACKING(list_form_tests::blank, untracked)
PERSISTENCE_TRACKING(list_form_tests::assoc, untracked)
PERSISTENCE_TRACKING(list_form_tests::owner_elem, tracked)

namespace persistence {
template <>
struct chains<list_form_tests::owner_elem> {
    static constexpr bool any = true;
    // The items' own second-pass pointers are the holder's; these have none.
    static void save(binary_oarchive& ar, const list_form_tests::owner_elem& e) {
        save_owner_list_chain(ar, e.list, [](binary_oarchive&, const auto&) {});
    }
    static void load(binary_iarchive& ar, list_form_tests::owner_elem& e) {
        load_owner_list_chain(ar, e.list, [](binary_iarchive&, auto&) {});
    }
};

template <>
struct chains<list_form_tests::bag> {
    static constexpr bool any = true;
    static void save(binary_oarchive& ar, const list_form_tests::bag& b) { save_segment_chain(ar, b.items); }
    static void load(binary_iarchive& ar, list_form_tests::bag& b) { load_segment_chain(ar, b.items); }
};
}  // namespace persistence

namespace {

using namespace list_form_tests;
using persistence::binary_iarchive;
using persistence::binary_oarchive;
using persistence::chains;
using persistence_tests::file_bytes;
using persistence_tests::header_bytes;
using persistence_tests::hex;

using sample_list = linked_list::segmented_linked_list_customsize<sample>;
using bag_list = linked_list::segmented_linked_list_customsize<bag>;
using term_list = linked_list::segmented_linked_list_customsize<type_array::NT_W<float>>;
using level_record = ai::operant_input_energy_level_struct;
using level_set = ai::operant_input_energy_levels_struct;

void fill(sample_list& list, std::int32_t n, std::int32_t first_value = 1) {
    for (std::int32_t i = 0; i < n; ++i) list.emplace_back()->v = first_value + i;
}

std::vector<std::int32_t> values(sample_list& list) {
    std::vector<std::int32_t> out;
    for (std::int32_t i = 0; i < list.size(); ++i) out.push_back(list.at(i)->v);
    return out;
}

std::vector<std::int32_t> segment_counts(const sample_list& list) {
    std::vector<std::int32_t> out;
    for (auto* s = list.first; s != nullptr; s = s->next) out.push_back(s->count);
    return out;
}

// Both passes of one object, as the network file holds its roots.
template <class T>
std::string save_both_passes(const T& object) {
    std::ostringstream os(std::ios::binary);
    {
        persistence::save_session session(os);
        session.archive() << object;
        chains<T>::save(session.archive(), object);
    }
    return os.str();
}

template <class T>
void load_both_passes(const std::string& file, T& object) {
    std::istringstream is(file, std::ios::binary);
    persistence::load_session session(is);
    session.archive() >> object;
    chains<T>::load(session.archive(), object);
}

// Bytes of a sample list whose class information has not appeared yet
// (class ids: list 0, base 1, segment 2, element block 3, sample 4), its
// segments numbered from object id `first_id`.
file_bytes sample_list_bytes(const std::vector<std::vector<std::int32_t>>& segments, std::uint32_t first_id = 0) {
    file_bytes b;
    b.info().info().i32(static_cast<std::int32_t>(segments.size()));
    if (segments.empty()) return b.null_pointer().null_pointer();
    for (std::size_t k = 0; k < segments.size(); ++k) {
        if (k == 0) {
            b.new_type_object(2, first_id).info();
        } else {
            b.known_type_object(2, first_id + static_cast<std::uint32_t>(k));
        }
        b.i32(static_cast<std::int32_t>(segments[k].size()));
        for (std::size_t i = 0; i < segments[k].size(); ++i) {
            if (k == 0 && i == 0) b.info();
            b.i32(segments[k][i]);
        }
    }
    return b.null_pointer().known_type_object(2, first_id + static_cast<std::uint32_t>(segments.size()) - 1);
}

TEST(ListForm, EmptyListWritesItsCountAndTwoNullPointers) {
    sample_list list;
    const std::string file = save_both_passes(list);
    EXPECT_EQ(hex(file), hex(header_bytes() + file_bytes().info().info().i32(0).null_pointer().null_pointer().str()));
    EXPECT_EQ(hex(file), hex(header_bytes() + sample_list_bytes({}).str()));

    sample_list loaded;
    loaded.cached_index = 5;
    load_both_passes(file, loaded);
    EXPECT_EQ(loaded.segment_count, 0);
    EXPECT_EQ(loaded.first, nullptr);
    EXPECT_EQ(loaded.last, nullptr);
    EXPECT_EQ(loaded.cached_index, -1);
}

TEST(ListForm, SegmentsFollowInChainOrderAndThenTheirBackwardLinks) {
    struct Case {
        std::int32_t elements;
        std::vector<std::vector<std::int32_t>> segments;
        std::string second_pass;
    };
    const Case cases[] = {
        {1, {{1}}, file_bytes().null_pointer()},
        {2, {{1, 2}}, file_bytes().null_pointer()},
        // The worked order: segment count 2; the first segment (2 elements,
        // then its forward link: the second segment with 1 element and a null
        // link); last as a reference to the second.
        {3, {{1, 2}, {3}}, file_bytes().null_pointer().known_type_object(2, 0)},
        {5, {{1, 2}, {3, 4}, {5}}, file_bytes().null_pointer().known_type_object(2, 0).known_type_object(2, 1)},
    };
    for (const Case& c : cases) {
        sample_list list;
        fill(list, c.elements);
        const std::string file = save_both_passes(list);
        const std::string expected = header_bytes() + sample_list_bytes(c.segments).str() + c.second_pass;
        EXPECT_EQ(hex(file), hex(expected)) << c.elements;

        sample_list loaded;
        load_both_passes(expected, loaded);
        // The first lookup after a load walks from the nearer end.
        EXPECT_EQ(loaded.cached_index, -1);
        EXPECT_EQ(values(loaded), values(list)) << c.elements;
        EXPECT_EQ(loaded.segment_count, list.segment_count);
        EXPECT_EQ(loaded.first->prev, nullptr);
        for (auto* s = loaded.first; s->next != nullptr; s = s->next) EXPECT_EQ(s->next->prev, s);
        EXPECT_EQ(loaded.last->next, nullptr);
        loaded.clear();
        list.clear();
    }
    EXPECT_EQ(sample::live, 0);
}

TEST(ListForm, EmptiedTailSegmentComesBackEmpty) {
    sample_list list;
    fill(list, 3);
    list.resize(2);  // keeps the emptied second segment
    ASSERT_EQ(segment_counts(list), (std::vector<std::int32_t>{2, 0}));
    const std::string file = save_both_passes(list);
    sample_list loaded;
    load_both_passes(file, loaded);
    EXPECT_EQ(segment_counts(loaded), (std::vector<std::int32_t>{2, 0}));
    EXPECT_EQ(loaded.size(), 2);
    EXPECT_EQ(save_both_passes(loaded), file);
    loaded.clear();
    list.clear();
}

TEST(EnergyForms, LevelRecordWritesItsTermsThenItsValueButNoEnergy) {
    level_record record;
    record.value = 0.5f;
    record.energy = 7.5f;
    record.resize_levels(2);
    record.levels.at(0)->value = 1.0f;
    record.levels.at(1)->value = -2.0f;
    // Class ids: record 0, term list 1, its base 2, segment 3, block 4, term 5.
    const std::string expected = header_bytes() + file_bytes()
                                                      .info()
                                                      .info()
                                                      .info()
                                                      .i32(1)
                                                      .new_type_object(3, 0)
                                                      .info()
                                                      .i32(2)
                                                      .info()
                                                      .f32(1.0f)
                                                      .f32(-2.0f)
                                                      .null_pointer()
                                                      .known_type_object(3, 0)
                                                      .f32(0.5f)
                                                      .null_pointer()  // second pass
                                                      .str();
    EXPECT_EQ(hex(save_both_passes(record)), hex(expected));

    level_record loaded;
    load_both_passes(expected, loaded);
    EXPECT_EQ(loaded.value, 0.5f);
    EXPECT_EQ(loaded.energy, 0.0f);
    ASSERT_EQ(loaded.levels.size(), 2);
    EXPECT_EQ(loaded.levels.at(0)->value, 1.0f);
    EXPECT_EQ(loaded.levels.at(1)->value, -2.0f);
    loaded.clear_levels();
    record.clear_levels();
}

TEST(EnergyForms, LevelSetWritesGapBeforeBestValue) {
    level_set set;
    set.term_count = 3;
    set.best_energy = -1.0f;
    set.best_value = 0.5f;
    set.gap = 0.25f;
    set.records.emplace_back()->value = 2.0f;
    // Class ids: set 0, record list 1, its base 2, segment 3, block 4,
    // record 5, term list 6, its base 7, (term segment 8).
    const std::string expected = header_bytes() + file_bytes()
                                                      .info()
                                                      .info()
                                                      .info()
                                                      .i32(1)
                                                      .new_type_object(3, 0)
                                                      .info()
                                                      .i32(1)
                                                      .info()  // record
                                                      .info()  // term list
                                                      .info()  // its base
                                                      .i32(0)
                                                      .null_pointer()
                                                      .null_pointer()
                                                      .f32(2.0f)
                                                      .null_pointer()  // the record segment's forward link
                                                      .known_type_object(3, 0)
                                                      .i32(3)
                                                      .f32(-1.0f)
                                                      .f32(0.25f)
                                                      .f32(0.5f)
                                                      .null_pointer()  // second pass: records; no terms
                                                      .str();
    EXPECT_EQ(hex(save_both_passes(set)), hex(expected));

    level_set loaded;
    load_both_passes(expected, loaded);
    EXPECT_EQ(loaded.term_count, 3);
    EXPECT_EQ(loaded.best_energy, -1.0f);
    EXPECT_EQ(loaded.best_value, 0.5f);
    EXPECT_EQ(loaded.gap, 0.25f);
    ASSERT_EQ(loaded.records.size(), 1);
    EXPECT_EQ(loaded.records.at(0)->value, 2.0f);
    loaded.clear_records();
    set.clear_records();
}

// A level set over two record segments, records with no terms, a few terms
// and two term segments.
void build_landscape(level_set& set) {
    set.term_count = 4;
    set.best_energy = 3.0f;
    set.best_value = -0.75f;
    set.gap = 0.125f;
    for (int i = 0; i < 150; ++i) {
        level_record* r = set.records.emplace_back();
        r->value = static_cast<float>(i) * 0.5f;
        r->energy = 1.0f;
        const std::int32_t terms = i == 0 ? 0 : (i == 7 ? 1022 : i % 5);
        r->resize_levels(terms);
        for (std::int32_t t = 0; t < terms; ++t) r->levels.at(t)->value = static_cast<float>(i * 1000 + t);
    }
}

TEST(EnergyForms, SaveLoadSaveGivesTheSameBytes) {
    level_set set;
    build_landscape(set);
    const std::string file = save_both_passes(set);

    level_set loaded;
    load_both_passes(file, loaded);
    EXPECT_EQ(save_both_passes(loaded), file);
    ASSERT_EQ(loaded.records.size(), 150);
    EXPECT_EQ(loaded.records.segment_count, 2);
    EXPECT_EQ(loaded.records.at(7)->levels.size(), 1022);
    EXPECT_EQ(loaded.records.at(7)->levels.segment_count, 2);
    EXPECT_EQ(loaded.records.at(7)->levels.at(1021)->value, 7000.0f + 1021.0f);
    EXPECT_EQ(loaded.records.at(149)->value, 74.5f);
    EXPECT_EQ(loaded.records.at(149)->energy, 0.0f);
    EXPECT_EQ(loaded.records.last->prev, loaded.records.first);
    loaded.clear_records();
    set.clear_records();
}

TEST(ListForm, OwnerListsHandThePoolLevelToTheirSegmentsOnly) {
    memory_manager_init();
    owner_elem element;
    element.v = 4;
    element.list.set_container(&element);
    for (int i = 0; i < 101; ++i) element.list.emplace_back();
    ASSERT_EQ(element.list.segment_count, 2);

    t_alloc_policy.pool_request = 1;  // a request pending before the save
    t_alloc_policy.pool_free_min_zero_bits = 12;
    const std::string file = save_both_passes(element);
    EXPECT_EQ(t_alloc_policy.pool_request, 0);
    EXPECT_EQ(t_alloc_policy.pool_free_min_zero_bits, 0);

    // Class ids: element 0, __base1 1, base 2, segment 3, element block 4,
    // the owner segment's base 5, item 6, and in the second pass the
    // owner-list type 7. Object ids: the element 0, the segments 1 and 2, the
    // owner link's list head 3.
    const std::string expected = header_bytes() + file_bytes()
                                                      .info(true)
                                                      .u32(0)
                                                      .i32(4)
                                                      .info()
                                                      .info()
                                                      .i32(2)
                                                      .new_type_object(3, 1)
                                                      .info()  // element block
                                                      .info()  // owner segment base
                                                      .i32(100)
                                                      .info()  // the items write nothing
                                                      .known_type_object(3, 2)
                                                      .i32(1)
                                                      .null_pointer()
                                                      .known_type_object(3, 2)   // last
                                                      .known_type_object(0, 0)   // owning element
                                                      .null_pointer()            // second pass
                                                      .new_type_object(7, 3)     // owner link: the list again
                                                      .i32(2)
                                                      .known_type_object(3, 1)   // first, a reference
                                                      .known_type_object(3, 2)   // last
                                                      .known_type_object(0, 0)   // owning element
                                                      .known_type_object(3, 1)   // backward link
                                                      .known_type_object(7, 3)   // owner link
                                                      .str();
    EXPECT_EQ(hex(file), hex(expected));

    built_under = {};
    loaded_under = {};
    owner_elem loaded;
    load_both_passes(file, loaded);
    EXPECT_EQ(loaded.v, 4);
    EXPECT_EQ(loaded.list.size(), 101);
    EXPECT_EQ(loaded.list.container(), &loaded);
    // The owner words name the list itself, as an append leaves them.
    for (auto* s = loaded.list.first; s != nullptr; s = s->next) EXPECT_EQ(s->owner, &loaded.list);
    // Segments of an owner list whose segments are pool chunks come from the
    // pool (the sanitizer build serves pool requests from the heap) by a
    // one-shot request, which the chunk used up; the items are read with no
    // request and at level 0.
#if !defined(KV_SANITIZE)
    for (auto* s = loaded.list.first; s != nullptr; s = s->next)
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(s) % pool_chunk_size, 0u) << "a pool chunk";
#endif
    EXPECT_EQ(built_under.pool_request, 0);
    EXPECT_EQ(built_under.keep_pool_request, 0);
    EXPECT_EQ(loaded_under.pool_request, 0);
    EXPECT_EQ(loaded_under.keep_pool_request, 0);
    EXPECT_EQ(loaded_under.level, 0);
    // The session leaves no pool setting behind.
    EXPECT_EQ(t_alloc_policy.pool_request, 0);
    EXPECT_EQ(t_alloc_policy.keep_pool_request, 0);
    EXPECT_EQ(t_alloc_policy.pool_free_min_zero_bits, 0);
    EXPECT_EQ(t_alloc_policy.level, 0);
    EXPECT_EQ(t_alloc_policy.alignment, 4u);
    EXPECT_EQ(t_alloc_policy.keep_alignment, 0);
    loaded.list.clear();
    element.list.clear();
}

TEST(ListForm, OrdinarySegmentsNeverTakeAPoolRequest) {
    memory_manager_init();
    sample_list list;
    fill(list, 5);
    const std::string file = save_both_passes(list);
    t_alloc_policy.level = persistence::owner_list_pool_level;  // as inside an owner list
    sample_list loaded;
    {
        std::istringstream is(file, std::ios::binary);
        persistence::binary_iarchive ar(is);
        ar >> loaded;
        EXPECT_EQ(t_alloc_policy.pool_request, 0);
        EXPECT_EQ(t_alloc_policy.keep_pool_request, 0);
    }
    t_alloc_policy.level = 0;
    EXPECT_EQ(values(loaded), values(list));
    ASSERT_EQ(loaded.segment_count, 3);
    // (The sanitizer build serves pool requests from the heap.)
    for (auto* s = loaded.first; s != nullptr; s = s->next) EXPECT_FALSE(pool_test::pool_owns(s));
    loaded.clear();
    list.clear();
}

TEST(ListForm, OwnerListsSaveLoadSaveGivesTheSameBytes) {
    memory_manager_init();
    owner_elem element;
    element.v = 7;
    element.list.set_container(&element);
    for (int i = 0; i < 250; ++i) element.list.emplace_back()->bits = static_cast<std::uint32_t>(i);
    ASSERT_EQ(element.list.segment_count, 3);
    const std::string file = save_both_passes(element);
    owner_elem loaded;
    load_both_passes(file, loaded);
    EXPECT_EQ(save_both_passes(loaded), file);
    EXPECT_EQ(loaded.list.size(), 250);
    loaded.list.clear();
    element.list.clear();
}

// Requests the heap sees while watched: how many, and how many were asked
// for less than 16-byte alignment.
struct alignment_log {
    static inline int requests = 0;
    static inline int below_16 = 0;
    static bool requested(std::size_t, std::size_t alignment) {
        ++requests;
        if (alignment < 16) ++below_16;
        return true;
    }
};

TEST(LoadSession, EveryHeapBlockOfALoadIs16AlignedAndThePolicyIsBackAfter) {
    memory_manager_init();
    owner_elem element;
    element.v = 4;
    element.list.set_container(&element);
    for (int i = 0; i < 101; ++i) element.list.emplace_back();
    const std::string file = save_both_passes(element);

    // A pool request left pending by someone else: the archive is no chunk
    // (it is released after the session has cleared the pool release).
    {
        std::istringstream is(file, std::ios::binary);
        std::ostringstream os(std::ios::binary);
        t_alloc_policy.pool_request = 1;
        persistence::load_session load(is);
        EXPECT_FALSE(pool_test::pool_owns(&load.archive()));
        t_alloc_policy.pool_request = 1;
        persistence::save_session save(os);
        EXPECT_FALSE(pool_test::pool_owns(&save.archive()));
    }

    struct Case {
        const char* name;
        std::string file;
        std::uint32_t alignment;  // before the load, kept
        std::uint8_t keep_alignment;
        bool fails;
    };
    const Case cases[] = {
        {"a load at the defaults", file, 4, 0, false},
        {"a load with 16 kept", file, 16, 1, false},
        {"a failed load with 16 kept", file.substr(0, file.size() - 6), 16, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t_alloc_policy.alignment = c.alignment;
        t_alloc_policy.keep_alignment = c.keep_alignment;
        owner_elem loaded;
        alignment_log::requests = 0;
        alignment_log::below_16 = 0;
        bool failed = false;
        try {
            std::istringstream is(c.file, std::ios::binary);
            // The archive itself is made before the load's policy applies.
            persistence::load_session session(is);
            test_support::heap_watch<alignment_log> watch;
            session.archive() >> loaded;
            chains<owner_elem>::load(session.archive(), loaded);
        } catch (const std::exception&) {
            failed = true;
        }
        EXPECT_EQ(failed, c.fails);
        EXPECT_GT(alignment_log::requests, 0);
        EXPECT_EQ(alignment_log::below_16, 0) << "of " << alignment_log::requests << " requests";
        EXPECT_EQ(t_alloc_policy.alignment, c.alignment);
        EXPECT_EQ(t_alloc_policy.keep_alignment, c.keep_alignment);
        t_alloc_policy.alignment = 4;
        t_alloc_policy.keep_alignment = 0;
        loaded.list.clear();
    }
    element.list.clear();
}

// ---- the reader ----

// The error text of a load of two sample lists and their chains from `body`;
// empty when it succeeded.
std::string lists_load_error(const std::string& body) {
    sample_list a;
    sample_list b;
    std::string error;
    sample_list* reading = nullptr;
    try {
        std::istringstream is(header_bytes() + body, std::ios::binary);
        persistence::load_session session(is);
        session.archive() >> *(reading = &a);
        session.archive() >> *(reading = &b);
        reading = nullptr;
        chains<sample_list>::load(session.archive(), a);
        chains<sample_list>::load(session.archive(), b);
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (reading != nullptr) {
        // The list whose read failed is left empty, not holding freed segments.
        EXPECT_EQ(reading->first, nullptr);
        EXPECT_EQ(reading->last, nullptr);
        EXPECT_EQ(reading->segment_count, 0);
    }
    // A list read whole is whole, backward links included, even when a later
    // read failed.
    a.clear();
    b.clear();
    return error;
}

TEST(ListReader, RejectsListsThatBreakTheChain) {
    // Each body holds two lists of samples (capacity 2); the second is empty
    // unless the case says otherwise.
    const std::string empty_second = file_bytes().i32(0).null_pointer().null_pointer();
    struct Case {
        const char* name;
        std::string body;
        const char* message;
    };
    const Case cases[] = {
        {"element count above capacity",
         file_bytes().info().info().i32(1).new_type_object(2, 0).info().i32(3).info().i32(1).i32(2).i32(3),
         "segment holds 3 elements, capacity 2"},
        {"negative element count", file_bytes().info().info().i32(1).new_type_object(2, 0).info().i32(-1),
         "segment holds -1 elements"},
        {"negative segment count", file_bytes().info().info().i32(-1), "segment count -1"},
        {"first segment in a list of 0 segments",
         file_bytes().info().info().i32(0).new_type_object(2, 0).info().i32(0).null_pointer(), "list of 0 segments"},
        {"segment count 1, no first segment", file_bytes().info().info().i32(1).null_pointer(), "no first segment"},
        {"segment count 3, chain of 2",
         file_bytes().info().info().i32(3).new_type_object(2, 0).info().i32(2).info().i32(1).i32(2)
             .known_type_object(2, 1).i32(2).i32(3).i32(4).null_pointer(),
         "chain shorter"},
        {"chain longer than its segment count",
         file_bytes().info().info().i32(1).new_type_object(2, 0).info().i32(2).info().i32(1).i32(2)
             .known_type_object(2, 1).i32(1).i32(3).null_pointer(),
         "chain longer"},
        {"a first segment that is not full",
         file_bytes().info().info().i32(2).new_type_object(2, 0).info().i32(1).info().i32(1)
             .known_type_object(2, 1).i32(1).i32(3).null_pointer(),
         "only the last may hold fewer"},
        {"last names the first segment",
         file_bytes().info().info().i32(2).new_type_object(2, 0).info().i32(2).info().i32(1).i32(2)
             .known_type_object(2, 1).i32(1).i32(3).null_pointer().known_type_object(2, 0),
         "not the end of the chain"},
        {"last is null",
         file_bytes().info().info().i32(1).new_type_object(2, 0).info().i32(0).null_pointer().null_pointer(),
         "not the end of the chain"},
        {"last is a new segment",
         file_bytes().info().info().i32(1).new_type_object(2, 0).info().i32(0).null_pointer()
             .known_type_object(2, 1).i32(0),
         "new object where a reference"},
        {"forward link back to the first segment",
         file_bytes().info().info().i32(2).new_type_object(2, 0).info().i32(2).info().i32(1).i32(2)
             .known_type_object(2, 0),
         "where a new object belongs"},
        {"second list starts with a segment of the first",
         sample_list_bytes({{7}}).str() + file_bytes().i32(1).known_type_object(2, 0).str(),
         "where a new object belongs"},
        {"class id out of range", file_bytes().info().info().i32(1).new_type_object(9, 0), "beyond the 3 announced"},
        {"class id of the list head", file_bytes().info().info().i32(1).new_type_object(1, 0), "another type"},
        {"backward link of the first segment not null",
         sample_list_bytes({{1, 2}, {3}}).str() + empty_second + file_bytes().known_type_object(2, 1).str(),
         "does not name the segment before"},
        {"backward link to the wrong segment",
         sample_list_bytes({{1, 2}, {3, 4}, {5}}).str() + empty_second +
             file_bytes().null_pointer().known_type_object(2, 2).str(),
         "does not name the segment before"},
        {"backward link to a new segment",
         sample_list_bytes({{1, 2}, {3}}).str() + empty_second +
             file_bytes().null_pointer().known_type_object(2, 2).i32(0).str(),
         "new object where a reference"},
    };
    for (const Case& c : cases) {
        const std::string error = lists_load_error(c.body);
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": \"" << error << "\"";
        EXPECT_EQ(sample::live, 0) << c.name;
    }
}

TEST(ListReader, RejectsOwnerLinksThatDoNotRepeatTheirList) {
    memory_manager_init();
    owner_elem element;
    element.v = 1;
    element.list.set_container(&element);
    for (int i = 0; i < 101; ++i) element.list.emplace_back();
    const std::string file = save_both_passes(element);
    // The first pass as saved (see OwnerListsHandThePoolLevelToTheirSegmentsOnly),
    // then second passes made by hand.
    const std::string first_pass = file.substr(0, file.size() - 44);
    const auto link = [](std::int32_t count, file_bytes first, file_bytes owner) {
        return file_bytes().new_type_object(7, 3).i32(count).bytes(first).known_type_object(3, 2).bytes(owner);
    };
    const file_bytes seg1 = file_bytes().known_type_object(3, 1);
    const file_bytes seg2 = file_bytes().known_type_object(3, 2);
    const file_bytes self = file_bytes().known_type_object(0, 0);
    struct Case {
        const char* name;
        std::string second_pass;
        const char* message;
    };
    const Case cases[] = {
        {"as saved", file.substr(first_pass.size()), ""},
        {"link repeats a shorter list", file_bytes().null_pointer().bytes(link(1, seg1, self)), "chain longer than 1"},
        {"link's list starts in the middle", file_bytes().null_pointer().bytes(link(1, seg2, self)), "names no chain"},
        {"link's list has no owning element",
         file_bytes().null_pointer().bytes(link(2, seg1, file_bytes().null_pointer())), "another list"},
        {"link's list creates a segment",
         file_bytes().null_pointer().bytes(link(2, file_bytes().known_type_object(3, 4), self)),
         "new object where a reference"},
        {"second link names a second list",
         file_bytes().null_pointer().bytes(link(2, seg1, self)).bytes(seg1).i16(7).u32(4).i32(2).bytes(seg1).bytes(seg2)
             .bytes(self),
         "different lists"},
        {"first link names the element", file_bytes().null_pointer().known_type_object(0, 0), "another type"},
    };
    for (const Case& c : cases) {
        owner_elem loaded;
        std::string error;
        try {
            load_both_passes(first_pass + c.second_pass, loaded);
        } catch (const std::exception& e) {
            error = e.what();
        }
        if (*c.message == '\0') {
            EXPECT_EQ(error, "") << c.name;
        } else {
            EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": \"" << error << "\"";
        }
        ASSERT_EQ(loaded.list.size(), 101) << c.name;
        loaded.list.clear();
    }

    // Cut inside the owner list: the load fails and leaves no pool setting.
    for (std::size_t n = persistence::archive_header_size; n < first_pass.size(); ++n) {
        owner_elem loaded;
        EXPECT_THROW(load_both_passes(file.substr(0, n), loaded), std::exception) << n;
        EXPECT_EQ(loaded.list.first, nullptr) << n;
        EXPECT_EQ(t_alloc_policy.level, 0) << n;
        EXPECT_EQ(t_alloc_policy.pool_request, 0) << n;
        EXPECT_EQ(t_alloc_policy.keep_pool_request, 0) << n;
        EXPECT_EQ(t_alloc_policy.pool_free_min_zero_bits, 0) << n;
    }
    element.list.clear();
}

TEST(ListReader, OwnerListsOfMoreThanAFewSegmentsAreNeitherWrittenNorRead) {
    memory_manager_init();
    constexpr std::int32_t limit = persistence::max_owner_list_segments;
    owner_elem element;
    element.list.set_container(&element);
    for (std::int32_t i = 0; i < limit * assoc_layout.capacity; ++i) element.list.emplace_back();
    ASSERT_EQ(element.list.segment_count, limit);
    const std::string file = save_both_passes(element);
    owner_elem loaded;
    load_both_passes(file, loaded);
    EXPECT_EQ(loaded.list.segment_count, limit);
    loaded.list.clear();

    element.list.emplace_back();
    EXPECT_THROW(save_both_passes(element), persistence::format_error);
    element.list.clear();

    // The count alone is refused: no segment of the list is read or made.
    for (const std::int32_t count : {limit + 1, 100000}) {
        const std::string longer = header_bytes() + file_bytes().info(true).u32(0).i32(0).info().info().i32(count).str();
        built_under = {};
        std::string error;
        try {
            load_both_passes(longer, loaded);
        } catch (const std::exception& e) {
            error = e.what();
        }
        EXPECT_NE(error.find("owner list of " + std::to_string(count) + " segments, at most " + std::to_string(limit)),
                  std::string::npos)
            << error;
        EXPECT_EQ(built_under.level, -1) << "a segment was made";
        EXPECT_EQ(loaded.list.first, nullptr);
    }
}

TEST(ListReader, ALoadTakesNoMoreMemoryThanItsFileAllows) {
    using blank_list = linked_list::segmented_linked_list_customsize<blank>;
    constexpr std::int64_t segment_bytes = sizeof(persistence::segment_of<blank, linked_list::list_traits<blank>>);
    struct Case {
        std::int32_t segments;
        bool loads;
    };
    // 10 bytes of file per segment: the 4 MiB floor governs. 40 segments
    // stay within it, 200 (13 MB for 2 kB of file) go beyond it, and so does
    // one segment more than fits it.
    constexpr std::int32_t fitting = (std::int64_t{4} << 20) / segment_bytes;
    const Case cases[] = {{40, true}, {fitting, true}, {fitting + 1, false}, {200, false}};
    for (const Case& c : cases) {
        blank_list list;
        for (std::int32_t i = 0; i < c.segments * blank_layout.capacity; ++i) list.emplace_back();
        const std::string file = save_both_passes(list);
        blank_list loaded;
        std::string error;
        std::int64_t peak = 0;
        {
            test_support::heap_peak heap;
            try {
                load_both_passes(file, loaded);
            } catch (const std::exception& e) {
                error = e.what();
            }
            peak = heap.peak();
        }
        if (c.loads) {
            EXPECT_EQ(error, "") << c.segments;
            EXPECT_EQ(loaded.segment_count, c.segments);
        } else {
            EXPECT_NE(error.find("bytes a file of its length may"), std::string::npos) << c.segments << ": " << error;
            EXPECT_EQ(loaded.first, nullptr) << c.segments;
            EXPECT_LT(peak, static_cast<std::int64_t>(persistence::load_allocation_floor) + 2 * segment_bytes + (1 << 20))
                << c.segments;
        }
        loaded.clear();
        list.clear();
    }
}

TEST(ListReader, TheBudgetIsProportionalToWhatFollowsTheArchivesStart) {
    struct Case {
        std::size_t before;  // bytes of the stream read before the archive
        std::size_t after;   // bytes of the archive, its header included
    };
    const Case cases[] = {{0, 100}, {0, 200000}, {1000, 200000}, {0, 1 << 20}};
    for (const Case& c : cases) {
        std::string bytes(c.before, 'x');
        bytes += header_bytes() + sample_list_bytes({{7}}).str() + file_bytes().null_pointer().str();
        bytes.resize(c.before + c.after, '\0');
        std::istringstream is(bytes, std::ios::binary);
        is.seekg(static_cast<std::streamoff>(c.before));
        persistence::binary_iarchive ar(is);
        // 32 bytes of objects per byte of file, at least 4 MiB.
        EXPECT_EQ(ar.allocation_budget(), std::max<std::uint64_t>(std::uint64_t{4} << 20, c.after * 32))
            << c.before << " " << c.after;
        // The stream reads on where the header ends.
        sample_list loaded;
        ar >> loaded;
        EXPECT_EQ(values(loaded), std::vector<std::int32_t>{7});
        loaded.clear();
    }
}

TEST(ListReader, CutAnywhereFailsAndLeaksNothing) {
    // Lists inside list elements: every depth of the nesting gets cut.
    bag_list bags;
    for (int i = 0; i < 3; ++i) {
        bag* b = bags.emplace_back();
        b->v = i;
        fill(b->items, i + 2, 10 * i);
    }
    const int live_before = sample::live;
    const std::string file = save_both_passes(bags);
    for (std::size_t n = persistence::archive_header_size; n < file.size(); ++n) {
        bag_list loaded;
        try {
            load_both_passes(file.substr(0, n), loaded);
            ADD_FAILURE() << "cut to " << n << ": accepted";
        } catch (const std::exception&) {
        }
        // Whatever the second pass had not reached stays as the first pass
        // left it; release what the first pass built.
        loaded.clear();
        EXPECT_EQ(sample::live, live_before) << "cut to " << n;
    }
    bag_list whole;
    load_both_passes(file, whole);
    EXPECT_EQ(save_both_passes(whole), file);
    whole.clear();
    bags.clear();
    EXPECT_EQ(sample::live, 0);
}

}  // namespace
