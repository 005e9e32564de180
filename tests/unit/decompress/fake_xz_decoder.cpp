/*
 * Replaces the decoder's entry points with ones driven by a single shared script, which also
 * counts the calls. Setup takes three blocks from the boot heap, a run copies out the scripted
 * bytes and returns the scripted result, and the end call releases the blocks.
 */
#include "fake_xz_decoder.h"

#include "boot_heap.h"

namespace pelko::testing {

fake_decoder_script& fake_decoder() {
    static fake_decoder_script script;
    return script;
}

void reset_fake_decoder() {
    fake_decoder() = fake_decoder_script{};
}

} // namespace pelko::testing

using pelko::testing::fake_decoder;
using pelko::testing::fake_decoder_blocks;

struct xz_dec {
    void* blocks[3];
};

namespace {
xz_dec the_decoder;
}

extern "C" void xz_crc32_init(void) {
    ++fake_decoder().crc_inits;
}

extern "C" xz_dec* xz_dec_init(xz_mode, uint32_t) {
    for (int i = 0; i < 3; ++i) {
        the_decoder.blocks[i] = boot_heap_alloc(fake_decoder_blocks[i]);
        if (the_decoder.blocks[i] == nullptr) {
            // Undoes a partial setup: if block 2 is refused, blocks 1 and 0 are released, newest
            // first.
            while (i-- > 0) {
                boot_heap_release(the_decoder.blocks[i]);
            }
            fake_decoder().init_failed = true;
            return nullptr;
        }
    }
    return &the_decoder;
}

extern "C" xz_ret xz_dec_run(xz_dec*, xz_buf* b) {
    auto& script = fake_decoder();
    ++script.runs;
    // Copied before any output, so seen.out_pos is the caller's starting value.
    script.seen = *b;
    for (uint8_t byte : script.output) {
        if (b->out_pos == b->out_size) {
            break;
        }
        b->out[b->out_pos++] = byte;
    }
    return script.result;
}

extern "C" void xz_dec_end(xz_dec* s) {
    ++fake_decoder().ends;
    for (void* block : s->blocks) {
        boot_heap_release(block);
    }
}
