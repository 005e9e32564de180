// <string.h> for the freestanding image build: the project's own primitives. libfdt's and
// the LZMA decoder's sources include this name.
#pragma once
#include "../primitives.h"
