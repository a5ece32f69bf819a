#include "web/AnswerWorker.h"

#include "core/Logger.h"

#include <exception>
#include <system_error>
#include <utility>

bool AnswerWorker::post(Job job) {
    MutexLock lock(mutex);
    if (stopping || jobs.size() >= maxWaiting) {
        return false;
    }
    if (!thread.joinable()) {
        try {
            thread = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            return false;  // no thread to be had now; a later post tries again
        }
    }
    jobs.push_back(std::move(job));
    changed.notify_all();
    return true;
}

void AnswerWorker::stop() {
    std::deque<Job> dropped;
    {
        MutexLock lock(mutex);
        stopping = true;
        dropped.swap(jobs);
        changed.notify_all();
    }
    if (thread.joinable()) {
        thread.join();
    }
}

void AnswerWorker::waitIdle() {
    MutexLock lock(mutex);
    // The analysis cannot see into the predicate: the wait holds the lock there.
    changed.wait(lock, [this]() NO_THREAD_SAFETY_ANALYSIS { return jobs.empty() && !running; });
}

size_t AnswerWorker::waiting() {
    MutexLock lock(mutex);
    return jobs.size();
}

void AnswerWorker::run() {
    while (true) {
        Job job;
        {
            MutexLock lock(mutex);
            // The analysis cannot see into the predicate: the wait holds the lock there.
            changed.wait(lock, [this]() NO_THREAD_SAFETY_ANALYSIS { return stopping || !jobs.empty(); });
            if (stopping) {
                return;
            }
            job = std::move(jobs.front());
            jobs.pop_front();
            running = true;
        }
        try {
            job();
        } catch (const std::exception& e) {
            // A reply that cannot be made (no memory) loses that reply only.
            logError(std::string("Outside answer failed: ") + e.what());
        }
        job = nullptr;  // what it held goes now, outside the lock
        MutexLock lock(mutex);
        running = false;
        changed.notify_all();
    }
}
