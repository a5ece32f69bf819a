#pragma once

#include "core/Mutex.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <thread>

// The one thread on which the outside services' answers are unpacked, read
// and written as replies, away from the event loop: an answer of megabytes
// takes as long as it takes there, and the relay never waits for it. Jobs run
// one at a time in the order posted; at most a fixed number wait, so answers
// that come faster than they are read cannot fill memory. The thread starts
// at the first job.
class AnswerWorker {
public:
    // As many as the outside requests that may run at once.
    static constexpr size_t kMaxWaiting = 8;

    using Job = std::function<void()>;

    explicit AnswerWorker(size_t maxWaiting = kMaxWaiting) : maxWaiting(maxWaiting) {}
    ~AnswerWorker() { stop(); }
    AnswerWorker(const AnswerWorker&) = delete;
    AnswerWorker& operator=(const AnswerWorker&) = delete;

    // Any thread. False (and the job is dropped unrun) when the queue is full
    // or the worker has stopped.
    bool post(Job job);
    // Ends the thread once its running job is done; the jobs still waiting are
    // dropped unrun, and later posts are refused. Not from a job.
    void stop();
    // Waits until no job waits or runs (for tests).
    void waitIdle();
    // The jobs posted and not yet started.
    size_t waiting();

private:
    void run();

    const size_t maxWaiting;
    Mutex mutex;
    std::condition_variable_any changed;
    std::deque<Job> jobs GUARDED_BY(mutex);
    bool running GUARDED_BY(mutex) = false;  // a job is being run
    bool stopping GUARDED_BY(mutex) = false;
    std::thread thread;
};
