// A stand-in for the system control coprocessor under qemu-arm: each MRC or MCR of CP15
// that user mode may not issue traps, and the recorder answers reads from its register
// file, applies writes to it and logs every access in order. The CP15 barrier
// operations are not logged (user mode may issue them, so they may not trap).
#pragma once

#include <cstdint>
#include <map>
#include <vector>

struct Cp15Access {
    bool write;
    uint8_t opc1, crn, crm, opc2;
    uint32_t value; // the value written, or the value the read returned

    bool operator==(const Cp15Access&) const = default;
};

constexpr uint32_t cp15_key(unsigned opc1, unsigned crn, unsigned crm, unsigned opc2) {
    return opc1 << 12 | crn << 8 | crm << 4 | opc2;
}

class Cp15Recorder {
  public:
    Cp15Recorder();
    ~Cp15Recorder();
    Cp15Recorder(const Cp15Recorder&) = delete;
    Cp15Recorder& operator=(const Cp15Recorder&) = delete;

    void set(uint32_t key, uint32_t value) { registers_[key] = value; }
    uint32_t get(uint32_t key) const;
    // Reads of the test-clean operation (c7, c14, 3 into the flags) that find dirty
    // lines before the one that reports none left.
    void set_dirty_lines(unsigned n) { dirty_lines_ = n; }
    const std::vector<Cp15Access>& log() const { return log_; }

    void access(uint32_t insn, unsigned long* regs, unsigned long* cpsr);

  private:
    std::map<uint32_t, uint32_t> registers_;
    std::vector<Cp15Access> log_;
    unsigned dirty_lines_ = 0;
};
