// Random maps through the runtime virtual map and through first fit, for a few seconds each
// under the sanitizers. PELKO_FUZZ_SECONDS and PELKO_FUZZ_SEED lengthen or vary a run.
#include "first_fit_check.h"
#include "random_run.h"
#include "runtime_map_check.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// Runs check over generated cases until the time is spent or a case fails.
template <class Generate, class Check>
void check_random_cases(Generate generate, Check check) {
    pelko::testing::run_for_a_while<std::mt19937_64>([&](std::mt19937_64& random, unsigned long) {
        const std::string problem = check(generate(random));
        if (!problem.empty()) {
            ADD_FAILURE() << problem;
            return false;
        }
        return true;
    });
}

TEST(RandomMaps, RuntimeVirtualMapKeepsItsProperties) {
    check_random_cases(pelko::testing::random_runtime_map_case, pelko::testing::check_runtime_map);
}

TEST(RandomMaps, FirstFitAgreesWithTheModel) {
    check_random_cases(pelko::testing::random_first_fit_case, pelko::testing::check_first_fit);
}

} // namespace
