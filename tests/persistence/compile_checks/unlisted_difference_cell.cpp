// refused: no difference cell at this place
#include "net/prediction_cells.h"
ai::cell_with_value_diff_calc_ct<pipelines::CS<1, 4>> cell;
