// The ARMv4/ARMv5 clean by displacement reads twice the data cache's size of its own
// code, sized from the cache type register. A copy of the routine runs at the start of
// a region whose pages after the first cannot be read; each of its loads there faults
// and is stepped over here, so the test sees every address read beyond the first page.
#include "cp15_recorder.h"

#include <gtest/gtest.h>

#include "cache_routines.h"

#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t page_size = 0x1000;
constexpr uint32_t region_size = 0x40000; // room for the largest size read in the cases
constexpr size_t copy_size = 0x200;

std::vector<uint32_t>* faulted_reads;

// Steps over LDR Rt, [Rn], Rm (post-indexed register offset), the displacement read.
void on_sigsegv(int, siginfo_t*, void* context) {
    auto* uc = static_cast<ucontext_t*>(context);
    auto* regs = &uc->uc_mcontext.arm_r0;
    const uint32_t insn = *reinterpret_cast<const uint32_t*>(uc->uc_mcontext.arm_pc);
    if ((insn & 0x0FF00FF0) != 0x06900000 || faulted_reads == nullptr) {
        std::abort();
    }
    const unsigned rn = (insn >> 16) & 0xF, rt = (insn >> 12) & 0xF, rm = insn & 0xF;
    faulted_reads->push_back(static_cast<uint32_t>(regs[rn]));
    regs[rn] += regs[rm];
    regs[rt] = 0;
    uc->uc_mcontext.arm_pc += 4;
}

struct Case {
    const char* what;
    uint32_t midr;
    uint32_t ctr;
    uint32_t size;
    uint32_t step;
};

TEST(DisplacementClean, ReadsTwiceTheDataCacheInLineSteps) {
    const Case cases[] = {
        {"no cache type register: it reads as the MIDR", 0x6901B119, 0x6901B119, 0x10000, 32},
        {"size field 5, line field 2", 0x69054117, 0x00142000, 0x8000, 32},
        {"size field 5 with M set: half as much again", 0x69054117, 0x00146000, 0xC000, 32},
        {"TI925T: 16 KiB in 16-byte lines", 0x54029252, 0x05109149, 0x4000, 16},
    };
    struct sigaction sa = {}, previous;
    sa.sa_sigaction = on_sigsegv;
    sa.sa_flags = SA_SIGINFO;
    sigaction(SIGSEGV, &sa, &previous);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        void* region = mmap(nullptr, region_size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(region, MAP_FAILED);
        ASSERT_EQ(mprotect(region, page_size, PROT_READ | PROT_WRITE | PROT_EXEC), 0);
        std::memcpy(region, reinterpret_cast<const void*>(&clean_caches_vmsa4), copy_size);
        __builtin___clear_cache(static_cast<char*>(region), static_cast<char*>(region) + copy_size);
        const auto start = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(region));

        std::vector<uint32_t> reads;
        faulted_reads = &reads;
        {
            Cp15Recorder cp15;
            cp15.set(cp15_key(0, 0, 0, 1), c.ctr);
            const uint32_t in[4] = {0x80008000, 0, 1, c.midr};
            uint32_t kept[5];
            call_cache_routine(reinterpret_cast<void (*)()>(region), in, kept);
            ASSERT_EQ(cp15.log().size(), 3u);
            EXPECT_EQ(cp15.log()[0].value, c.ctr);
        }
        faulted_reads = nullptr;

        std::vector<uint32_t> want;
        for (uint32_t offset = page_size; offset < c.size; offset += c.step) {
            want.push_back(start + offset);
        }
        EXPECT_EQ(reads.size(), want.size());
        EXPECT_TRUE(reads == want) << "reads beyond the first page differ";
        munmap(region, region_size);
    }
    sigaction(SIGSEGV, &previous, nullptr);
}

} // namespace
