// The floors' conversion must give the number the engine's checks read (strtod's leading number) for
// every text, or a floor would judge other values than the engine does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "bench/bench_support.h"

namespace VTL {
namespace bench {
namespace {

TEST(BenchFloor, LeadingNumberIsStrtodsNumberForEveryText)
{
    const std::string cases[] = {
        "42",     std::string("42\0", 3), std::string("2.5\0\0", 5), "-3.25", "1e5",  "1e999", "-1e999",
        "1e-400", " 42",                  "42 ",                     "42abc", "0x10", "+7",   "",
        "abc",    "inf",                  ".5",                      "5.",    "1e",   "0.1",  "123456789012345678901",
    };
    for (const std::string& text : cases)
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), LeadingNumber(text)) << "text \"" << text << "\"";
}

}  // namespace
}  // namespace bench
}  // namespace VTL
