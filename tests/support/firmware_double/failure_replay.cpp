/*
 * Takes the list of calls from a first run's log, then runs the scenario again for each selected
 * entry with that call failed. An entry is found again by name and occurrence, so the scenario
 * must make the same calls up to that point in every run.
 */
#include "failure_replay.h"

#include <gtest/gtest.h>

#include <map>

namespace pelko::testing {

std::vector<std::string> fail_each_call(const failure_scenario& scenario,
                                        const replay_options& options) {
    std::vector<std::string> reference;
    {
        SCOPED_TRACE("the reference run, no call failed");
        // Only one double may be active, so this one ends with its block before the loop makes
        // another.
        firmware_double fw;
        scenario(fw, nullptr);
        reference = fw.log().calls();
    }
    std::map<std::string, std::size_t> seen;
    for (std::size_t position = 0; position < reference.size(); ++position) {
        const std::string& name = reference[position];
        // Counted per name: in AllocatePool, FreePool, AllocatePool the entry at position 2 is
        // occurrence 2.
        const std::size_t occurrence = ++seen[name];
        if (options.fails && !options.fails(name)) {
            continue;
        }
        const failed_call failure{name, occurrence, position,
                                  options.status_for ? options.status_for(name) : EFI_DEVICE_ERROR};
        SCOPED_TRACE("call " + std::to_string(position) + ", " + name + " #" +
                     std::to_string(occurrence) + ", failed with " + status_name(failure.status));
        firmware_double fw;
        fw.fail_call(name, occurrence, failure.status);
        scenario(fw, &failure);
    }
    return reference;
}

} // namespace pelko::testing
