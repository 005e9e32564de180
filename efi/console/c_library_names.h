// Four routines of the console library share their names with the C library: vsnprintf,
// snprintf, strstr and strncmp. In the image they are the only ones of those names and
// keep C linkage, so the symbols are the plain C names. Test programs also link the C
// library, and it, libstdc++ and GoogleTest format through their own vsnprintf; there the
// console's versions are C++ functions of pelko::efi with their own mangled names, so
// neither side can capture the other's calls. Source code calls them by the same names
// from inside pelko::efi (or qualified) in every build.
#pragma once

#if defined(PELKO_IMAGE)
#define PELKO_EFI_C_NAME extern "C"
#else
#define PELKO_EFI_C_NAME
#endif
