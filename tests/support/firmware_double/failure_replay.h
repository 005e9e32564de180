// One scenario with each of its firmware calls failed in turn. The scenario runs once as it
// is (the reference run, failure NULL), then once for every call of that run with that one
// call failed, each time against a fresh firmware double. It sets up its firmware, runs the
// code under test and checks the outcome for the failure it is given:
//
//     fail_each_call([](firmware_double& fw, const failed_call* failure) {
//         fw.memory().add_memory(0, 64 << 20);
//         status s = install_random_seed();
//         if (failure == nullptr) { EXPECT_EQ(s, EFI_SUCCESS); }
//         EXPECT_TRUE(fw.nothing_outstanding_but(...));
//     });
#pragma once

#include "firmware_double.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pelko::testing {

struct failed_call {
    std::string name;       // the call's name in the log ("AllocatePool", "ConOut.OutputString")
    std::size_t occurrence; // which call of that name: 1 for the first
    std::size_t position;   // its place among all calls of the reference run: 0 for the first
    EFI_STATUS status;      // what it returns instead
};

struct replay_options {
    // The status a failed call returns: EFI_DEVICE_ERROR, a failure no routine treats in a
    // special way, unless said otherwise.
    std::function<EFI_STATUS(std::string_view name)> status_for;
    // Which calls to fail: every call of the reference run unless said otherwise.
    std::function<bool(std::string_view name)> fails;
};

using failure_scenario = std::function<void(firmware_double& fw, const failed_call* failure)>;

// Runs the scenario as described above and returns the reference run's calls.
std::vector<std::string> fail_each_call(const failure_scenario& scenario,
                                        const replay_options& options = {});

} // namespace pelko::testing
