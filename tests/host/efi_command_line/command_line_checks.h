// The properties the command line's three parsers must keep on any input, checked the same
// way by the randomized host checks and the libFuzzer targets. Each runs the routine on the
// firmware stub with its input in a block of exactly its size, so AddressSanitizer stops any
// access past it, and returns what went wrong (empty when nothing did).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelko::testing {

// bytes as the load options (LoadOptionsSize = size, odd sizes included; NULL options for
// size 0): the command line must be what model_command_line says, at most 1023 bytes of
// valid UTF-8 in a buffer of the reported size, reported as cut exactly when it was, and
// the only block left allocated.
std::string load_options_fault(const uint8_t* bytes, std::size_t size);

// text as the command line: the parser succeeds, leaves the text as it was, prints nothing,
// gives its copy back, and leaves the log level and the flags at values the options can
// give them.
std::string boot_options_fault(std::string_view text);

// text as the value after "efifb:": the request is the same as after parsing its comma-
// separated items one by one (a form never reaches past its item), and one the items can
// describe.
std::string video_options_fault(std::string_view text);

} // namespace pelko::testing
