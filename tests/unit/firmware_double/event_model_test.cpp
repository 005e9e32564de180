// Events, the clock and ConIn: the key wait and anything timed is tested on these, so a wait
// that returned the wrong index, fired early or read a key before it arrived would pass a
// broken routine.
#include "firmware_double.h"
#include "system_table.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

using pelko::testing::firmware_double;
using pelko::testing::microseconds;

// Runs the event services and console input against a simulated clock, which moves only when a
// test waits or stalls, so no real time passes. Each test builds a firmware_double first, because
// this accessor and the timer helper below go through the global system_table on every call.
// Events made by a test are closed again before it ends, and two of the tests check the double's
// ledger for that.
EFI_BOOT_SERVICES* bs() {
    return system_table->BootServices;
}

// Both steps use EXPECT rather than ASSERT, since a fatal assertion needs a void function. The
// time is in clock units, not microseconds, and the caller must close the event.
EFI_EVENT timer(UINT64 relative) {
    EFI_EVENT event = nullptr;
    EXPECT_EQ(bs()->CreateEvent(EVT_TIMER, TPL_CALLBACK, nullptr, nullptr, &event), EFI_SUCCESS);
    EXPECT_EQ(bs()->SetTimer(event, TimerRelative, relative), EFI_SUCCESS);
    return event;
}

TEST(EventModel, WaitMovesTheClockToTheFirstEventThatFires) {
    firmware_double fw;
    EFI_EVENT events[] = {timer(300), timer(100), timer(200)};
    // 99 is no valid index here, so a wait that succeeds without writing the index is caught.
    UINTN index = 99;
    ASSERT_EQ(bs()->WaitForEvent(3, events, &index), EFI_SUCCESS);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(fw.events().now(), 100u);
    // The event that was returned is reset; the others fire in their turn.
    ASSERT_EQ(bs()->WaitForEvent(3, events, &index), EFI_SUCCESS);
    // The timer due at 100 was relative, so it fires once and stays quiet after its reset. The
    // next one due is the timer at 200, in slot 2.
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(fw.events().now(), 200u);
    for (EFI_EVENT e : events) {
        EXPECT_EQ(bs()->CloseEvent(e), EFI_SUCCESS);
    }
    EXPECT_TRUE(fw.nothing_outstanding());
}

TEST(EventModel, StallAdvancesTheClockAndTimersFireByIt) {
    firmware_double fw;
    EFI_EVENT t = timer(microseconds(50));
    EXPECT_EQ(bs()->CheckEvent(t), EFI_NOT_READY);
    // Stall takes microseconds while timers and now() use clock units, hence the conversion around
    // every other 50.
    EXPECT_EQ(bs()->Stall(50), EFI_SUCCESS);
    EXPECT_EQ(fw.events().now(), microseconds(50));
    EXPECT_EQ(bs()->CheckEvent(t), EFI_SUCCESS);
    EXPECT_EQ(bs()->CheckEvent(t), EFI_NOT_READY) << "CheckEvent resets a signalled event";
    EXPECT_EQ(fw.events().last_timer_setting(t), microseconds(50));
    EXPECT_EQ(bs()->SetTimer(t, TimerCancel, 0), EFI_SUCCESS);
    bs()->CloseEvent(t);
}

TEST(EventModel, KeysArriveAtTheirTimes) {
    firmware_double fw;
    // The later key is queued first, so a queue that handed out keys in insertion order would
    // deliver u'b' at one second and fail below.
    fw.events().queue_key({0, u'b'}, microseconds(2'000'000));
    fw.events().queue_key({0x17, 0}, microseconds(1'000'000));
    EFI_SIMPLE_TEXT_INPUT_PROTOCOL* in = system_table->ConIn;
    EFI_INPUT_KEY key{0xffff, 0xffff};
    EXPECT_EQ(in->ReadKeyStroke(in, &key), EFI_NOT_READY);
    EXPECT_EQ(key.ScanCode, 0xffff) << "no key written before one arrives";

    EFI_EVENT t = timer(microseconds(10'000'000));
    EFI_EVENT events[] = {in->WaitForKey, t};
    UINTN index = 99;
    ASSERT_EQ(bs()->WaitForEvent(2, events, &index), EFI_SUCCESS);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(fw.events().now(), microseconds(1'000'000));
    ASSERT_EQ(in->ReadKeyStroke(in, &key), EFI_SUCCESS);
    EXPECT_EQ(key.ScanCode, 0x17);
    // Reading does not move the clock: it still stands at one second, and u'b' is due at two.
    EXPECT_EQ(in->ReadKeyStroke(in, &key), EFI_NOT_READY) << "the second key is not there yet";
    ASSERT_EQ(bs()->WaitForEvent(2, events, &index), EFI_SUCCESS);
    ASSERT_EQ(in->ReadKeyStroke(in, &key), EFI_SUCCESS);
    EXPECT_EQ(key.UnicodeChar, u'b');
    // No key left: the timer fires at its time.
    ASSERT_EQ(bs()->WaitForEvent(2, events, &index), EFI_SUCCESS);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(fw.events().now(), microseconds(10'000'000));
    bs()->CloseEvent(t);
    EXPECT_EQ(fw.log().calls().back(), "CloseEvent");
    // Two reads found no key and two returned one. Unsuccessful reads are counted as well.
    EXPECT_EQ(fw.calls_of("ConIn.ReadKeyStroke"), 4u);
}

TEST(EventModel, WaitingOnEventsThatCanNeverFireFailsTheTest) {
    firmware_double fw;
    EFI_EVENT plain = nullptr;
    ASSERT_EQ(bs()->CreateEvent(0, TPL_CALLBACK, nullptr, nullptr, &plain), EFI_SUCCESS);
    EFI_EVENT events[] = {system_table->ConIn->WaitForKey, plain};
    UINTN index = 0;
    EXPECT_NONFATAL_FAILURE(bs()->WaitForEvent(2, events, &index), "wait for ever");
    // Signalling makes the same wait succeed at once with slot 1, as no key is queued for slot 0.
    EXPECT_EQ(bs()->SignalEvent(plain), EFI_SUCCESS);
    EXPECT_EQ(bs()->WaitForEvent(2, events, &index), EFI_SUCCESS);
    EXPECT_EQ(index, 1u);
    bs()->CloseEvent(plain);
}

TEST(EventModel, LedgerCountsEventsLeftOpenAndRefusesForeignOnes) {
    firmware_double fw;
    EFI_EVENT t = timer(1);
    EXPECT_EQ(fw.outstanding().events, std::vector<EFI_EVENT>{t});
    EXPECT_FALSE(fw.nothing_outstanding());
    bs()->CloseEvent(t);
    EXPECT_NONFATAL_FAILURE(bs()->CloseEvent(t), "which is no open event");
    EXPECT_NONFATAL_FAILURE(bs()->CloseEvent(system_table->ConIn->WaitForKey),
                            "belongs to the firmware");
    EXPECT_TRUE(fw.nothing_outstanding());
}

} // namespace
