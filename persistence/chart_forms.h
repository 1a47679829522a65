// Save forms of the chart records (net/chart_records.h). Nothing in the
// program writes them; they have no load form. All untracked, members in
// place; a vector of records is the library's collection (its class
// information at its first appearance, its element count, its elements with
// their type's class information before the first), a string its length and
// its characters:
//
//   CHART_DATA_STRUCT_A    the charts; size_a; size_b
//   CHART_DATA_STRUCT      the lines; the title; chart_kind, cell_list,
//                          size_a, size_b
//   CHART_LINE_STRUCT      the rows of points
//   CHART_DATA_POINT       row; value; correlation; flag_1, flag_2, flag_3;
//                          pair_d; pair_e; flag_4 (nothing else)
//   corr_point<A, B>       first; second
#pragma once

#include <boost/serialization/string.hpp>
#include <boost/serialization/vector.hpp>

#include "net/chart_records.h"
#include "persistence/alloc_policy.h"
#include "persistence/binary_archive.h"
#include "persistence/tracking.h"
#include "persistence/value_forms.h"

namespace boost::serialization {

template <class A, class B>
void serialize(persistence::binary_oarchive& ar, ai::corr_point<A, B>& point, const unsigned int) {
    persistence::clear_pool_request();
    ar << point.first;
    ar << point.second;
}

inline void serialize(persistence::binary_oarchive& ar, ai::CHART_DATA_POINT& point, const unsigned int) {
    persistence::clear_pool_request();
    ar << point.row;
    ar << point.value;
    ar << point.correlation;
    ar << point.flag_1;
    ar << point.flag_2;
    ar << point.flag_3;
    ar << point.pair_d;
    ar << point.pair_e;
    ar << point.flag_4;
}

inline void serialize(persistence::binary_oarchive& ar, ai::CHART_LINE_STRUCT& line, const unsigned int) {
    persistence::clear_pool_request();
    ar << line.points;
}

inline void serialize(persistence::binary_oarchive& ar, ai::CHART_DATA_STRUCT& chart, const unsigned int) {
    persistence::clear_pool_request();
    ar << chart.lines;
    ar << chart.title;
    ar << chart.chart_kind;
    ar << chart.cell_list;
    ar << chart.size_a;
    ar << chart.size_b;
}

inline void serialize(persistence::binary_oarchive& ar, ai::CHART_DATA_STRUCT_A& charts, const unsigned int) {
    persistence::clear_pool_request();
    ar << charts.charts;
    ar << charts.size_a;
    ar << charts.size_b;
}

template <class A, class B>
struct tracking_level<ai::corr_point<A, B>> : persistence::untracked {};
template <>
struct tracking_level<std::vector<ai::CHART_DATA_POINT>> : persistence::untracked {};
template <>
struct tracking_level<std::vector<std::vector<ai::CHART_DATA_POINT>>> : persistence::untracked {};
template <>
struct tracking_level<std::vector<ai::CHART_LINE_STRUCT>> : persistence::untracked {};
template <>
struct tracking_level<std::vector<ai::CHART_DATA_STRUCT>> : persistence::untracked {};

}  // namespace boost::serialization

PERSISTENCE_TRACKING(ai::CHART_DATA_POINT, untracked)
PERSISTENCE_TRACKING(ai::CHART_LINE_STRUCT, untracked)
PERSISTENCE_TRACKING(ai::CHART_DATA_STRUCT, untracked)
PERSISTENCE_TRACKING(ai::CHART_DATA_STRUCT_A, untracked)
