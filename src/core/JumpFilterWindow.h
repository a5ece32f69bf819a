#pragma once

#include <array>
#include <cstddef>
#include <type_traits>

// The sample window behind the jump filters: a ring of the last 11 samples and
// the running mean of the last 10. The eleventh slot holds the sample that has
// just left the window, so the mean moves in constant time and nothing is
// allocated after construction.
template <typename T>
class JumpFilterWindow {
public:
    static constexpr size_t kCapacity = 11;

    // Adds a sample to the ring and the mean. Until the ring is full the mean
    // runs over every sample so far, then over the last 10.
    void updateMean(T x) {
        if (size_ < kCapacity) {
            ring_[(front_ + size_) % kCapacity] = x;
            ++size_;
        } else {
            ring_[front_] = x;
            front_ = (front_ + 1) % kCapacity;
        }
        if (size_ < kCapacity) {
            mean_ += (double(x) - mean_) / double(size_);
        } else {
            // The front is the sample that has just left the 10-sample window.
            mean_ += double(difference(x, ring_[front_])) / double(kCapacity - 1);
        }
    }

    // Moves every sample and the mean by the same amount; the angle filter uses
    // it to keep its unwrapped samples near [0, 360).
    void shift(T delta) {
        for (size_t i = 0; i < size_; ++i) {
            ring_[(front_ + i) % kCapacity] += delta;
        }
        mean_ += double(delta);
    }

    void clear() {
        front_ = 0;
        size_ = 0;
        mean_ = 0;
    }

    double mean() const { return mean_; }
    size_t size() const { return size_; }

private:
    // Wide enough that two ints never overflow their difference.
    using WideT = std::conditional_t<std::is_integral<T>::value, long long, T>;
    static WideT difference(T a, T b) { return static_cast<WideT>(a) - static_cast<WideT>(b); }

    std::array<T, kCapacity> ring_{};
    size_t front_ = 0;
    size_t size_ = 0;
    double mean_ = 0;
};
