/* The baseline of the start-up benchmarks: a statically linked program that
   does nothing, so its time is what the kernel needs to start and end one. */
int main(void) { return 0; }
