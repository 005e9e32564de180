// A pool buffer with one owner: FreePool when the guard ends, unless the buffer was handed
// on (release) or the firmware may no longer be called (disarm). Non-copyable, movable, no
// virtual functions: it lives in the image's frames like a plain pointer.
//     owned_pool<EFI_HANDLE> handles;
//     status s = handles.allocate(EfiLoaderData, size);
//     if (s.is_error()) return s;
//     ... handles.get() ...           // freed on every return from here
#pragma once

#include "boot_services.h"
#include "efi_memory.h"
#include "efi_status.h"

namespace pelko::efi {

template <typename T = VOID>
class owned_pool {
  public:
    constexpr owned_pool() = default;
    // Takes over a buffer that came from AllocatePool.
    constexpr explicit owned_pool(T* buffer) : buffer_(buffer) {}
    ~owned_pool() { reset(); }

    owned_pool(const owned_pool&) = delete;
    owned_pool& operator=(const owned_pool&) = delete;
    owned_pool(owned_pool&& other) : buffer_(other.release()) {}
    owned_pool& operator=(owned_pool&& other) {
        if (this != &other) {
            reset();
            buffer_ = other.release();
        }
        return *this;
    }

    // Frees the buffer held, if any, then allocates size bytes of type. On failure the guard
    // holds nothing.
    status allocate(EFI_MEMORY_TYPE type, UINTN size) {
        reset();
        return allocate_pool(type, size, &buffer_);
    }

    T* get() const { return buffer_; }
    T* operator->() const { return buffer_; }
    explicit operator bool() const { return buffer_ != nullptr; }

    // Hands the buffer on: the guard no longer frees it.
    [[nodiscard]] T* release() {
        T* buffer = buffer_;
        buffer_ = nullptr;
        return buffer;
    }
    // Forgets the buffer without a firmware call: after ExitBootServices, or once its owner
    // is the kernel.
    void disarm() { buffer_ = nullptr; }
    // Frees the buffer now.
    void reset() {
        if (buffer_ != nullptr) {
            free_pool(buffer_);
            buffer_ = nullptr;
        }
    }

  private:
    T* buffer_ = nullptr;
};

} // namespace pelko::efi
