// A network file written by hand from the file format's tables, over the
// network's own cells: what each class writes, in which order, with which
// class information and object ids. The tests compare it with what the
// program writes, so that a layer that is wrong the same way in its save and
// its load (a missing or extra class, items in the wrong order) shows.
//
// Types are named as the format names them; a type gets its class id when
// the file first meets it (embedded, through a pointer, or as a null
// pointer), its class information (tracking flag, version 0) when it is
// first written, and, when tracked, an object id before each new object.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "network/network.h"
#include "tests/persistence/file_bytes.h"

namespace format_tests {

using persistence_tests::file_bytes;

class format_file {
public:
    explicit format_file(bool with_header = true) {
        if (with_header) out_.bytes(persistence_tests::header_bytes());
    }

    // ---- what the library writes in front of objects and pointers ----

    void embedded(const std::string& type) { object(type, nullptr); }
    void embedded_tracked(const std::string& type, const void* address) { object(type, address); }

    // A pointer that brings a new tracked object; its data follows.
    void new_object(const std::string& type, const void* address) {
        klass& k = meet(type);
        out_.i16(static_cast<std::int16_t>(k.id));
        written(type, k);
        out_.u32(remember(type, address));
    }
    void reference(const std::string& type, const void* address) {
        klass& k = meet(type);
        out_.i16(static_cast<std::int16_t>(k.id));
        written(type, k);
        out_.u32(ids_.at({type, address}));
    }
    void null(const std::string& type) {
        meet(type);
        out_.i16(-1);
    }
    // A pointer that must name an object written before, or be null.
    void pointer(const std::string& type, const void* address) {
        if (address == nullptr) {
            null(type);
        } else {
            reference(type, address);
        }
    }

    // ---- values ----

    void i32(std::int32_t v) { out_.i32(v); }
    void u32(std::uint32_t v) { out_.u32(v); }
    void f32(float v) { out_.f32(v); }
    void flag(bool v) { out_.u8(v ? 1 : 0); }
    void pair(const ai::cell_value& v) {
        embedded("ai::cell_value");
        f32(v.weighted_sum);
        f32(v.weight);
    }
    template <std::size_t N>
    void weights(const ai::weights_A<N>& w) {
        embedded("ai::weights_A<" + std::to_string(N) + ">");
        embedded("sse_vector::aligned_array<" + std::to_string(N) + ", float, 16>");
        u32(N);
        for (std::size_t i = 0; i < N; ++i) f32(w[i]);
    }
    template <std::size_t N>
    void node_pairs(const type_array::T_A<N, ai::cell_value>& nodes) {
        embedded("type_array::T_A<" + std::to_string(N) + ", ai::cell_value, 0, 0>");
        embedded("sse_vector::aligned_array<" + std::to_string(N) + ", ai::cell_value, 0>");
        u32(N);
        for (std::size_t i = 0; i < N; ++i) pair(nodes[i]);
    }

    // ---- lists ----

    // A list head over segments of `element`: segment count, first (its
    // chain nested in the forward links), last. fn writes one element.
    template <class List, class Fn>
    void list(const List& l, const std::string& element, Fn&& fn) {
        embedded("linked_list::base_linked_list<" + element + ">");
        i32(l.segment_count);
        const std::string item = item_type(element);
        if (l.first == nullptr) {
            null(item);
            null(item);
            return;
        }
        new_object(item, l.first);
        for (auto* s = l.first; s != nullptr; s = s->next) {
            if (s != l.first) new_object(item, s);
            embedded("segment<" + element + ">");
            if (owner_items_.count(element) != 0) embedded("segment__base1<" + element + ", 1020>");
            i32(s->count);
            for (std::int32_t i = 0; i < s->count; ++i) fn(*s->slot(i));
        }
        null(item);
        reference(item, l.last);
    }
    // Lists of pointer items have the __base1 level in their segments.
    void owner_items(const std::string& element) { owner_items_.insert(element); }

    // Second pass over a list: per segment its backward link, then fn on
    // the segment.
    template <class List, class Fn>
    void chain_segments(const List& l, const std::string& element, Fn&& fn) {
        const std::string item = item_type(element);
        for (auto* s = l.first; s != nullptr; s = s->next) {
            pointer(item, s->prev);
            fn(*s);
        }
    }
    // The same with fn on each element of the segment.
    template <class List, class Fn>
    void chain(const List& l, const std::string& element, Fn&& fn) {
        chain_segments(l, element, [&fn](const auto& s) {
            for (std::int32_t i = 0; i < s.count; ++i) fn(*s.slot(i));
        });
    }
    template <class List>
    void chain(const List& l, const std::string& element) {
        chain_segments(l, element, [](const auto&) {});
    }

    static std::string item_type(const std::string& element) {
        return "linked_list::base_linked_list_item<" + element + ">";
    }

    const std::string& str() const { return out_.str(); }
    std::size_t classes() const { return classes_.size(); }
    int class_id(const std::string& type) const { return classes_.at(type).id; }
    std::uint32_t objects() const { return next_object_; }

private:
    struct klass {
        int id;
        bool written;
    };

    // The 34 tracked types of the format: the four roots, the segments, the
    // indexed elements, the bucket, the owner lists.
    static bool tracked(const std::string& type) {
        static const std::set<std::string> roots{
            "ai::operant_io_a<CS<1,1>>", "ai::operant_io_a<CS<3,1>>", "ai::discriminant_assoc_cells_entry<CS<4,1>>",
            "ai::operant_cell_a<CS<13,1>>", "pipelines::splitter<CS<4,3>>"};
        return roots.count(type) != 0 || type.rfind("linked_list::base_linked_list_item<", 0) == 0 ||
               type.rfind("pipelines::elem_with_index_pct<", 0) == 0 ||
               type.rfind("linked_list::segmented_linked_list_customsize__with_container_obj_ptr__base2<", 0) == 0;
    }

    klass& meet(const std::string& type) {
        auto it = classes_.find(type);
        if (it == classes_.end()) it = classes_.emplace(type, klass{static_cast<int>(classes_.size()), false}).first;
        return it->second;
    }
    void written(const std::string& type, klass& k) {
        if (k.written) return;
        out_.u8(tracked(type) ? 1 : 0).u8(0);
        k.written = true;
    }
    void object(const std::string& type, const void* address) {
        klass& k = meet(type);
        written(type, k);
        if (tracked(type)) out_.u32(remember(type, address));
    }
    // Objects are known by their type and address: a list's first element
    // lies at its segment's address.
    std::uint32_t remember(const std::string& type, const void* address) {
        ids_[{type, address}] = next_object_;
        return next_object_++;
    }

    file_bytes out_;
    std::map<std::string, klass> classes_;
    std::map<std::pair<std::string, const void*>, std::uint32_t> ids_;
    std::uint32_t next_object_ = 0;
    std::set<std::string> owner_items_;
};

// The whole file of a network, both passes, in the format's order.
std::string format_network_file(format_file& f);

}  // namespace format_tests
