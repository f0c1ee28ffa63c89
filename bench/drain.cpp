// The physical limit of capturing a tool: start it with an empty standard
// input, drain both pipes with poll into buffers grown by realloc, wait.
//
//   bench-drain TOOL [ARGS...]
#include "bench/posix_child.h"

extern char** environ;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench-drain TOOL [ARGS...]\n");
        return 2;
    }
    bench::Buffer out, err;
    const int status = bench::drain_and_wait(bench::spawn_piped(argv + 1, environ), out, err);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
