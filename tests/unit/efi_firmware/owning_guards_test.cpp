// The guards decide whether a firmware resource is released, and how often: a guard that
// frees twice, frees what it handed on, or frees nothing on an early return is a leak or a
// double free on real firmware.
#include "firmware_double.h"
#include "owned_event.h"
#include "owned_pool.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using namespace pelko::efi;
using pelko::testing::firmware_double;

// A pool whose blocks are fixed slots: the test sees every AllocatePool and FreePool.
struct pool_record {
    // Only successful calls are recorded, in call order, so allocated[0] is the first block handed
    // out.
    std::vector<VOID*> allocated;
    std::vector<VOID*> freed;
    // Any value but EFI_SUCCESS makes AllocatePool return it without touching the out pointer or
    // the record.
    EFI_STATUS answer = EFI_SUCCESS;
};

// Both hooks hold a reference to the record, so it must outlive every guard. That is why the tests
// keep their guards in an inner block and check the record after it.
void hook_pool(firmware_double& fw, pool_record& pool) {
    // The address is what matters: the requested size is ignored, and a ninth allocation in one
    // test would get slot 0 again.
    static char slots[8][16];
    fw.on<&EFI_BOOT_SERVICES::AllocatePool>([&pool](EFI_MEMORY_TYPE, UINTN, VOID** out) {
        if (pool.answer != EFI_SUCCESS) {
            return pool.answer;
        }
        *out = slots[pool.allocated.size() % 8];
        pool.allocated.push_back(*out);
        return EFI_SUCCESS;
    });
    fw.on<&EFI_BOOT_SERVICES::FreePool>([&pool](VOID* buffer) {
        pool.freed.push_back(buffer);
        return EFI_SUCCESS;
    });
}

TEST(OwnedPool, FreesOnceWhenItEnds) {
    firmware_double fw;
    pool_record pool;
    hook_pool(fw, pool);
    {
        owned_pool<UINT32> buffer;
        ASSERT_EQ(buffer.allocate(EfiLoaderData, 16), EFI_SUCCESS);
        EXPECT_TRUE(buffer);
    }
    // Equal lists mean the same address came back exactly once; a second free would make freed
    // longer.
    EXPECT_EQ(pool.freed, pool.allocated);
}

TEST(OwnedPool, ReleasedOrDisarmedBufferIsNotFreed) {
    firmware_double fw;
    pool_record pool;
    hook_pool(fw, pool);
    VOID* handed_on = nullptr;
    {
        owned_pool<> released;
        owned_pool<> disarmed;
        ASSERT_EQ(released.allocate(EfiLoaderData, 8), EFI_SUCCESS);
        ASSERT_EQ(disarmed.allocate(EfiLoaderData, 8), EFI_SUCCESS);
        // release() hands the pointer to the caller and empties the guard, while disarm() below
        // gives nothing back.
        handed_on = released.release();
        disarmed.disarm();
        EXPECT_FALSE(released);
    }
    EXPECT_EQ(handed_on, pool.allocated[0]);
    EXPECT_TRUE(pool.freed.empty());
}

TEST(OwnedPool, FailedAllocationLeavesNothingToFree) {
    firmware_double fw;
    pool_record pool;
    hook_pool(fw, pool);
    pool.answer = EFI_OUT_OF_RESOURCES;
    {
        owned_pool<> buffer;
        EXPECT_EQ(buffer.allocate(EfiLoaderData, 8), EFI_OUT_OF_RESOURCES);
        EXPECT_FALSE(buffer);
    }
    EXPECT_TRUE(pool.freed.empty());
}

TEST(OwnedPool, AllocatingAgainFreesTheFirstBufferBeforeTakingTheNext) {
    firmware_double fw;
    pool_record pool;
    hook_pool(fw, pool);
    {
        owned_pool<> buffer;
        ASSERT_EQ(buffer.allocate(EfiLoaderData, 8), EFI_SUCCESS);
        ASSERT_EQ(buffer.allocate(EfiLoaderData, 16), EFI_SUCCESS);
        // Checked inside the block, because the guard's end adds one more FreePool. Taking the new
        // buffer first would log two AllocatePool calls in a row.
        EXPECT_EQ(fw.log().calls(),
                  (std::vector<std::string>{"AllocatePool", "FreePool", "AllocatePool"}));
    }
    EXPECT_EQ(pool.freed, pool.allocated);
}

TEST(OwnedPool, MovingHandsOverOwnership) {
    firmware_double fw;
    pool_record pool;
    hook_pool(fw, pool);
    {
        owned_pool<> first;
        ASSERT_EQ(first.allocate(EfiLoaderData, 8), EFI_SUCCESS);
        owned_pool<> second(std::move(first));
        EXPECT_FALSE(first);
        owned_pool<> third;
        ASSERT_EQ(third.allocate(EfiLoaderData, 8), EFI_SUCCESS);
        third = std::move(second); // frees third's own buffer, takes the first one
        EXPECT_EQ(pool.freed, std::vector<VOID*>{pool.allocated[1]});
    }
    // Block 0 passed through three guards and is freed once, by third; the moved-from guards add
    // nothing.
    EXPECT_EQ(pool.freed, (std::vector<VOID*>{pool.allocated[1], pool.allocated[0]}));
}

TEST(OwnedEvent, ClosesOnceUnlessCreationFailedOrDisarmed) {
    firmware_double fw;
    static int event_slots[2];
    // Counts successes only, so timer gets slot 0 and disarmed gets slot 1.
    int created = 0;
    EFI_STATUS answer = EFI_SUCCESS;
    std::vector<EFI_EVENT> closed;
    fw.on<&EFI_BOOT_SERVICES::CreateEvent>(
        [&](UINT32 type, EFI_TPL, EFI_EVENT_NOTIFY notify, VOID*, EFI_EVENT* event) {
            EXPECT_EQ(type, EVT_TIMER);
            EXPECT_EQ(notify, nullptr);
            *event = &event_slots[created % 2];
            // The event pointer is written even when the call fails. By then created is 2, so the
            // failed call yields slot 0 again, and a guard that kept it would close timer's event
            // a second time.
            if (answer == EFI_SUCCESS) {
                ++created;
            }
            return answer;
        });
    fw.on<&EFI_BOOT_SERVICES::CloseEvent>([&](EFI_EVENT event) {
        closed.push_back(event);
        return EFI_SUCCESS;
    });
    {
        owned_event timer;
        ASSERT_EQ(timer.create(EVT_TIMER, TPL_APPLICATION), EFI_SUCCESS);
        owned_event disarmed;
        ASSERT_EQ(disarmed.create(EVT_TIMER, TPL_APPLICATION), EFI_SUCCESS);
        disarmed.disarm();
        answer = EFI_OUT_OF_RESOURCES;
        owned_event failed;
        EXPECT_EQ(failed.create(EVT_TIMER, TPL_APPLICATION), EFI_OUT_OF_RESOURCES);
        EXPECT_FALSE(failed);
    }
    // Of three guards only timer closes anything: disarmed gave up slot 1, and failed never took
    // ownership.
    EXPECT_EQ(closed, std::vector<EFI_EVENT>{&event_slots[0]});
}

} // namespace
