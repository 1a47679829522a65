// instantiates no serializer
// Every file that includes these compiles what a header body instantiates;
// the serializers belong to the files that name them.
#include "persistence/bucket_table_forms.h"
#include "persistence/classifier_forms.h"
#include "persistence/delay_element_forms.h"
#include "persistence/echoline_forms.h"
#include "persistence/element_forms.h"
#include "persistence/energy_forms.h"
#include "persistence/form_instances.h"
#include "persistence/list_forms.h"
#include "persistence/network_chains.h"
#include "persistence/network_content.h"
#include "persistence/owner_list_forms.h"
#include "persistence/prediction_forms.h"
#include "persistence/session.h"
#include "persistence/value_forms.h"
