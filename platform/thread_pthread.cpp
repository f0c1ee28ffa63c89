// Threads with a chosen stack size, and the wrap of every thread start that
// hands the inherited context on. Both systems start threads through
// pthreads (winpthreads with MinGW).
#include <pthread.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <new>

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

// ---- thread start wrapping -------------------------------------------------------------------
//
// Every executable is linked with --wrap=pthread_create (and, on Linux, with
// the C++ runtime linked in), so every reference to pthread_create in it
// (libstdc++'s std::thread, std::async, our own Thread, raw calls) lands here,
// and the new thread inherits its creator's context. Unlike interposing
// pthread_create by name, this also holds in a statically linked program.

namespace {

struct ThreadStart {
    void* (*start)(void*);
    void* arg;
    std::shared_ptr<void> context;
};

void* thread_trampoline(void* raw) {
    auto* record = static_cast<ThreadStart*>(raw);
    void* (*start)(void*) = record->start;
    void* arg = record->arg;
    platform::set_inherited_context(std::move(record->context));
    delete record;
    return start(arg);
}

} // namespace

extern "C" int __real_pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                                     void* (*start)(void*), void* arg);

extern "C" int __wrap_pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                                     void* (*start)(void*), void* arg) {
    auto* record = new (std::nothrow) ThreadStart{start, arg, platform::inherited_context()};
    if (!record) return EAGAIN;
    const int rc = __real_pthread_create(thread, attr, &thread_trampoline, record);
    if (rc != 0) delete record;
    return rc;
}
