// A division that a processor with divide instructions does in one, for the check's own
// test; built for such a processor.
unsigned quotient(unsigned a, unsigned b) {
    return a / b;
}
