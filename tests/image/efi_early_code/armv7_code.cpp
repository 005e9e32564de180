// Code for a newer baseline than the early code may have: the check must name both its
// build attribute and its instructions (REV for the byte swap, UBFX for the field).
unsigned armv7_swap(unsigned x) {
    return __builtin_bswap32(x);
}

unsigned armv7_field(unsigned x) {
    return (x >> 5) & 0x3ff;
}
