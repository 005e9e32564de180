// Code that divides through the compiler's routines, for the check's own test.
#include <stdint.h>

unsigned quotient(unsigned a, unsigned b) {
    return a / b;
}
uint64_t remainder64(uint64_t a, uint64_t b) {
    return a % b;
}
