// Failure injection, the replay of a scenario with each call failed, and the interface
// protocol doubles are written on: every failure path of the UEFI side is tested through
// these, so an injection that hit the wrong call, or let the failed call act anyway, would
// test a path other than the one named.
#include "failure_replay.h"
#include "firmware_double.h"
#include "protocol_double.h"
#include "system_table.h"
#include "unexpected_member.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <map>

namespace {

using namespace pelko::testing;

// Drives the boot services through the global system_table while a firmware_double is alive, and
// checks which calls fail, what a failed call leaves behind and what the log records. Single
// failures are injected by call name first; then a protocol double written here passes its own
// member through the same injection and log. The replay tests hand a routine to fail_each_call,
// which supplies the double for its runs. The other tests must construct theirs before the first
// bs() call.
EFI_BOOT_SERVICES* bs() {
    return system_table->BootServices;
}

TEST(Injection, TheChosenOccurrenceFailsAndDoesNothingElse) {
    firmware_double fw;
    fw.memory().add_memory(0, 1 << 20);
    // Occurrences count from one, so the first call passes, the second fails and the third passes
    // again, the injection being used up.
    fw.fail_call("AllocatePages", 2, EFI_OUT_OF_RESOURCES);
    // 0x1234 is not page aligned, so no allocation could return it, and finding it unchanged
    // proves that nothing was written.
    EFI_PHYSICAL_ADDRESS first = 0, second = 0x1234, third = 0;
    EXPECT_EQ(bs()->AllocatePages(AllocateAnyPages, EfiLoaderData, 1, &first), EFI_SUCCESS);
    EXPECT_EQ(bs()->AllocatePages(AllocateAnyPages, EfiLoaderData, 1, &second),
              EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(second, 0x1234u) << "the failed call wrote its out parameter";
    EXPECT_EQ(bs()->AllocatePages(AllocateAnyPages, EfiLoaderData, 1, &third), EFI_SUCCESS);
    // The log counts the failed call, the ledger does not: three calls, two allocations.
    EXPECT_EQ(fw.outstanding().pages.size(), 2u);
    EXPECT_EQ(fw.calls_of("AllocatePages"), 3u);
}

TEST(Injection, EveryCallFromNowOnFails) {
    firmware_double fw;
    VOID* block = nullptr;
    ASSERT_EQ(bs()->AllocatePool(EfiLoaderData, 8, &block), EFI_SUCCESS);
    fw.fail_calls("AllocatePool", EFI_OUT_OF_RESOURCES);
    VOID* refused = nullptr;
    EXPECT_EQ(bs()->AllocatePool(EfiLoaderData, 8, &refused), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(bs()->AllocatePool(EfiLoaderData, 8, &refused), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(refused, nullptr);
    // Only AllocatePool was set to fail, by name, so the block taken before that can still be
    // released.
    bs()->FreePool(block);
}

// A protocol double of the kind the routines' helpers write, on a protocol of this test's
// own: one member modelled, one unexpected.
struct counter_protocol;
typedef EFI_STATUS(EFIAPI* counter_next)(counter_protocol* This, UINT32* value);
struct counter_protocol {
    counter_next Next;
    counter_next Reset;
};
constexpr EFI_GUID counter_guid = {0x0c0c0c0c, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};

// Must stay where it was constructed and not outlive fw: the constructor installs the address of
// bound_.protocol and stores this as its owner, and every Next call goes through fw_.
class counter_double {
  public:
    explicit counter_double(firmware_double& fw) : fw_(fw) {
        bound_.owner = this;
        bound_.protocol.Next = &next;
        bound_.protocol.Reset = &unexpected_member<"Counter.Reset">;
        fw.handles().install(fw.handles().create_handle(), counter_guid, &bound_.protocol);
    }

  private:
    static EFI_STATUS EFIAPI next(counter_protocol* This, UINT32* value) {
        counter_double& self = decltype(bound_)::owner_of(This);
        // Asked before anything else, so that a failed call is logged too; an answer ends the call
        // with value and count_ untouched.
        if (const auto answer = self.fw_.protocol_call("Counter.Next")) {
            return *answer;
        }
        *value = ++self.count_;
        return EFI_SUCCESS;
    }

    firmware_double& fw_;
    bound_protocol<counter_protocol, counter_double> bound_;
    UINT32 count_ = 0;
};

TEST(ProtocolDouble, MembersShareTheLogTheInjectionAndTheExitRule) {
    firmware_double fw;
    counter_double counter(fw);
    EFI_HANDLE image = fw.handles().create_image(u"");
    VOID* found = nullptr;
    ASSERT_EQ(bs()->LocateProtocol(&counter_guid, nullptr, &found), EFI_SUCCESS);
    auto* p = static_cast<counter_protocol*>(found);

    fw.fail_call("Counter.Next", 2, EFI_DEVICE_ERROR);
    UINT32 value = 0;
    EXPECT_EQ(p->Next(p, &value), EFI_SUCCESS);
    EXPECT_EQ(p->Next(p, &value), EFI_DEVICE_ERROR);
    EXPECT_EQ(p->Next(p, &value), EFI_SUCCESS);
    EXPECT_EQ(value, 2u) << "the failed call counted";
    EXPECT_NONFATAL_FAILURE((void)p->Reset(p, &value), "unexpected protocol call Counter.Reset");
    // Setup through fw.handles() leaves no entry, while refused and unexpected calls do.
    EXPECT_EQ(fw.log().calls(),
              (std::vector<std::string>{"LocateProtocol", "Counter.Next", "Counter.Next",
                                        "Counter.Next", "Counter.Reset"}));

    EFI_MEMORY_DESCRIPTOR map[1];
    UINTN size = sizeof map, key = 0, descriptor_size = 0;
    UINT32 version = 0;
    ASSERT_EQ(bs()->GetMemoryMap(&size, map, &key, &descriptor_size, &version), EFI_SUCCESS);
    ASSERT_EQ(bs()->ExitBootServices(image, key), EFI_SUCCESS);
    // next has no check of its own for this; the rule comes with protocol_call.
    EXPECT_NONFATAL_FAILURE((void)p->Next(p, &value), "Counter.Next called after boot services");
}

// A routine in the manner of the UEFI side: a record in pool memory, installed as a table,
// freed again when the install fails. Its bug, when asked for, is to leak on that path.
EFI_STATUS publish_record(const EFI_GUID& guid, bool leak_on_failure) {
    VOID* record = nullptr;
    EFI_STATUS s = bs()->AllocatePool(EfiLoaderData, 16, &record);
    if (s != EFI_SUCCESS) {
        return s;
    }
    s = bs()->InstallConfigurationTable(&guid, record);
    // Once installed, the record belongs to the table and must stay allocated.
    if (s != EFI_SUCCESS && !leak_on_failure) {
        bs()->FreePool(record);
    }
    return s;
}

TEST(FailureReplay, FailsEachCallOfTheReferenceRunInTurn) {
    std::vector<std::string> failed;
    // The scenario runs three times here: once with a null failure as the reference, then once for
    // each of the two calls that run made.
    const auto reference = fail_each_call([&](firmware_double& fw, const failed_call* failure) {
        const EFI_STATUS s = publish_record(counter_guid, false);
        if (failure == nullptr) {
            EXPECT_EQ(s, EFI_SUCCESS);
            EXPECT_TRUE(fw.nothing_outstanding_but({counter_guid}));
            return;
        }
        failed.push_back(failure->name + "#" + std::to_string(failure->occurrence));
        EXPECT_EQ(s, failure->status);
        EXPECT_TRUE(fw.nothing_outstanding());
    });
    // FreePool is absent because the successful run never reaches it, so it is not failed either.
    EXPECT_EQ(reference, (std::vector<std::string>{"AllocatePool", "InstallConfigurationTable"}));
    EXPECT_EQ(failed, (std::vector<std::string>{"AllocatePool#1", "InstallConfigurationTable#1"}));
}

TEST(FailureReplay, CatchesALeakOnOneFailurePath) {
    // The macro wants exactly one failure, so the run with AllocatePool failed, which holds
    // nothing, must pass, and the reference run must not check at all.
    EXPECT_NONFATAL_FAILURE(fail_each_call([](firmware_double& fw, const failed_call* failure) {
                                (void)publish_record(counter_guid, true);
                                if (failure != nullptr) {
                                    EXPECT_TRUE(fw.nothing_outstanding());
                                }
                            }),
                            "InstallConfigurationTable #1, failed with EFI_DEVICE_ERROR");
}

TEST(FailureReplay, OptionsChooseTheCallsAndTheirStatuses) {
    std::map<std::string, EFI_STATUS> seen;
    replay_options options;
    // Excluding AllocatePool leaves one failing run, and status_for replaces the EFI_DEVICE_ERROR
    // that the test above shows for this call.
    options.fails = [](std::string_view name) { return name != "AllocatePool"; };
    options.status_for = [](std::string_view) { return EFI_OUT_OF_RESOURCES; };
    fail_each_call(
        [&](firmware_double&, const failed_call* failure) {
            (void)publish_record(counter_guid, false);
            if (failure != nullptr) {
                seen[failure->name] = failure->status;
            }
        },
        options);
    EXPECT_EQ(seen, (std::map<std::string, EFI_STATUS>{
                        {"InstallConfigurationTable", EFI_OUT_OF_RESOURCES}}));
}

} // namespace
