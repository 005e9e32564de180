/*
 * Backs the decompression tests with a rebase table whose slots point at this program's globals,
 * and with recorders for characters and messages. reset_boot_state fills the slots for those
 * globals and clears the messages, but leaves the payload and halt slots alone, so tests set these
 * separately. The recorders share process-wide storage.
 */
#include "boot_state.h"

using pelko::rebase::slot;

extern "C" {
uintptr_t rebase_table[REBASE_TABLE_WORDS];
}

namespace pelko::testing {
namespace {

std::string put_chars;

void put(slot s, const void* address) {
    rebase_table[static_cast<uint32_t>(s)] = reinterpret_cast<uintptr_t>(address);
}

void keep_char(unsigned char c) {
    put_chars.push_back(static_cast<char>(c));
}

} // namespace

void reset_boot_state(uintptr_t heap_first, uintptr_t heap_last) {
    put(slot::heap_next, &heap_next);
    put(slot::heap_live_count, &heap_live_count);
    put(slot::crc32_table, crc32_table);
    put(slot::heap_end, &heap_end);
    put(slot::stored_kernel_address, &stored_kernel_address);
    put(slot::machine_number, &machine_number);
    put(slot::heap_start, &heap_start);
    heap_start = heap_first;
    heap_end = heap_last;
    // Zero stands for a heap not used yet; the first allocation then begins at heap_start.
    heap_next = 0;
    heap_live_count = 0;
    stored_kernel_address = 0;
    machine_number = 0;
    recorded_messages().clear();
}

void set_payload(const std::vector<uint8_t>& payload) {
    put(slot::payload_start, payload.data());
    // The end is one past the last byte. The table keeps only addresses, so the vector must
    // outlive their use.
    put(slot::payload_end, payload.data() + payload.size());
}

void set_halt_routine(void (*routine)(const char*)) {
    put(slot::halt_with_message, reinterpret_cast<const void*>(routine));
}

put_char_recorder::put_char_recorder() {
    put_chars.clear();
    boot_put_char_sink = keep_char;
}
put_char_recorder::~put_char_recorder() {
    boot_put_char_sink = nullptr;
}
const std::string& put_char_recorder::text() const {
    return put_chars;
}

std::vector<std::string>& recorded_messages() {
    static std::vector<std::string> messages;
    return messages;
}

void record_message(const char* message) {
    recorded_messages().emplace_back(message);
}

} // namespace pelko::testing
