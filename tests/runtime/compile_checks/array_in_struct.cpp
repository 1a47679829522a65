// refused: constant expression
#include "runtime/report_text.h"
struct peer {
    char host[64];
};
report_text host_line(const peer& p) { return p.host; }
