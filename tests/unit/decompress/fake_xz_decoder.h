// A scripted stand-in for the payload decoder: it takes its working memory from the boot
// heap as the real one does, records how it was called and ends with the result it is told.
#pragma once

#include "xz/xz.h"

#include <stdint.h>
#include <vector>

namespace pelko::testing {

struct fake_decoder_script {
    xz_ret result = XZ_STREAM_END;
    // Written to the output, as far as out_size allows, before the result is returned.
    std::vector<uint8_t> output;

    int crc_inits = 0;
    int runs = 0;
    int ends = 0;
    bool init_failed = false;
    xz_buf seen{};
};

fake_decoder_script& fake_decoder();
void reset_fake_decoder();

// The three blocks the decoder's setup asks for.
inline constexpr int32_t fake_decoder_blocks[] = {8192, 4096, 17432};

} // namespace pelko::testing
