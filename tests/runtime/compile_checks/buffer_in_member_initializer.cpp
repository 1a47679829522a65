// refused: constant expression
#include <utility>
#include "runtime/report_text.h"
struct peer {
    char host[65];
    report_text line{std::as_const(host)};
};
