// refused: constant expression
#include <utility>
#include "runtime/report_text.h"
char g_host[65];
struct peer {
    report_text line = std::as_const(g_host);
};
