// Must not build: a case in a file that has no table, which would never be
// gathered. The test case_without_a_table_fails_the_build compiles this file
// alone and looks for the case's name in the compiler's words.
#include "tests/case_table.h"

namespace live {
namespace {

LIVE_CASE(golden_list_elsewhere) {}

} // namespace
} // namespace live
