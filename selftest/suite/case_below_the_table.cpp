// Must not compile: a case below the table, which would never be gathered.
// The test case_below_the_table_fails_the_build compiles this file alone and
// looks for the case's name in the table's words.
#include "tests/case_table.h"

namespace live {
namespace {

LIVE_CASE(golden_list_empty) {}

LIVE_CASE_TABLE(registry, "selftest/suite/case_below_the_table.cpp");

LIVE_CASE(zz_added) {}

} // namespace
} // namespace live
