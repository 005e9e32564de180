/*
 * Stands in for the boot image around the decoder and runs the decoder inside it. decode() resets
 * the heap counters, which also enters the CRC table in the rebase table, then builds that table,
 * takes a decoder, runs it once between guarded buffers and gives it back. The heap functions
 * share one arena and one set of counters, so tests read what the decoder asked for through
 * heap(). A bitwise CRC and the fixture loader supply the expected results.
 */
#include "test_environment.h"

#include "boot_heap.h"
#include "rebase_table.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace {

uint32_t crc_table[256];

// The 16 spare bytes leave room for arena_start, which shifts the blocks by up to 4.
alignas(16) uint8_t arena[pelko::testing::test_heap::arena_size + 16];
size_t arena_next = 0;

// The boot heap hands out 4-byte aligned blocks; where pointers are 4 bytes the arena starts
// off an 8-byte boundary, so a decoder that needs more than the heap gives shows it.
constexpr size_t heap_alignment = sizeof(void*) == 4 ? 4 : alignof(max_align_t);
constexpr size_t arena_start = sizeof(void*) == 4 ? 4 : 0;

} // namespace

uintptr_t rebase_table[REBASE_TABLE_WORDS] = {};

extern "C" void* boot_heap_alloc(int32_t size) {
    pelko::testing::test_heap& h = pelko::testing::heap();
    // Refused requests count too, so a test can see whether the decoder went on asking after a
    // refusal.
    ++h.requests;
    if (size < 0 || (h.refuse_from != 0 && h.requests >= h.refuse_from)) {
        return nullptr;
    }
    // Rounds up to the alignment: with 4, an offset of 101 becomes 104.
    size_t start = (arena_next + heap_alignment - 1) & ~(heap_alignment - 1);
    if (start + static_cast<size_t>(size) > pelko::testing::test_heap::arena_size) {
        return nullptr;
    }
    arena_next = start + static_cast<size_t>(size);
    ++h.live;
    h.handed_out += static_cast<size_t>(size);
    h.sizes.push_back(size);
    return arena + arena_start + start;
}

// The pointer is ignored and single blocks are not reused. The arena starts over once the last
// live block is back, so each block must be released exactly once.
extern "C" void boot_heap_release(void*) {
    pelko::testing::test_heap& h = pelko::testing::heap();
    if (--h.live == 0) {
        arena_next = 0;
    }
}

namespace pelko::testing {

test_heap& heap() {
    static test_heap h;
    return h;
}

// Leaves live and arena_next alone, so a block still held keeps its memory and still counts as
// live.
void test_heap::reset() {
    requests = 0;
    refuse_from = 0;
    handed_out = 0;
    sizes.clear();
    rebase_table[static_cast<uint32_t>(pelko::rebase::slot::crc32_table)] =
        reinterpret_cast<uintptr_t>(crc_table);
}

namespace {
size_t page_size() {
    return static_cast<size_t>(sysconf(_SC_PAGESIZE));
}
} // namespace

// With 4096-byte pages, 5000 bytes take two data pages and a guard page, and data_ starts 3192
// bytes into the mapping. Size 0 maps the guard page alone. Bytes before data_ in its first page
// stay accessible, so only overruns are sure to fault.
guarded_buffer::guarded_buffer(size_t size) : size_(size) {
    const size_t page = page_size();
    const size_t data_pages = (size + page - 1) / page;
    mapping_size_ = (data_pages + 1) * page;
    void* m =
        mmap(nullptr, mapping_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) {
        abort();
    }
    mapping_ = static_cast<uint8_t*>(m);
    uint8_t* guard = mapping_ + data_pages * page;
    if (mprotect(guard, page, PROT_NONE) != 0) {
        abort();
    }
    data_ = guard - size;
}

guarded_buffer::guarded_buffer(const bytes& contents) : guarded_buffer(contents.size()) {
    std::copy(contents.begin(), contents.end(), data_);
}

guarded_buffer::~guarded_buffer() {
    munmap(mapping_, mapping_size_);
}

outcome decode(const bytes& stream, size_t out_size) {
    heap().reset();
    guarded_buffer in(stream);
    guarded_buffer out(out_size);
    xz_crc32_init();
    xz_dec* dec = xz_dec_init(XZ_SINGLE, 0);
    if (dec == nullptr) {
        ADD_FAILURE() << "xz_dec_init refused";
        return {XZ_MEM_ERROR, 0, 0, {}, 0};
    }
    // Taken after init, so the difference below counts only what xz_dec_run() itself requests.
    const int requests = heap().requests;
    xz_buf b{in.data(), 0, in.size(), out.data(), 0, out.size()};
    const xz_ret r = xz_dec_run(dec, &b);
    const int during_run = heap().requests - requests;
    xz_dec_end(dec);
    EXPECT_EQ(heap().live, 0) << "decoder blocks left on the heap";
    bytes produced;
    // On failure the output stays empty, while both positions are still reported.
    if (r == XZ_STREAM_END) {
        produced.assign(out.data(), out.data() + b.out_pos);
    }
    return {r, b.in_pos, b.out_pos, produced, during_run};
}

uint32_t reference_crc32(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            // The subtraction yields all ones when the low bit is set and zero otherwise, so the
            // polynomial is applied without a branch.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
        }
    }
    return ~crc;
}

namespace {
bytes read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        // The failure is recorded but does not stop the test; the caller goes on with empty bytes.
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    return bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
} // namespace

fixture load_fixture(const std::string& name) {
    const std::string base = std::string(PELKO_XZ_FIXTURE_DIR) + "/" + name;
    return {name, true, read_file(base + ".xz"), read_file(base + ".expected")};
}

std::vector<fixture> all_fixtures() {
    std::vector<fixture> result;
    std::ifstream manifest(std::string(PELKO_XZ_FIXTURE_DIR) + "/fixtures.txt");
    std::string name;
    std::string outcome;
    while (manifest >> name >> outcome) {
        fixture f = load_fixture(name);
        // Any other word in the manifest marks the fixture as refused.
        f.decodes = outcome == "decodes";
        result.push_back(std::move(f));
    }
    // Also catches a manifest that could not be opened, since the loop then reads nothing.
    EXPECT_FALSE(result.empty()) << "no fixtures in " << PELKO_XZ_FIXTURE_DIR;
    return result;
}

} // namespace pelko::testing
