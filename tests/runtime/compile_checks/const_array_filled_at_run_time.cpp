// refused: constant expression
#include "runtime/console_report.h"
void report_drive(char drive) {
    // Const, yet its first element is known only when the function runs.
    const char letter[] = {drive, ':', '\n', '\0'};
    console_report(letter);
}
