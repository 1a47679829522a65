// refused: constant expression
#include "runtime/report_text.h"
report_text name_line() {
    char name[65] = {};
    const char(&seen)[65] = name;
    return seen;
}
