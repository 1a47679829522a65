// refused: deleted
#include "runtime/report_text.h"
report_text name_line() {
    char name[65] = {};
    // Braces initialise directly, unlike a plain return, and must not let a writable array
    // through.
    return report_text{name};
}
