// refused: deleted
#include "runtime/report_text.h"
char g_host[65];
report_text host_line() { return g_host; }
