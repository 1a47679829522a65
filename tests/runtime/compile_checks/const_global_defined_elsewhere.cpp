// refused: constant expression
#include "runtime/report_text.h"
extern const char g_host[65];
report_text host_line() { return g_host; }
