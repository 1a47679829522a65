// refused: deleted
#include <utility>
#include "runtime/report_text.h"
report_text name_line() {
    char name[65] = {};
    // The cast makes the array an rvalue, char(&&)[65], not a pointer.
    return std::move(name);
}
