// refused: constant expression
#include "runtime/report_text.h"
report_text name_line(const char* bytes) { return reinterpret_cast<const char(&)[8]>(*bytes); }
