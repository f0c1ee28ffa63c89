// The bare POSIX way to run a child with its output captured, shared by the
// baselines: pipes, posix_spawn, one poll loop draining both pipes into
// buffers grown by realloc, waitpid.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

[[noreturn]] inline void die(const char* what) {
    std::fprintf(stderr, "bench: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

struct Buffer {
    char* data = nullptr;
    std::size_t size = 0;
    std::size_t capacity = 0;
    Buffer() = default;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer() { std::free(data); }
};

struct Child {
    pid_t pid = -1;
    int out = -1;
    int err = -1;
};

// Starts `argv[0]` with an empty standard input and both outputs on pipes,
// in a session of its own (no terminal, as the suite starts the tool), in
// `cwd` when given.
inline Child spawn_piped(char* const* argv, char* const* envp, const char* cwd = nullptr) {
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC))
        die("pipe");
    ::close(in[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    if (cwd)
        posix_spawn_file_actions_addchdir_np(&actions, cwd);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    Child child;
    if (const int rc = ::posix_spawn(&child.pid, argv[0], &actions, &attributes, argv, envp)) {
        errno = rc;
        die(argv[0]);
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    child.out = out[0];
    child.err = err[0];
    return child;
}

// Reads what is there into the buffer's free room, growing it by half when
// full; false at the end of the stream.
inline bool read_some(int fd, Buffer& buffer) {
    if (buffer.capacity - buffer.size < 65536) {
        const std::size_t capacity = buffer.capacity + buffer.capacity / 2 + 65536;
        char* grown = static_cast<char*>(std::realloc(buffer.data, capacity));
        if (!grown)
            die("realloc");
        buffer.data = grown;
        buffer.capacity = capacity;
    }
    const ssize_t n = ::read(fd, buffer.data + buffer.size, buffer.capacity - buffer.size);
    if (n > 0) {
        buffer.size += static_cast<std::size_t>(n);
        return true;
    }
    return n < 0 && errno == EINTR;
}

// Drains both pipes to their ends, closes them and waits for the child;
// answers its wait status.
inline int drain_and_wait(const Child& child, Buffer& out, Buffer& err) {
    pollfd fds[2] = {{child.out, POLLIN, 0}, {child.err, POLLIN, 0}};
    Buffer* buffers[2] = {&out, &err};
    int open_pipes = 2;
    while (open_pipes > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            die("poll");
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd >= 0 && fds[i].revents != 0 && !read_some(fds[i].fd, *buffers[i])) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_pipes;
            }
        }
    }
    int status = 0;
    while (::waitpid(child.pid, &status, 0) < 0)
        if (errno != EINTR)
            die("waitpid");
    return status;
}

} // namespace bench
