// refused: constant expression
#include <utility>
#include "runtime/report_text.h"
char g_host[65];
const report_text g_host_line = std::as_const(g_host);
