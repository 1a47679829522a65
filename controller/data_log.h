// The data log "kelvarom_controller.data": one line per network read-out of
// a running step, the values of the first three operant outputs.
#pragma once

#include <ostream>

#include "containers/cell_value.h"
#include "containers/segmented_list.h"

// The values of the first three pairs of `values`, each followed by a tab (0
// for a pair the list does not hold), then a newline; the stream is flushed.
// The caller serialises the lines of several threads.
void write_data_log_line(std::ostream& log, linked_list::segmented_linked_list_customsize<ai::cell_value>& values);
