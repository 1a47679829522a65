// refused: no line cell layer at this place
// A __PW layer of the file at a depth the stack does not have.
#include "persistence/binary_archive.h"
#include "persistence/prediction_forms.h"
void write(persistence::binary_oarchive& ar, const ai::cell_value& v) {
    persistence::embed<persistence::general_echoline_outputcell__PW<pipelines::CS<1, 11>>>(ar, v);
}
