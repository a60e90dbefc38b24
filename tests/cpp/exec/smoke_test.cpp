/*
 * Passes once the test binary compiles, links and starts; only GoogleTest is used.
 */
#include <gtest/gtest.h>
TEST(ExecSmoke, Builds) { SUCCEED(); }
