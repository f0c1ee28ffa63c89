// The trivial program the suite's start-up is measured against: a C++
// program built the same way that does nothing.
int main() { return 0; }
