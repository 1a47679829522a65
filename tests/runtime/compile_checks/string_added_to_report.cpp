// refused: report_text
#include <string>
#include "runtime/report_text.h"
// own() marks only its own argument; name joins unmarked.
report_text line(const std::string& name) { return "==> A client from [" + own("") + name + "] is connected!"; }
