// Every cell class and element of the network, for code that works on
// several of them (the network object, the passes, the persistence).
#pragma once

#include "net/bucket_table.h"
#include "net/cell_address.h"
#include "net/classifiers.h"
#include "net/delay_elements.h"
#include "net/echo_cells.h"
#include "net/echoline_block.h"
#include "net/input_element.h"
#include "net/output_element.h"
#include "net/pipeline13_element.h"
#include "net/prediction_cells.h"
