// Built into the image only: the symbols are the linker script's. All three are reached
// relative to the program counter, so they give run-time addresses.
#include "libfdt_got.h"

extern "C" UINTN libfdt_got_start[];
extern "C" UINTN libfdt_got_end[];
extern "C" const UINT8 image_start[];

namespace pelko::efi {
namespace {

// The address as formed at run time. Without the barrier the compiler may fold the three
// addresses into a constant record in .data, whose words would be link-time addresses.
template <typename T>
T* formed_at_run_time(T* address) {
    __asm__("" : "+r"(address));
    return address;
}

} // namespace

libfdt_got_words running_libfdt_got() {
    // The image is linked at 0: where its first byte runs is the load offset.
    return {formed_at_run_time(libfdt_got_start), formed_at_run_time(libfdt_got_end),
            reinterpret_cast<UINTN>(formed_at_run_time(image_start))};
}

} // namespace pelko::efi
