// Must not compile: two cases of one name. The test duplicate_case_name_fails_the_build
// compiles this file alone and looks for the table's own words in the errors.
#include "tests/case_table.h"

namespace live {
namespace {

LIVE_CASE(golden_list_empty) {}
LIVE_CASE(golden_list_empty) {}

LIVE_CASE_TABLE(registry, "selftest/suite/duplicate_case_name.cpp");

} // namespace
} // namespace live
