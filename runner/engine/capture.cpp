#include "runner/engine/capture.h"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <new>
#include <streambuf>

#include "platform/platform.h"
#include "runner/case_failure.h"

namespace runner {

void CaptureBuffer::append(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    bytes_.append(bytes);
}

std::string CaptureBuffer::contents() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

namespace {

// The platform's inherited context only ever holds a CaptureBuffer.
std::shared_ptr<CaptureBuffer> current_buffer() {
    return std::static_pointer_cast<CaptureBuffer>(platform::inherited_context());
}

// Unbuffered, so every write is routed by the thread that makes it.
class RoutingBuffer final : public std::streambuf {
public:
    explicit RoutingBuffer(std::streambuf* console) : console_(console) {}

protected:
    int_type overflow(int_type ch) override {
        if (traits_type::eq_int_type(ch, traits_type::eof()))
            return traits_type::not_eof(ch);
        const char byte = traits_type::to_char_type(ch);
        return xsputn(&byte, 1) == 1 ? ch : traits_type::eof();
    }

    std::streamsize xsputn(const char* data, std::streamsize count) override {
        if (auto buffer = current_buffer()) {
            buffer->append(std::string_view(data, static_cast<std::size_t>(count)));
            return count;
        }
        return console_->sputn(data, count);
    }

    int sync() override { return current_buffer() ? 0 : console_->pubsync(); }

private:
    std::streambuf* console_;
};

// Built in static storage and never destroyed: the standard streams are
// flushed after every static object is gone, and still lead here then.
RoutingBuffer* lasting_router(std::streambuf* console) {
    alignas(RoutingBuffer) static unsigned char storage[3][sizeof(RoutingBuffer)];
    static std::size_t used = 0;
    return ::new (storage[used++]) RoutingBuffer(console);
}

} // namespace

void install_capture_routing() {
    static std::once_flag once;
    std::call_once(once, [] {
        RoutingBuffer* out = lasting_router(std::cout.rdbuf());
        RoutingBuffer* err = lasting_router(std::cerr.rdbuf());
        RoutingBuffer* log = lasting_router(std::clog.rdbuf());
        std::cout.flush();
        std::cout.rdbuf(out);
        std::cerr.rdbuf(err);
        std::clog.rdbuf(log);
    });
}

std::shared_ptr<CaptureBuffer> begin_capture() {
    install_capture_routing();
    auto buffer = std::make_shared<CaptureBuffer>();
    platform::set_inherited_context(buffer);
    return buffer;
}

void end_capture() { platform::set_inherited_context(nullptr); }

namespace {

std::terminate_handler previous_handler = nullptr;

// A case failure raised on a thread the case started, and not caught there,
// is reported whole: the default report would show only what().
void report_escaped_case_failure() {
    const std::exception_ptr in_flight = std::current_exception();
    if (!in_flight)
        return;
    try {
        std::rethrow_exception(in_flight);
    } catch (const CaseFailure& failure) {
        (void)platform::write_stderr("thread '<unnamed>' failed at " +
                                     failure.location() + ":\n" + failure.message() +
                                     "\n");
        std::abort();
    } catch (...) {
    }
}

[[noreturn]] void flush_capture_then_terminate() {
    static std::atomic_flag written = ATOMIC_FLAG_INIT;
    if (!written.test_and_set()) {
        if (auto buffer = current_buffer()) {
            // Straight to the handle: on this thread std::cout still leads into the buffer.
            (void)platform::write_stdout(buffer->contents());
        }
        report_escaped_case_failure();
    }
    if (previous_handler)
        previous_handler();
    std::abort();
}

} // namespace

LastResortHook::LastResortHook() { previous_handler = std::set_terminate(&flush_capture_then_terminate); }

LastResortHook::~LastResortHook() { std::set_terminate(previous_handler); }

} // namespace runner
