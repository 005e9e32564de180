/* Forced into every C and C++ source of the image build. The image is position independent
 * and linked statically: with every declaration hidden, the compiler reaches every object
 * relative to the program counter instead of through a GOT word that would need the load
 * offset. */
#pragma GCC visibility push(hidden)
