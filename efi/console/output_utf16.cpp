#include "console_output.h"
#include "system_table.h"

// ConOut is read at every call, never cached: the firmware may replace its console.
// OutputString takes a non-const string but does not write to it.
EFI_STATUS output_utf16(const CHAR16* text) {
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = system_table->ConOut;
    return out->OutputString(out, const_cast<CHAR16*>(text));
}
