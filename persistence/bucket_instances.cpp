// The classifier bucket's serializers (form_instances.h).
#include "persistence/network_chains.h"

PERSISTENCE_POINTER_FORMS(, ai::classifier_bucket)
