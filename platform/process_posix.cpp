// POSIX (Linux, glibc) child processes: each child leads a session (and so a
// process group) of its own, without a controlling terminal; one poll loop per run drains both pipes and watches the exit (a
// pidfd) and the deadline together, on the caller's thread.
#include "platform/platform.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

void mark_interrupted() noexcept; // interrupt_state.cpp
void run_interrupt_finisher(std::string_view what) noexcept; // interrupt_state.cpp

namespace {

[[noreturn]] void throw_errno_error(int code) { throw OsError(SystemError::from_code(code)); }

// ---- file descriptors ------------------------------------------------------------

void close_fd(int& fd) noexcept {
    if (fd >= 0) {
        ::close(fd); // never retried on EINTR: on Linux the descriptor is gone anyway
        fd = -1;
    }
}

// Moves a close-on-exec descriptor to a number >= 3 so that none of the pipe
// ends can collide with the child's standard stream numbers while the
// spawn's dup2 actions run. Returns false (errno set) on failure.
bool lift_above_std_streams(int& fd) noexcept {
    if (fd > 2) return true;
    int lifted = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (lifted < 0) return false;
    ::close(fd);
    fd = lifted;
    return true;
}

bool make_pipe(int fds[2]) noexcept {
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    if (!lift_above_std_streams(fds[0]) || !lift_above_std_streams(fds[1])) {
        int saved = errno;
        close_fd(fds[0]);
        close_fd(fds[1]);
        errno = saved;
        return false;
    }
    return true;
}

// A larger pipe means fewer wake-ups for a chatty child; the system may
// refuse, which changes nothing else.
void widen_pipe(int fd) noexcept {
#ifdef F_SETPIPE_SZ
    (void)::fcntl(fd, F_SETPIPE_SZ, 1024 * 1024);
#else
    (void)fd;
#endif
}

// ---- environment -------------------------------------------------------------

std::string_view env_entry_name(std::string_view entry) {
    auto eq = entry.find('=');
    return eq == std::string_view::npos ? entry : entry.substr(0, eq);
}

std::vector<std::string> build_environment(
    const std::vector<std::pair<std::string, std::string>>& overrides) {
    // Later overrides of the same name win.
    std::vector<std::pair<std::string, std::string>> unique;
    for (const auto& entry : overrides) {
        bool replaced = false;
        for (auto& existing : unique) {
            if (existing.first == entry.first) {
                existing.second = entry.second;
                replaced = true;
                break;
            }
        }
        if (!replaced) unique.push_back(entry);
    }
    std::vector<std::string> result;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        std::string_view name = env_entry_name(entry);
        bool overridden = false;
        for (const auto& o : unique) {
            if (o.first == name) {
                overridden = true;
                break;
            }
        }
        if (!overridden) result.emplace_back(entry);
    }
    for (const auto& o : unique) result.push_back(o.first + "=" + o.second);
    return result;
}

// ---- spawn attribute / file-action guards ------------------------------------

struct FileActions {
    posix_spawn_file_actions_t actions;
    bool ok = false;
    FileActions() { ok = posix_spawn_file_actions_init(&actions) == 0; }
    ~FileActions() {
        if (ok) posix_spawn_file_actions_destroy(&actions);
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
};

struct SpawnAttr {
    posix_spawnattr_t attr;
    bool ok = false;
    SpawnAttr() { ok = posix_spawnattr_init(&attr) == 0; }
    ~SpawnAttr() {
        if (ok) posix_spawnattr_destroy(&attr);
    }
    SpawnAttr(const SpawnAttr&) = delete;
    SpawnAttr& operator=(const SpawnAttr&) = delete;
};

// ---- the running groups ---------------------------------------------------------

// Every group is registered from its start until its leader is reaped: while
// the leader is unreaped its number cannot be reused, so a kill of a
// registered group never reaches anyone else.
struct GroupRegistry {
    std::mutex lock;
    std::map<std::uint64_t, pid_t> groups;
    std::uint64_t next_id = 1;
    std::atomic<bool> stopped{false};
};

GroupRegistry& group_registry() {
    static GroupRegistry* registry = new GroupRegistry; // outlives every thread
    return *registry;
}

// Registers a group unless the run is being stopped.
std::optional<std::uint64_t> register_group(pid_t group) {
    auto& registry = group_registry();
    std::lock_guard guard(registry.lock);
    if (registry.stopped.load())
        return std::nullopt;
    const std::uint64_t id = registry.next_id++;
    registry.groups.emplace(id, group);
    return id;
}

void unregister_group(std::uint64_t id) noexcept {
    auto& registry = group_registry();
    std::lock_guard guard(registry.lock);
    registry.groups.erase(id);
}

void kill_group(pid_t group) noexcept { (void)::kill(-group, SIGKILL); }

void reap(pid_t pid, int& status) noexcept {
    status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

int open_pidfd(pid_t pid) noexcept {
#ifdef SYS_pidfd_open
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        (void)::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
        return static_cast<int>(fd);
    }
#else
    (void)pid;
#endif
    return -1;
}

// True once the child has exited; it stays a zombie (unreaped).
bool has_exited(pid_t pid) noexcept {
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno == ECHILD;
    return info.si_pid == pid;
}

using Clock = std::chrono::steady_clock;

int poll_timeout(std::optional<Clock::time_point> until, bool slice) {
    using std::chrono::milliseconds;
    long long wait = -1;
    if (until) {
        const auto left = std::chrono::ceil<milliseconds>(*until - Clock::now()).count();
        wait = left < 0 ? 0 : left;
    }
    // Without a pidfd the exit is looked at between slices.
    if (slice && (wait < 0 || wait > 20))
        wait = 20;
    return wait > INT32_MAX ? INT32_MAX : static_cast<int>(wait);
}

std::optional<Clock::time_point> earliest(std::optional<Clock::time_point> a,
                                          std::optional<Clock::time_point> b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

// Reads what the pipe holds now into `into`: one read, so a child that
// writes without pause cannot keep us from the exit and the deadline.
// Answers false at end of file or on a read error (which empties the stream).
bool drain_ready(int fd, ByteBuffer& into) {
    for (;;) {
        std::size_t room = 0;
        char* at = into.spare(room);
        const ssize_t n = ::read(fd, at, room);
        if (n > 0) {
            into.commit(static_cast<std::size_t>(n));
            return true;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return true;
        into.clear();
        return false;
    }
}

} // namespace

// ---- Subprocess ------------------------------------------------------------------------

struct Subprocess::Impl {
    pid_t pid = -1; // also the group's number
    std::uint64_t group_id = 0;
    int stdout_fd = -1;
    int stderr_fd = -1;
    bool finished = false;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    ~Impl() {
        close_fd(stdout_fd);
        close_fd(stderr_fd);
        if (pid > 0 && !finished) {
            kill_group(pid);
            unregister_group(group_id);
            int status = 0;
            reap(pid, status);
        }
    }
};

Subprocess::Subprocess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Subprocess::Subprocess(Subprocess&&) noexcept = default;
Subprocess& Subprocess::operator=(Subprocess&&) noexcept = default;
Subprocess::~Subprocess() = default;

Subprocess Subprocess::start(const ProcessSpec& request) {
    if (processes_stopped()) throw_errno_error(EINTR);
    // Everything allocated up front, before any descriptor exists.
    // A relative program path names a file relative to our own directory, not
    // to the child's working directory (the exec happens after the chdir).
    std::string program = request.program;
    if (!program.empty() && program.front() != '/' && request.working_directory) {
        std::error_code ignored;
        const auto absolute = std::filesystem::absolute(program, ignored);
        if (!absolute.empty()) program = absolute.string();
    }
    std::vector<std::string> args;
    args.reserve(request.arguments.size() + 1);
    args.push_back(request.program);
    args.insert(args.end(), request.arguments.begin(), request.arguments.end());
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> env = build_environment(request.environment);
    std::vector<char*> envp;
    envp.reserve(env.size() + 1);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::string cwd;
    if (request.working_directory) cwd = request.working_directory->string();

    auto impl = std::make_unique<Impl>();

    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    auto close_all = [&]() noexcept {
        for (int* p : {&in[0], &in[1], &out[0], &out[1], &err[0], &err[1]}) close_fd(*p);
    };
    auto fail = [&](int code) {
        close_all();
        throw_errno_error(code);
    };

    if (!make_pipe(in)) fail(errno);
    // Nothing is ever written to the child's input: close our end at once, so
    // the child sees end of input immediately.
    close_fd(in[1]);
    if (!make_pipe(out)) fail(errno);
    if (!make_pipe(err)) fail(errno);
    widen_pipe(out[0]);
    widen_pipe(err[0]);

    FileActions actions;
    if (!actions.ok) fail(ENOMEM);
    int rc = posix_spawn_file_actions_adddup2(&actions.actions, in[0], STDIN_FILENO);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions.actions, out[1], STDOUT_FILENO);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions.actions, err[1], STDERR_FILENO);
    if (rc == 0 && request.working_directory)
        rc = posix_spawn_file_actions_addchdir_np(&actions.actions, cwd.c_str());
    if (rc != 0) fail(rc);

    SpawnAttr attr;
    if (!attr.ok) fail(ENOMEM);
    // Default dispositions for what we ignore or take on a thread of our own;
    // an empty mask whatever the starting thread blocks.
    sigset_t defaults, mask;
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, signal);
    sigemptyset(&mask);
    rc = posix_spawnattr_setsigdefault(&attr.attr, &defaults);
    if (rc == 0) rc = posix_spawnattr_setsigmask(&attr.attr, &mask);
    // A session of its own, and so a group of its own (numbered as the child):
    // whatever the child leaves behind is ended with it, and without a
    // controlling terminal it cannot open /dev/tty to prompt into the report or
    // wait for the user's keyboard.
    if (rc == 0)
        rc = posix_spawnattr_setflags(
            &attr.attr,
            static_cast<short>(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID));
    if (rc != 0) fail(rc);

    pid_t pid = -1;
    rc = ::posix_spawn(&pid, program.c_str(), &actions.actions, &attr.attr, argv.data(),
                       envp.data());
    if (rc != 0) fail(rc); // glibc has already reaped a child whose exec failed

    // The child's ends belong to the child only.
    close_fd(in[0]);
    close_fd(out[1]);
    close_fd(err[1]);
    impl->pid = pid;
    impl->stdout_fd = out[0];
    impl->stderr_fd = err[0];

    const auto group = register_group(pid);
    if (!group) {
        impl.reset(); // ends and reaps it
        throw_errno_error(EINTR);
    }
    impl->group_id = *group;
    for (int fd : {impl->stdout_fd, impl->stderr_fd})
        (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return Subprocess(std::move(impl));
}

FinishedProcess Subprocess::finish(const FinishOptions& options) {
    if (!impl_ || impl_->pid <= 0 || impl_->finished) throw_errno_error(ECHILD);
    Impl& child = *impl_;
    FinishedProcess result;

    int pidfd = open_pidfd(child.pid);
    bool exited = false;
    bool timed_out = false;
    int status = 0;
    std::optional<Clock::time_point> grace_end;

    // The child has exited (a zombie still holding its group's number): end
    // what it left in the group, then reap it.
    const auto on_exit = [&] {
        exited = true;
        kill_group(child.pid);
        unregister_group(child.group_id);
        reap(child.pid, status);
        child.finished = true;
        close_fd(pidfd);
        grace_end = Clock::now() + options.grace;
    };

    for (;;) {
        if (!exited && pidfd < 0 && has_exited(child.pid))
            on_exit();
        if (exited && child.stdout_fd < 0 && child.stderr_fd < 0)
            break;
        if (grace_end && Clock::now() >= *grace_end) {
            result.ending = ProcessEnding::output_held_open;
            break;
        }
        if (!exited && !timed_out && options.deadline && Clock::now() >= *options.deadline) {
            timed_out = true;
            kill_group(child.pid);
        }

        pollfd fds[3];
        int count = 0;
        int out_at = -1, err_at = -1, exit_at = -1;
        if (child.stdout_fd >= 0) { out_at = count; fds[count++] = {child.stdout_fd, POLLIN, 0}; }
        if (child.stderr_fd >= 0) { err_at = count; fds[count++] = {child.stderr_fd, POLLIN, 0}; }
        if (!exited && pidfd >= 0) { exit_at = count; fds[count++] = {pidfd, POLLIN, 0}; }
        const auto until = earliest(grace_end, timed_out ? std::nullopt : options.deadline);
        const int ready = ::poll(fds, static_cast<nfds_t>(count),
                                 poll_timeout(until, !exited && pidfd < 0));
        if (ready < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            close_fd(pidfd);
            throw_errno_error(error);
        }
        if (out_at >= 0 && fds[out_at].revents != 0 && !drain_ready(child.stdout_fd, result.out))
            close_fd(child.stdout_fd);
        if (err_at >= 0 && fds[err_at].revents != 0 && !drain_ready(child.stderr_fd, result.err))
            close_fd(child.stderr_fd);
        if (exit_at >= 0 && fds[exit_at].revents != 0)
            on_exit();
    }
    close_fd(child.stdout_fd);
    close_fd(child.stderr_fd);

    result.exit_code = WIFEXITED(status) ? static_cast<std::int32_t>(WEXITSTATUS(status)) : -1;
    if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    if (timed_out)
        result.ending = ProcessEnding::timed_out;
    else if (processes_stopped() && !WIFEXITED(status))
        result.ending = ProcessEnding::stopped;
    result.out.shrink_to_fit();
    result.err.shrink_to_fit();
    return result;
}

// ---- process-wide clean-up ----------------------------------------------------------

void stop_all_processes() noexcept {
    auto& registry = group_registry();
    std::lock_guard guard(registry.lock);
    registry.stopped.store(true);
    for (const auto& [id, group] : registry.groups) kill_group(group);
}

bool processes_stopped() noexcept { return group_registry().stopped.load(); }

SystemError stopped_error() { return SystemError::from_code(EINTR); }

namespace {

// The signals we take on a thread of our own; one the user already ignores
// (nohup) stays ignored.
sigset_t interrupt_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current;
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        sigaddset(&set, signal);
    }
    return set;
}

void* interrupt_watch(void* raw) {
    const sigset_t set = *static_cast<sigset_t*>(raw);
    delete static_cast<sigset_t*>(raw);
    int signal = 0;
    while (::sigwait(&set, &signal) != 0) {
    }
    mark_interrupted();
    stop_all_processes();
    // SIGKILL lands at once, but a process busy in a system call may still
    // finish it: give the groups a moment before their homes go.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    warn_unremoved(remove_registered_directories());
    run_interrupt_finisher(signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP");
    // End as the signal would have, so the shell sees an interrupted run.
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    return nullptr;
}

} // namespace

void install_interrupt_cleanup() {
    static std::once_flag once;
    std::call_once(once, [] {
        sigset_t set = interrupt_signals();
        // Blocked here, so in every thread started from now on; only the
        // watcher takes them.
        if (::pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
        pthread_attr_t attr;
        ::pthread_attr_init(&attr);
        ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        ::pthread_attr_setstacksize(&attr, 256 * 1024);
        pthread_t thread;
        auto* arg = new sigset_t(set);
        if (::pthread_create(&thread, &attr, interrupt_watch, arg) != 0) {
            delete arg;
            ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        }
        ::pthread_attr_destroy(&attr);
    });
}

} // namespace platform
