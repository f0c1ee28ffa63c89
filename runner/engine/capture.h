// Output capture: while a case runs, what it (and every thread it starts)
// writes through std::cout, std::cerr and std::clog goes into the case's own
// buffer instead of the console.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace runner {

class CaptureBuffer {
public:
    void append(std::string_view bytes);
    std::string contents() const;

private:
    mutable std::mutex mutex_;
    std::string bytes_;
};

// Puts the routing stream buffers in place (once per process). Threads that
// carry no capture buffer keep writing to the console.
void install_capture_routing();

// Starts capturing on the calling thread (and threads it starts from now on).
std::shared_ptr<CaptureBuffer> begin_capture();
// Stops capturing on the calling thread.
void end_capture();

// While it lives, a failure that ends the whole process (std::terminate, for
// example an exception escaping a thread that a case started) first writes the
// captured output of the failing thread's case to standard output, so what the
// case printed is not lost. A case failure in flight is then reported whole on
// standard error; any other ending gets the normal termination report. Meant
// for the length of one run.
class LastResortHook {
public:
    LastResortHook();
    ~LastResortHook();
    LastResortHook(const LastResortHook&) = delete;
    LastResortHook& operator=(const LastResortHook&) = delete;
};

} // namespace runner
