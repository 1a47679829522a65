// refused: no splitter at this place
#include "persistence/classifier_forms.h"
void write(persistence::binary_oarchive& ar) { persistence::embed<persistence::splitter__PW<pipelines::CS<3, 14>>>(ar); }
