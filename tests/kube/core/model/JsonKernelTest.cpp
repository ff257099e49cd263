// Which simdjson kernel the JSON reader runs: the library picks it at run time for the
// processor, so a build made anywhere runs the fastest kernel of the machine it is on.
#include "kube/core/model/Json.h"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <string>

using namespace tolvik;

TEST(JsonKernel, TheBestKernelThisProcessorSupportsIsActive) {
    (void)parseJson("{}");  // the reader has picked its kernel
    std::string best;
    for (const simdjson::implementation* kernel : simdjson::get_available_implementations()) {  // best first
        if (kernel->supported_by_runtime_system()) {
            best = kernel->name();
            break;
        }
    }
    ASSERT_FALSE(best.empty());
    EXPECT_EQ(simdjson::get_active_implementation()->name(), best);
}
