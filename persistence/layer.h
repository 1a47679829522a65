// The types of a network file that the program keeps no object of: the
// __PW layers of the class stacks, the T_PB level wrappers, the bridges and
// the classes of a stack that the cells fold into one struct. In the file
// each is a class of its own (class information once, version 0, never
// tracked); here each is one form over the cell data it writes.
//
// A form is a tag type F, named and placed as the file names it, with
//   using data = <the cell data it covers>;
//   template <class Archive> static void members(Archive&, data&);
// which writes or reads F's items in file order (its base part first, then
// its own members); a form that covers nothing derives from empty_form.
// embed<F>(ar, d) writes or reads F as an embedded object, embed<F>(ar) one
// that covers no data. Cell types that the file holds as classes of their own
// (the elements, the list cells) serialize themselves and embed the forms of
// their parts.
//
// A level that a class holds is written as T_PB<Y>: the form of class Y under
// a type of its own, Y itself never appearing in the file. class_form<Y> is
// that form: Y itself when Y is a form, else a specialisation for the cell
// type Y.
//
// Every form checks that its place is one the network has: a mistyped place
// would be a new class of the file and shift every later class id.
#pragma once

#include <type_traits>

#include <boost/serialization/tracking.hpp>

#include "containers/segmented_list.h"
#include "net/cell_address.h"
#include "persistence/alloc_policy.h"
#include "persistence/tracking.h"

namespace persistence {

template <int P, int L, int C = 0, int D = 0>
using CS = pipelines::CS<P, L, C, D>;

template <class Form>
struct layer {
    typename Form::data* data;
};

struct empty_form {
    using data = const void;
    template <class Archive>
    static void members(Archive&) {}
};

// Writes or reads form F over d as an embedded object of F's own type.
template <class Form, class Archive, class Data>
void embed(Archive& ar, Data& d) {
    using target = typename Form::data;
    // A save passes its data as const; the library's serialize takes it as
    // non-const in both directions and a save writes nothing into it.
    layer<Form> l{const_cast<target*>(static_cast<const target*>(&d))};
    ar & l;
}

template <class Form, class Archive>
void embed(Archive& ar) {
    static_assert(std::is_same_v<typename Form::data, const void>, "this form covers data: pass it");
    layer<Form> l{nullptr};
    ar & l;
}

template <class Y>
struct class_form : Y {};

template <class Y>
struct T_PB : class_form<Y> {};

// The part of a list head that the file holds: segment count, first, last.
template <class List>
linked_list::base_linked_list<typename List::segment_type>& list_head(List& list) noexcept {
    return list;
}

}  // namespace persistence

namespace boost::serialization {

template <class Archive, class Form>
void serialize(Archive& ar, persistence::layer<Form>& l, const unsigned int) {
    persistence::clear_pool_request();
    if constexpr (std::is_same_v<typename Form::data, const void>) {
        Form::members(ar);
    } else {
        Form::members(ar, *l.data);
    }
}

template <class Form>
struct tracking_level<persistence::layer<Form>> : persistence::untracked {};

}  // namespace boost::serialization
