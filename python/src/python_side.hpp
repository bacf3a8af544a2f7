// What one solve shares with Python while the GIL is released: the progress
// sink, the interrupt check, the Python exception that stops the run, and the
// thread state to take the GIL back with.
//
// Ctrl-C. Python runs its signal handlers on the main thread only, so a
// solve on another thread (a ThreadPoolExecutor's) would never see one. A
// handler of ours, put in front of Python's own C-level handler for SIGINT
// (and put back there whenever Python has replaced it), counts every SIGINT
// and then runs Python's handler as before. A solve on the main thread stops
// as Python's handler says (PyErr_CheckSignals, every 0.1 s or at once after
// a SIGINT); a solve on any other thread stops at the first SIGINT counted
// after it started, with KeyboardInterrupt, when Python's handler for SIGINT
// is its default one, the one that raises KeyboardInterrupt. A SIGINT that
// Python ignores or leaves to the system's default is left alone.
//
// Exit. A thread that takes the GIL back while Python finalises is ended by
// Python (pthread_exit) inside whatever frame it is in, which in C++ code
// aborts the process. So once Python has begun to exit (its atexit hooks
// have run, or it is finalising), a solve on any thread but the main one
// stops at its next check and its thread never takes the GIL again: it
// sleeps until the process ends.
#pragma once

#include <Python.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <thread>

#if !defined(_WIN32)
#include <pthread.h>
#endif

namespace coupled_smo_python {

namespace interrupts {

inline std::atomic<unsigned long> sigint_count{0};
inline std::atomic<bool> python_exiting{false};
static_assert(std::atomic<unsigned long>::is_always_lock_free,
              "the SIGINT count is bumped inside a signal handler");

#if !defined(_WIN32)
// The handler ours runs after counting: Python's, as it was found.
inline struct sigaction previous_handler {};

extern "C" inline void count_then_chain(int signal, siginfo_t* info, void* context) {
    sigint_count.fetch_add(1, std::memory_order_relaxed);
    const struct sigaction& previous = previous_handler;
    if ((previous.sa_flags & SA_SIGINFO) != 0) {
        if (previous.sa_sigaction != nullptr) previous.sa_sigaction(signal, info, context);
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN &&
               previous.sa_handler != nullptr) {
        previous.sa_handler(signal);
    }
}

inline std::mutex installing;

// Ours in front of whatever C-level handler SIGINT has, unless it is ours
// already, or the system's default or an ignore, which a count would not
// change. From any thread, with or without the GIL.
inline void install_sigint_counter() {
    const std::lock_guard<std::mutex> one_at_a_time(installing);
    struct sigaction current {};
    if (sigaction(SIGINT, nullptr, &current) != 0) return;
    const bool siginfo = (current.sa_flags & SA_SIGINFO) != 0;
    if (siginfo && current.sa_sigaction == count_then_chain) return;
    if (!siginfo && (current.sa_handler == SIG_DFL || current.sa_handler == SIG_IGN)) return;
    previous_handler = current;  // ours is not installed, so nothing reads it now
    struct sigaction ours = current;
    ours.sa_flags |= SA_SIGINFO;
    ours.sa_sigaction = count_then_chain;
    sigaction(SIGINT, &ours, nullptr);
}
#else
// Windows runs C signal handlers on a thread of their own; there the solves
// on the main thread stop on Ctrl-C as before, the others at their limits.
inline void install_sigint_counter() {}
#endif

// install_sigint_counter() at most every 0.1 s of the process's time: it
// costs a system call, and Python replaces ours only when a script sets a
// SIGINT handler. A solve that runs looks again at that pace.
inline std::atomic<std::int64_t> next_install_ns{0};

inline void keep_sigint_counter(std::chrono::steady_clock::time_point now) {
    const std::int64_t ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    std::int64_t due = next_install_ns.load(std::memory_order_relaxed);
    if (ns < due || !next_install_ns.compare_exchange_strong(due, ns + 100'000'000)) return;
    install_sigint_counter();
}

inline bool python_is_exiting() {
#if PY_VERSION_HEX >= 0x030D0000
    return python_exiting.load(std::memory_order_relaxed) || Py_IsFinalizing() != 0;
#else
    return python_exiting.load(std::memory_order_relaxed) || _Py_IsFinalizing() != 0;
#endif
}

[[noreturn]] inline void sleep_until_the_process_ends() {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

}  // namespace interrupts

class PythonSide {
public:
    // With the GIL held, at the start of a call.
    PythonSide()
        : main_thread_(_PyOS_IsMainThread() != 0),
          sigints_seen_(interrupts::sigint_count.load(std::memory_order_relaxed)),
          next_look_(std::chrono::steady_clock::now() + kInterval) {
        interrupts::keep_sigint_counter(next_look_ - kInterval);
    }
    PythonSide(const PythonSide&) = delete;
    PythonSide& operator=(const PythonSide&) = delete;
    // With the GIL held; a thread that never took it back never gets here.
    ~PythonSide() {
        Py_XDECREF(pending_type_);
        Py_XDECREF(pending_value_);
        Py_XDECREF(pending_traceback_);
    }

    void release_gil() { state_ = PyEval_SaveThread(); }

    // Takes the GIL back, unless Python is exiting: then this thread sleeps
    // until the process ends.
    void take_gil() {
        if (!main_thread_ && interrupts::python_is_exiting()) {
            interrupts::sleep_until_the_process_ends();
        }
        PyEval_RestoreThread(state_);
        state_ = nullptr;
    }

    // The interrupt check: true once the run must stop.
    bool stop_requested() {
        if (stopped_) return true;
        if (!main_thread_ && interrupts::python_is_exiting()) return stopped_ = true;
        const unsigned long sigints = interrupts::sigint_count.load(std::memory_order_relaxed);
        const bool new_sigint = sigints != sigints_seen_;
        const auto now = std::chrono::steady_clock::now();
        if (!new_sigint && now < next_look_) return false;
        next_look_ = now + kInterval;
        interrupts::keep_sigint_counter(now);
        if (!new_sigint && !main_thread_) return false;
        sigints_seen_ = sigints;
        with_gil([&] {
            if (main_thread_) {
                if (PyErr_CheckSignals() != 0) keep_python_error();
            } else if (default_sigint_handler()) {
                PyErr_SetNone(PyExc_KeyboardInterrupt);
                keep_python_error();
            }
        });
        return stopped_;
    }

    // The progress sink: each finished line to sys.stdout, as it comes.
    void write(const char* line) {
        if (stopped_) return;
        with_gil([&] {
            PyObject* out = PySys_GetObject("stdout");  // borrowed
            if (out == nullptr || out == Py_None) return;
            PyObject* written = PyObject_CallMethod(out, "write", "s", line);
            if (written == nullptr) keep_python_error();
            Py_XDECREF(written);
        });
    }

    // With the GIL held: true when a Python exception stopped the run, which
    // is then set as the current one.
    bool restore_pending() {
        if (pending_type_ == nullptr) return false;
        PyErr_Restore(pending_type_, pending_value_, pending_traceback_);
        pending_type_ = pending_value_ = pending_traceback_ = nullptr;
        return true;
    }

private:
    static constexpr std::chrono::milliseconds kInterval{100};

    template <class Work>
    void with_gil(Work&& work) {
        take_gil();
        work();
        release_gil();
    }

    // With the GIL held: SIGINT's Python handler is the one that raises
    // KeyboardInterrupt.
    static bool default_sigint_handler() {
        PyObject* signal = PyImport_ImportModule("signal");
        if (signal == nullptr) {
            PyErr_Clear();
            return false;
        }
        PyObject* handler = PyObject_CallMethod(signal, "getsignal", "i", SIGINT);
        PyObject* default_handler = PyObject_GetAttrString(signal, "default_int_handler");
        const bool is_default =
            handler != nullptr && default_handler != nullptr && handler == default_handler;
        Py_XDECREF(handler);
        Py_XDECREF(default_handler);
        Py_DECREF(signal);
        PyErr_Clear();
        return is_default;
    }

    void keep_python_error() {
        if (pending_type_ == nullptr) {
            PyErr_Fetch(&pending_type_, &pending_value_, &pending_traceback_);
        } else {
            PyErr_Clear();
        }
        stopped_ = pending_type_ != nullptr;
    }

    const bool main_thread_;
    unsigned long sigints_seen_;
    std::chrono::steady_clock::time_point next_look_;
    PyThreadState* state_ = nullptr;
    bool stopped_ = false;
    PyObject* pending_type_ = nullptr;
    PyObject* pending_value_ = nullptr;
    PyObject* pending_traceback_ = nullptr;
};

struct Sink {
    PythonSide* side;
    void operator()(const char* line) const { side->write(line); }
};

struct Interrupt {
    PythonSide* side;
    bool operator()() const { return side->stop_requested(); }
};

}  // namespace coupled_smo_python
