// Tracking declarations for class templates, in the form BOOST_CLASS_TRACKING
// gives concrete types. Every persisted type declares its tracking: tracked
// (an object id in front of every object, so pointers can refer to it) or
// untracked (written in place). Declared, the flag in the file no longer
// depends on whether some pointer of that type happens to be linked in.
//
// Use: template <...> struct boost::serialization::tracking_level<X<...>>
//          : persistence::tracked {};
#pragma once

#include <boost/mpl/int.hpp>
#include <boost/mpl/integral_c_tag.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/tracking_enum.hpp>

namespace persistence {

template <int Level>
struct declared_tracking {
    typedef boost::mpl::integral_c_tag tag;
    typedef boost::mpl::int_<Level> type;
    static constexpr int value = Level;
};

using tracked = declared_tracking<boost::serialization::track_always>;
using untracked = declared_tracking<boost::serialization::track_never>;

}  // namespace persistence
