// The words through which Debian's libfdt reaches its stack guard (the GOT the linker places
// right behind rebase_table). They hold link-time addresses: the boot head adds the load
// offset to them in fixup_and_decompress, after the UEFI side has handed over. While the UEFI
// side runs libfdt, they must hold run-time addresses instead, and the stored values must
// be back before the hand-over.
#pragma once

#include "efi_base.h"

namespace pelko::efi {

// The words [first, end) and the offset at which the image runs.
struct libfdt_got_words {
    UINTN* first;
    UINTN* end;
    UINTN load_offset;
};

// The running image's words. Its own file, the one place that names the boot side's
// symbols, so that the tests link their own.
libfdt_got_words running_libfdt_got();

// Adds the load offset to every word for its lifetime and takes it off again when it ends
// or at restore(), whichever comes first. Non-copyable; calls no firmware.
class libfdt_got_rebase {
  public:
    explicit libfdt_got_rebase(libfdt_got_words words) : words_(words) { add(words_.load_offset); }
    ~libfdt_got_rebase() { restore(); }
    libfdt_got_rebase(const libfdt_got_rebase&) = delete;
    libfdt_got_rebase& operator=(const libfdt_got_rebase&) = delete;

    // The stored link-time values again, as the boot head expects them.
    void restore() {
        if (rebased_) {
            add(0 - words_.load_offset);
            rebased_ = false;
        }
    }

  private:
    void add(UINTN offset) {
        for (UINTN* word = words_.first; word != words_.end; ++word) {
            *word += offset;
        }
    }

    libfdt_got_words words_;
    bool rebased_ = true;
};

} // namespace pelko::efi
