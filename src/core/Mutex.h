#pragma once

#include <mutex>

// A mutex and its scoped lock that clang's thread-safety analysis can follow
// (-Wthread-safety): state marked GUARDED_BY(m) may be touched only while m is
// held, and a function marked REQUIRES(m) only be called so. Other compilers
// see plain std::mutex and std::lock_guard.

#if defined(__clang__)
#define ORVANE_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define ORVANE_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(name) ORVANE_THREAD_ANNOTATION(capability(name))
#define SCOPED_CAPABILITY ORVANE_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(m) ORVANE_THREAD_ANNOTATION(guarded_by(m))
#define PT_GUARDED_BY(m) ORVANE_THREAD_ANNOTATION(pt_guarded_by(m))
#define REQUIRES(...) ORVANE_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) ORVANE_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) ORVANE_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) ORVANE_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) ORVANE_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define NO_THREAD_SAFETY_ANALYSIS ORVANE_THREAD_ANNOTATION(no_thread_safety_analysis)

class CAPABILITY("mutex") Mutex {
public:
    void lock() ACQUIRE() { mutex_.lock(); }
    void unlock() RELEASE() { mutex_.unlock(); }
    bool try_lock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }

private:
    std::mutex mutex_;
};

// Holds a Mutex for its scope. It also meets BasicLockable, so a
// std::condition_variable_any can wait on it.
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
    ~MutexLock() RELEASE() { mutex_.unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    // For a condition variable's wait, which lets go of the mutex and takes it
    // back before it returns: to the analysis the lock is held throughout.
    void lock() NO_THREAD_SAFETY_ANALYSIS { mutex_.lock(); }
    void unlock() NO_THREAD_SAFETY_ANALYSIS { mutex_.unlock(); }

private:
    Mutex& mutex_;
};
