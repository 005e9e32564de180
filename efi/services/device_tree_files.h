// Files named on the command line ("dtb=" names device-tree files), read from the volume the
// image was loaded from into one run of pages.
#pragma once

#include "efi_base.h"
#include "efi_loaded_image.h"
#include "efi_status.h"

namespace pelko::efi {

// Reads every file that an occurrence of prefix (prefix_bytes bytes of UTF-16) in image's raw
// load options names, in the order named, back to back into one run of EfiLoaderData pages
// below soft_limit (below hard_limit when nothing fits there), and writes its address and
// the total size. 0 and 0 when nothing was named or every file was empty. The total must fit
// in 32 bits. Release the run with free_page_range(*load_size, *load_addr).
//
// EFI_INVALID_PARAMETER when load_addr or load_size is NULL. A failure at any file prints
// its message, closes what was opened, releases the pages and returns the failing call's
// status, writing neither output: EFI_OUT_OF_RESOURCES for files too large for 32 bits, and
// EFI_LOAD_ERROR for a Read that returned no bytes before the end of the file or more
// bytes than it was asked for.
status load_files_for_option(EFI_LOADED_IMAGE_PROTOCOL* image, const CHAR16* prefix,
                             UINTN prefix_bytes, UINTN soft_limit, UINTN hard_limit,
                             UINTN* load_addr, UINTN* load_size);

} // namespace pelko::efi
