// The kernel command line on the firmware path: the loaded image's UTF-16 load options as
// NUL-terminated UTF-8 in pool memory, ended at the first NUL or line feed and cut, when it
// is too long, before the last white space outside double quotes, so no option is cut in
// half.
#pragma once

#include "efi_base.h"
#include "efi_loaded_image.h"

namespace pelko::efi {

// The longest command line in bytes, without its NUL. The option parser copies no more.
inline constexpr UINTN command_line_limit = 1023;

// The command line of image as a new EfiLoaderData pool buffer that the caller frees, with
// *cmdline_size the buffer's size (the counted bytes and the NUL; never 0). NULL when the
// pool allocation fails; then *cmdline_size is not written and nothing is left allocated.
// An over-long text is cut with an error message, and is no failure.
char* convert_load_options(EFI_LOADED_IMAGE_PROTOCOL* image, UINTN* cmdline_size);

// The step the device-tree file loader runs on its copies of the raw options before it
// scans them. It changes neither.
void adjust_load_options(CHAR16** options, UINT32* options_size);

} // namespace pelko::efi
