// refused: no ring cell at this place
#include "net/echo_cells.h"
ai::general_echoline_innercell<pipelines::CS<2, 8>> cell;
