// The physical limit of the suite's run on POSIX: the same OS work as the
// fourteen cases (home, settings, the places' directories and seed files,
// golden reads, one tool start with the same arguments, environment and
// working directory in a session of its own, both pipes
// drained into memory with poll, wait, checked file, removal of the home),
// written with plain system calls on a fixed number of threads.
//
//   bench-baseline TOOL PROJECT_ROOT THREADS
#include <ftw.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "bench/baseline_cases.h"
#include "bench/posix_child.h"

extern char** environ;

namespace {

// Both strings are filled in main before run_cases starts its threads and are only read after
// that, so run_case uses them without a lock.
std::string g_tool;
std::string g_golden;
const std::vector<std::string> g_place_directories = bench::place_directories();

[[noreturn]] void die(const std::string& what) { bench::die(what.c_str()); }

void make_dir(const std::string& path) {
    // An existing directory counts as success, so run_case can ask for .claude, the places'
    // directories and a seed's directories without knowing which of them overlap. One call makes
    // one level, so the parent must exist already.
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
        die("mkdir " + path);
}

void write_file(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    // A write that takes fewer bytes than given counts as a failure too.
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        die("write " + path);
    ::close(fd);
}

std::string read_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        die("open " + path);
    std::string bytes;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return bytes;
}

int remove_entry(const char* path, const struct stat*, int type, struct FTW*) {
    // The walk runs depth first, so a directory arrives as FTW_DP after its contents and rmdir
    // finds it empty. A nonzero result stops the walk and becomes nftw's own result.
    return type == FTW_DP ? ::rmdir(path) : ::unlink(path);
}

// The inherited environment with the suite's variables for the tool set to
// this home's.
std::vector<std::string> environment_for(const std::string& home) {
    const auto variables = bench::tool_environment(home, '/');
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        // The "=" is part of the comparison, so HOME replaces "HOME=/x" but leaves "HOMEPAGE=/x"
        // alone.
        for (const auto& [name, value] : variables)
            replaced = replaced || entry.compare(0, name.size() + 1, name + "=") == 0;
        if (!replaced)
            env.push_back(entry);
    }
    for (const auto& [name, value] : variables)
        env.push_back(name + "=" + value);
    return env;
}

void run_case(const bench::BaselineCase& c) {
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR counts only when it is an absolute path; unset, empty or relative values fall back to
    // /tmp. mkdtemp writes the chosen name over the X's in place, so threads get homes of their
    // own.
    std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/.tmpXXXXXX";
    if (!::mkdtemp(pattern.data()))
        die("mkdtemp");
    const std::string home = pattern;
    make_dir(home + "/.claude");
    write_file(home + "/.claude/settings.json", bench::settings_json(g_tool));
    for (const auto& directory : g_place_directories)
        make_dir(home + "/" + directory);
    switch (c.seed) {
    case bench::Seed::none: break;
    case bench::Seed::repo: make_dir(home + "/repo"); break;
    case bench::Seed::repo_claude_one:
    case bench::Seed::repo_claude_three:
        make_dir(home + "/repo");
        make_dir(home + "/repo/.claude");
        write_file(home + "/repo/.claude/LIVE_AGENT_IDS.json",
                   c.seed == bench::Seed::repo_claude_one ? bench::one_agent : bench::three_agents);
        break;
    case bench::Seed::tracked_context:
        make_dir(home + "/.plim");
        make_dir(home + "/.plim/psyches");
        make_dir(home + "/.plim/psyches/tracked");
        write_file(home + "/.plim/psyches/tracked/testid.md", "test context");
        break;
    }
    // The bytes are dropped, since only the reading is wanted here, but a missing golden file
    // still ends the run.
    for (const auto& name : c.golden)
        read_file(g_golden + "/" + name);

    std::vector<std::string> args{g_tool, "live"};
    args.insert(args.end(), c.arguments.begin(), c.arguments.end());
    // argv points into the strings of args, and envp into those of env, so neither vector may
    // change until the child has been started. Both lists must end in a null pointer.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = environment_for(home);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    const std::string repo = home + "/repo";
    bench::Buffer out, err;
    // This returns only after both pipes have ended and the child has been waited for, so the file
    // read below is final and the home can go. The captured output is not compared with anything.
    const int status =
        bench::drain_and_wait(bench::spawn_piped(argv.data(), envp.data(), c.in_repo ? repo.c_str() : home.c_str()), out, err);
    // A child ended by a signal fails here whatever its number. The message shows the raw wait
    // status, so on Linux an exit code of 1 appears as 256.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != c.exit_code) {
        std::fprintf(stderr, "bench-baseline: live %s: unexpected exit status %d\n", c.arguments[0].c_str(),
                     status);
        std::exit(1);
    }
    if (c.reads_context)
        read_file(home + "/.plim/psyches/tracked/testid.md");
    // FTW_PHYS keeps the walk from following symbolic links, so a link is unlinked itself and its
    // target stays.
    if (::nftw(home.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS) != 0)
        die("remove " + home);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--cases") {
        bench::print_mirrored_cases();
        return 0;
    }
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench-baseline TOOL PROJECT_ROOT THREADS | --cases\n");
        return 2;
    }
    g_tool = argv[1];
    g_golden = std::string(argv[2]) + "/tests/golden/live";
    // Text that is not a number gives 0 from atoi, which run_cases raises to one thread.
    bench::run_cases(std::atoi(argv[3]), run_case);
    return 0;
}
