// <stdlib.h> for the freestanding image build. The image has no heap and no C library;
// this header exists so that library sources that include it compile, and declares nothing
// they may call.
#pragma once
#include <stddef.h>
