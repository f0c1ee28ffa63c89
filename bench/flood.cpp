// A tool for the capture figure: writes BENCH_FLOOD_MIB (default 256)
// mebibytes to each of standard output and standard error, interleaved in 64 KiB blocks, all valid UTF-8,
// with "No psyche agents." on standard error, and exits 0. It passes the
// suite's `golden_list_psyches_empty` case.
//
//   BENCH_FLOOD_MIB=256 bench-flood live list-psyches
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

int main() {
    const char* size = std::getenv("BENCH_FLOOD_MIB");
    const long mib = size ? std::strtol(size, nullptr, 10) : 256;
    if (mib <= 0)
        return 2;
    std::string block(64 * 1024, 'x');
    for (std::size_t i = 79; i < block.size(); i += 80)
        block[i] = '\n';
    const std::string marker = "No psyche agents.\n";
    std::string first = block;
    first.replace(0, marker.size(), marker);
    const long blocks = mib * 16;
    for (long i = 0; i < blocks; ++i) {
        if (!write_all(STDOUT_FILENO, block.data(), block.size()))
            return 1;
        const std::string& err = i == 0 ? first : block;
        if (!write_all(STDERR_FILENO, err.data(), err.size()))
            return 1;
    }
    return 0;
}
