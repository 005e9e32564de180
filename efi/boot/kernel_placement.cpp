#include "kernel_placement.h"

#include "console_output.h"
#include "kernel_sizes.h"
#include "layout.h"
#include "page_allocation.h"

namespace pelko::efi {
namespace {

// Offsets from kernel_base. The boot head decompresses the kernel at KERNEL_OFFSET and puts
// its page table directly below; the kept range starts reserve_offset above the base.
constexpr UINTN kernel_offset = KERNEL_OFFSET;
constexpr UINTN reserve_offset = 0x3000;

constexpr UINTN kernel_base_align = 0x200000;
constexpr UINTN kept_size = 0x2000000;                      // 32 MiB from reserve_addr
constexpr UINTN first_size = kept_size + kernel_base_align; // 34 MiB, 2 MiB of them given back
constexpr UINTN first_align = 0x1000;

// The kernel and its bss fit from kernel_offset to the end of the kept range.
constexpr UINT64 kernel_room = kept_size - (kernel_offset - reserve_offset);

static_assert(kernel_offset - PAGE_TABLE_SIZE >= reserve_offset,
              "the page table below image_addr lies inside the kept range");

// How much the allocation and the kept range must grow for a kernel of extent bytes: the
// excess over kernel_room on a 2 MiB multiple, 0 for a kernel that fits.
constexpr UINT64 growth_for(UINT64 extent) {
    if (extent <= kernel_room) {
        return 0;
    }
    return (extent - kernel_room + kernel_base_align - 1) & ~UINT64{kernel_base_align - 1};
}

} // namespace

status place_kernel_image(UINTN* image_addr, UINTN* image_size, UINTN* reserve_addr,
                          UINTN* reserve_size, EFI_LOADED_IMAGE_PROTOCOL*) {
    const kernel_sizes kernel = running_kernel_sizes();
    const UINT64 growth = growth_for(UINT64{kernel.inflated} + kernel.bss);
    const UINT64 wanted = first_size + growth;

    status s = EFI_OUT_OF_RESOURCES;
    UINTN start = 0;
    if (wanted <= largest_page_range) {
        s = allocate_first_fit_above(static_cast<UINTN>(wanted), first_align, &start, 0);
    }
    if (s.is_error()) {
        print_message(MESSAGE_ERROR "ERROR: Unable to allocate memory for uncompressed kernel.\n");
        return s;
    }
    const UINTN taken = static_cast<UINTN>(wanted);
    const UINTN kept = kept_size + static_cast<UINTN>(growth);

    // 0x3000 of slack: a start up to that far above a 2 MiB boundary keeps the boundary
    // below it, and the first bytes above kernel_base are never kept.
    const UINTN past_boundary = start & (kernel_base_align - 1);
    UINTN kernel_base = start - past_boundary;
    if (past_boundary > reserve_offset) {
        kernel_base += kernel_base_align;
        print_message(MESSAGE_INFO "Free memory starts at 0x%lx, setting kernel_base to 0x%lx\n",
                      static_cast<unsigned long>(start), static_cast<unsigned long>(kernel_base));
    }
    const UINTN reserve = kernel_base + reserve_offset;

    // Nothing is given back below when the start is the kept range's own.
    free_page_range(reserve - start, start);
    free_page_range(start + taken - (reserve + kept), reserve + kept);

    *reserve_addr = reserve;
    *reserve_size = kept;
    *image_addr = kernel_base + kernel_offset;
    *image_size = 0;
    print_message(MESSAGE_DEBUG "DEBUG: image addr == 0x%lx, reserve_addr == 0x%lx\n",
                  static_cast<unsigned long>(*image_addr), static_cast<unsigned long>(reserve));
    return EFI_SUCCESS;
}

} // namespace pelko::efi
