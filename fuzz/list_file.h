// The "list file" of the fuzz target and its seeds: the archive header; in
// the first pass a list of energy landscapes (the deepest nesting of lists
// the containers have: landscapes, their records, the records' terms) and a
// tracked element holding an owner list; then the second pass of both.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>

#include <boost/serialization/tracking.hpp>

#include "containers/energy_records.h"
#include "containers/list_layouts.h"
#include "containers/segmented_list.h"
#include "persistence/energy_forms.h"
#include "persistence/list_forms.h"
#include "persistence/owner_list_forms.h"
#include "persistence/session.h"

namespace fuzz {

// Items of an owner list whose segments are pool chunks.
struct link_item {
    std::uint32_t bits = 0;
};
inline constexpr linked_list::segment_layout link_item_layout{100, 4, linked_list::segment_kind::owner};

}  // namespace fuzz

namespace linked_list {
template <>
struct list_traits<fuzz::link_item> : list_traits_base<fuzz::link_item, fuzz::link_item_layout> {};
}  // namespace linked_list

namespace fuzz {

struct owner {
    std::int32_t v = 0;
    linked_list::segmented_linked_list_customsize__with_container_obj_ptr__base2<link_item, owner> items;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        persistence::clear_pool_request();
        ar & v;
        persistence::owner_list_form(ar, items);
    }
};

using landscape_list = linked_list::segmented_linked_list_customsize<ai::operant_input_energy_levels_struct>;

struct list_file {
    landscape_list landscapes;
    owner holder;

    // Releases what a load left, whole or not.
    void clear() {
        landscapes.clear();
        holder.items.clear();
    }
};

}  // namespace fuzz

namespace boost::serialization {
template <class Archive>
void serialize(Archive&, fuzz::link_item&, const unsigned int) {
    persistence::clear_pool_request();
}
}  // namespace boost::serialization

PERSISTENCE_TRACKING(fuzz::link_item, untracked)
PERSISTENCE_TRACKING(fuzz::owner, tracked)

namespace fuzz {

inline void save_list_file(std::ostream& out, const list_file& file) {
    persistence::save_session session(out);
    persistence::binary_oarchive& ar = session.archive();
    ar << file.landscapes << file.holder;
    persistence::chains<landscape_list>::save(ar, file.landscapes);
    persistence::save_owner_list_chain(ar, file.holder.items, [](persistence::binary_oarchive&, const auto&) {});
}

// Loads into an empty file object; whatever comes back is whole, also after
// a failure, and list_file::clear releases it.
inline void load_list_file(std::istream& in, list_file& file) {
    persistence::load_session session(in);
    persistence::binary_iarchive& ar = session.archive();
    ar >> file.landscapes >> file.holder;
    persistence::chains<landscape_list>::load(ar, file.landscapes);
    persistence::load_owner_list_chain(ar, file.holder.items, [](persistence::binary_iarchive&, auto&) {});
}

}  // namespace fuzz
