// Numbers in the checks' failure texts, as the firmware's addresses are read: in hex.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>

namespace pelko::testing {

inline std::string hex(std::uint64_t v) {
    std::ostringstream s;
    s << "0x" << std::hex << v;
    return s.str();
}

} // namespace pelko::testing
