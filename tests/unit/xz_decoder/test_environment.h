// What the decoder finds around it in the image, rebuilt for the tests: the rebase table with
// its CRC table, a boot heap over a fixed arena that counts and can refuse blocks, buffers
// that end at an inaccessible page so that any access past their end faults, and the
// fixtures xz made at build time.
#pragma once

#include "xz/xz.h"

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace pelko::testing {

using bytes = std::vector<uint8_t>;

// The heap the decoder's blocks come from.
struct test_heap {
    static constexpr size_t arena_size = 64 * 1024;

    int live = 0;          // blocks handed out and not released
    int requests = 0;      // calls of boot_heap_alloc since reset()
    int refuse_from = 0;   // request number (1-based) from which on NULL is returned; 0: never
    size_t handed_out = 0; // bytes of all blocks handed out since reset()
    std::vector<int32_t> sizes;

    void reset();
};
test_heap& heap();

// A buffer of exactly size bytes whose end touches a page that may not be accessed.
class guarded_buffer {
  public:
    explicit guarded_buffer(size_t size);
    guarded_buffer(const bytes& contents);
    ~guarded_buffer();
    guarded_buffer(const guarded_buffer&) = delete;
    guarded_buffer& operator=(const guarded_buffer&) = delete;

    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    bytes contents() const { return bytes(data_, data_ + size_); }

  private:
    uint8_t* mapping_;
    size_t mapping_size_;
    uint8_t* data_;
    size_t size_;
};

struct outcome {
    xz_ret ret;
    size_t in_pos;
    size_t out_pos;
    bytes out; // what was decoded, when it succeeded
    int heap_requests_during_run;
};

// Runs the decoder the way the boot does (CRC table, init, one run, end) over an input and
// an output that each end at a guard page. Fails the current test if the heap is not empty
// again afterwards.
outcome decode(const bytes& stream, size_t out_size);

// The CRC-32 of the .xz format, computed bit by bit, for tests that build streams.
uint32_t reference_crc32(const uint8_t* data, size_t size);
inline uint32_t reference_crc32(const bytes& b) {
    return reference_crc32(b.data(), b.size());
}

struct fixture {
    std::string name;
    bool decodes; // false: refused with XZ_OPTIONS_ERROR
    bytes stream;
    bytes expected;
};
std::vector<fixture> all_fixtures();
fixture load_fixture(const std::string& name);

} // namespace pelko::testing
