// The program of the fuzz targets built without the fuzzer: runs the target
// named first once on every file named after it, or found in a directory
// named, and fails when none was found. A crash or a failed check ends the run
// as it would under the fuzzer, so the corpora serve as regression tests in
// every build. All targets share this one program, so that a build compiles
// and links its main once.
#include "fuzz/fuzz_check.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

void print_targets(std::FILE* to) {
    for (const auto& [name, entry] : fuzz::targets()) std::fprintf(to, "  %s\n", name.c_str());
}

} // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s TARGET FILE_OR_DIRECTORY...\ntargets:\n", argv[0]);
        print_targets(stderr);
        return 2;
    }
    const auto target = fuzz::targets().find(std::string_view(argv[1]));
    if (target == fuzz::targets().end()) {
        std::fprintf(stderr, "no fuzz target named '%s'; the targets:\n", argv[1]);
        print_targets(stderr);
        return 2;
    }
    std::vector<fs::path> files;
    for (int i = 2; i < argc; ++i) {
        const fs::path given(argv[i]);
        if (fs::is_directory(given)) {
            for (const auto& entry : fs::directory_iterator(given))
                if (entry.is_regular_file()) files.push_back(entry.path());
        } else if (fs::is_regular_file(given)) {
            files.push_back(given);
        } else {
            std::fprintf(stderr, "no file or directory %s\n", given.string().c_str());
            return 1;
        }
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.eof() && in.fail()) {
            std::fprintf(stderr, "cannot read %s\n", file.string().c_str());
            return 1;
        }
        std::fprintf(stderr, "input %s\n", file.filename().string().c_str());
        target->second(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    std::printf("%s: replayed %zu inputs\n", argv[1], files.size());
    return files.empty() ? 1 : 0;
}
