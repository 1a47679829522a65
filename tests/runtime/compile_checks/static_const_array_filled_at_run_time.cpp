// refused: constant expression
#include "runtime/report_text.h"
// Its value exists only once the program runs.
char first_drive();
report_text drive_line() {
    // Filled by a call, so letter is no constant.
    static const char letter[] = {first_drive(), ':', '\0'};
    return letter;
}
