#include "web/AnswerWorker.h"

#include "core/Logger.h"

#include <exception>
#include <system_error>
#include <utility>

bool AnswerWorker::post(Job job) {
    std::lock_guard<std::mutex> lock(mutex);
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
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        dropped.swap(jobs);
        changed.notify_all();
    }
    if (thread.joinable()) {
        thread.join();
    }
}

void AnswerWorker::waitIdle() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return jobs.empty() && !running; });
}

size_t AnswerWorker::waiting() {
    std::lock_guard<std::mutex> lock(mutex);
    return jobs.size();
}

void AnswerWorker::run() {
    std::unique_lock<std::mutex> lock(mutex);
    while (true) {
        changed.wait(lock, [this] { return stopping || !jobs.empty(); });
        if (stopping) {
            return;
        }
        Job job = std::move(jobs.front());
        jobs.pop_front();
        running = true;
        lock.unlock();
        try {
            job();
        } catch (const std::exception& e) {
            // A reply that cannot be made (no memory) loses that reply only.
            logError(std::string("Outside answer failed: ") + e.what());
        }
        job = nullptr;  // what it held goes now, outside the lock
        lock.lock();
        running = false;
        changed.notify_all();
    }
}
