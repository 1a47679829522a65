// refused: no node set at this place
#include "net/classifiers.h"
ai::som_classifier<pipelines::CS<2, 3>> nodes;
