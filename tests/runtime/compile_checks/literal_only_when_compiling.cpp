// refused when linked by Clang: literal_made_at_run_time
#include <type_traits>
#include <utility>
#include "runtime/report_text.h"
// A literal when the program is compiled, a buffer when it runs: clang 14
// makes the call of a member's initialiser only when the program runs.
constexpr char k_name[] = "name";
char g_name[5];
constexpr const char (&name())[5] { return std::is_constant_evaluated() ? k_name : std::as_const(g_name); }
struct peer {
    report_text line = name();
};
int main() { return peer().line.empty() ? 1 : 0; }
