// The order of every firmware call a test made: services by name, protocol calls as
// "<protocol>.<member>", so a test can check what ran, how often and in which order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pelko::testing {

class call_log {
  public:
    void record(std::string_view call) { calls_.emplace_back(call); }
    const std::vector<std::string>& calls() const { return calls_; }
    std::size_t count(std::string_view call) const {
        return static_cast<std::size_t>(std::count(calls_.begin(), calls_.end(), call));
    }
    void clear() { calls_.clear(); }

  private:
    std::vector<std::string> calls_;
};

} // namespace pelko::testing
