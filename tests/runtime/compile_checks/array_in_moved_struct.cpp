// refused: deleted
#include <utility>
#include "runtime/report_text.h"
struct peer {
    char host[64];
};
// A member of a moved struct is itself an rvalue, so the array arrives as a non-const char[64]&&.
report_text host_line(peer p) { return std::move(p).host; }
