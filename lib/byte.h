// Byte views shared by the primitives: every access they make is one unsigned byte.
#pragma once

namespace pelko::bytes {

using byte = unsigned char;

inline const byte* in(const void* p) {
    return static_cast<const byte*>(p);
}
inline byte* out(void* p) {
    return static_cast<byte*>(p);
}
inline byte low_byte(int ch) {
    return static_cast<byte>(ch & 0xff);
}

} // namespace pelko::bytes
