// Pool memory for the command-line tests on the firmware double: every AllocatePool with its
// type and size, blocks of exactly that size from the heap, a count of those outstanding,
// and a failure of the next allocation on request.
#pragma once

#include "firmware_double.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <vector>

namespace pelko::testing {

class pool_fixture {
  public:
    struct allocation {
        EFI_MEMORY_TYPE type;
        UINTN size;
    };

    explicit pool_fixture(firmware_double& fw) {
        fw.on<&EFI_BOOT_SERVICES::AllocatePool>(
            [this](EFI_MEMORY_TYPE type, UINTN size, VOID** buffer) {
                if (fail_next_ != EFI_SUCCESS) {
                    const EFI_STATUS s = fail_next_;
                    fail_next_ = EFI_SUCCESS;
                    return s;
                }
                allocations_.push_back({type, size});
                *buffer = std::malloc(size == 0 ? 1 : size);
                live_.insert(*buffer);
                return EFI_SUCCESS;
            });
        fw.on<&EFI_BOOT_SERVICES::FreePool>([this](VOID* buffer) {
            if (live_.erase(buffer) == 0) {
                ADD_FAILURE() << "FreePool of a block never allocated";
                return EFI_INVALID_PARAMETER;
            }
            std::free(buffer);
            return EFI_SUCCESS;
        });
    }
    ~pool_fixture() {
        for (VOID* block : live_) {
            std::free(block);
        }
    }
    pool_fixture(const pool_fixture&) = delete;
    pool_fixture& operator=(const pool_fixture&) = delete;

    void fail_next(EFI_STATUS status) { fail_next_ = status; }
    const std::vector<allocation>& allocations() const { return allocations_; }
    std::size_t outstanding() const { return live_.size(); }

  private:
    std::vector<allocation> allocations_;
    std::set<VOID*> live_;
    EFI_STATUS fail_next_ = EFI_SUCCESS;
};

} // namespace pelko::testing
