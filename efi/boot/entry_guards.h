// The owners of what the entry acquires, one small non-copyable guard per resource. The entry
// declares them in the order it acquires the resources, so that a return releases them in
// reverse order by the shape of the code; at the hand-over, or once ExitBootServices was
// called, they are disarmed and release nothing.
#pragma once

#include "efi_base.h"
#include "framebuffer_table.h"
#include "owned_pool.h"
#include "page_allocation.h"

namespace pelko::efi {

// The installed framebuffer table, taken out of the configuration table again and freed.
class framebuffer_guard {
  public:
    framebuffer_guard() = default;
    ~framebuffer_guard() { reset(); }
    framebuffer_guard(const framebuffer_guard&) = delete;
    framebuffer_guard& operator=(const framebuffer_guard&) = delete;

    void hold(framebuffer_table* table) { table_ = table; }
    framebuffer_table* get() const { return table_; }
    void disarm() { table_ = nullptr; }
    void reset() {
        if (table_ != nullptr) {
            remove_framebuffer_table(table_);
            table_ = nullptr;
        }
    }

  private:
    framebuffer_table* table_ = nullptr;
};

// The kernel region: the range reported at image_addr (of size 0, so it releases nothing)
// and then the kept 32 MiB from reserve_addr. Members are released in reverse order.
struct kernel_region {
    owned_pages reserve;
    owned_pages image;

    void disarm() {
        image.disarm();
        reserve.disarm();
    }
};

// Everything the entry acquires, in the order it acquires it.
struct boot_acquisitions {
    owned_pool<char> cmdline;
    framebuffer_guard framebuffer;
    kernel_region kernel;
    owned_pages tree_from_files; // a tree of "dtb=" files; the firmware's is never ours
    owned_pages initrd;

    void disarm() {
        initrd.disarm();
        tree_from_files.disarm();
        kernel.disarm();
        framebuffer.disarm();
        cmdline.disarm();
    }
};

} // namespace pelko::efi
