// refused: deleted
#include "runtime/report_text.h"
using letters = const char[4];
// The braces make a temporary that ends with this statement.
report_text letters_line() { return letters{"abc"}; }
