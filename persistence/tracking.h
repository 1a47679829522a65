// Tracking declarations. Every persisted type declares its tracking: tracked
// (an object id in front of every object, so pointers can refer to it) or
// untracked (written in place). Declared, the flag in the file no longer
// depends on whether some pointer of that type happens to be linked in; the
// archives refuse, at compile time, a type with class information whose
// tracking is not declared this way.
//
// Use, for a class template:
//   template <...> struct boost::serialization::tracking_level<X<...>>
//       : persistence::tracked {};
// and for a concrete type: PERSISTENCE_TRACKING(X, tracked) at namespace scope.
#pragma once

#include <type_traits>

#include <boost/mpl/int.hpp>
#include <boost/mpl/integral_c_tag.hpp>
#include <boost/serialization/level.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/tracking_enum.hpp>

namespace persistence {

struct declared_tracking_base {};

template <int Level>
struct declared_tracking : declared_tracking_base {
    typedef boost::mpl::integral_c_tag tag;
    typedef boost::mpl::int_<Level> type;
    static constexpr int value = Level;
};

using tracked = declared_tracking<boost::serialization::track_always>;
using untracked = declared_tracking<boost::serialization::track_never>;

// Whether writing or reading T (or what T points to) is allowed: a type that
// carries class information must declare its tracking here.
template <class T>
constexpr bool tracking_declared() {
    using U = std::remove_cv_t<std::remove_pointer_t<std::remove_cv_t<T>>>;
    if constexpr (std::is_class_v<U>) {
        if constexpr (boost::serialization::implementation_level<U>::value >=
                      boost::serialization::object_class_info) {
            return std::is_base_of_v<declared_tracking_base, boost::serialization::tracking_level<U>>;
        }
    }
    return true;
}

}  // namespace persistence

#define PERSISTENCE_TRACKING(T, LEVEL)                                            \
    namespace boost::serialization {                                             \
    template <>                                                                  \
    struct tracking_level<T> : persistence::LEVEL {};                            \
    }
