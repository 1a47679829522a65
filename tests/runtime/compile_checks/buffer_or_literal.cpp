// refused: constant expression
#include "runtime/report_text.h"
report_text name_line(bool known) {
    char name[4] = {};
    return known ? name : "???";
}
