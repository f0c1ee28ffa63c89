// Threads with a chosen stack size. Both systems start threads through
// pthreads (winpthreads with MinGW), whose creation each platform file wraps
// to hand the inherited context on.
#include <pthread.h>

#include <cerrno>
#include <functional>
#include <memory>

#include "platform/platform.h"
#include "platform/thread_error.h"

namespace platform {

struct Thread::Impl {
    pthread_t handle{};
    bool joinable = true;
};

namespace {
void* run_thread_body(void* raw) {
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(raw));
    (*body)();
    return nullptr;
}
} // namespace

std::optional<Thread> Thread::start(std::size_t stack_size, std::function<void()> body) {
    pthread_attr_t attr;
    if (int rc = ::pthread_attr_init(&attr); rc != 0) throw OsError(thread_error(rc));
    ::pthread_attr_setstacksize(&attr, stack_size);
    auto impl = std::make_unique<Impl>();
    auto* owned = new std::function<void()>(std::move(body));
    // Through our own pthread_create wrapper, so the thread inherits our context.
    const int rc = ::pthread_create(&impl->handle, &attr, &run_thread_body, owned);
    ::pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete owned;
        if (rc == EAGAIN) return std::nullopt;
        throw OsError(thread_error(rc));
    }
    return Thread(std::move(impl));
}

Thread::Thread(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Thread::Thread(Thread&&) noexcept = default;
Thread& Thread::operator=(Thread&& other) noexcept {
    if (this != &other) {
        detach();
        impl_ = std::move(other.impl_);
    }
    return *this;
}
Thread::~Thread() { detach(); }

void Thread::join() {
    if (impl_ && impl_->joinable) {
        ::pthread_join(impl_->handle, nullptr);
        impl_->joinable = false;
    }
}

void Thread::detach() {
    if (impl_ && impl_->joinable) {
        ::pthread_detach(impl_->handle);
        impl_->joinable = false;
    }
}

} // namespace platform
