// refused: no sink at this place
#include "net/echo_cells.h"
ai::drop_signals<pipelines::CS<8, 1>> sink;
