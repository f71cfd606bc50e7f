/*
 * Stores samples in a vector that keeps its size, tracking a start index and a count instead of
 * shifting data. The write position is derived from those two, and copies in either direction
 * split where they meet the end of the storage. There is no locking, so use from several threads
 * needs outside synchronisation.
 */
#pragma once
// A fixed-capacity FIFO of samples that drops its oldest samples on overflow.

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace pendro::aec {

class SampleRing {
public:
    explicit SampleRing(std::size_t capacity) : storage_(capacity) {}

    std::size_t size() const { return size_; }
    std::size_t capacity() const { return storage_.size(); }

    // Appends, then drops the oldest samples beyond the capacity.
    void append(std::span<const std::int16_t> samples) {
        const std::size_t cap = storage_.size();
        // Without storage the modulo below would divide by zero.
        if (cap == 0) return;
        if (samples.size() >= cap) {
            samples = samples.last(cap);
            head_ = 0;
            size_ = 0;
        } else if (size_ + samples.size() > cap) {
            // Room is made before writing: with capacity 10, 8 held and 5 new, the oldest 3 go and
            // the ring ends full.
            drop_front(size_ + samples.size() - cap);
        }
        std::size_t tail = (head_ + size_) % cap;
        while (!samples.empty()) {
            // With capacity 10 and tail 8, five samples are written as 2 at the end and 3 from
            // index 0.
            const std::size_t n = std::min(samples.size(), cap - tail);
            std::copy_n(samples.begin(), n, storage_.begin() + static_cast<std::ptrdiff_t>(tail));
            samples = samples.subspan(n);
            size_ += n;
            tail = (tail + n) % cap;
        }
    }

    // Moves up to out.size() samples from the front into `out`; returns how many.
    std::size_t pop_front(std::span<std::int16_t> out) {
        const std::size_t cap = storage_.size();
        const std::size_t total = std::min(out.size(), size_);
        std::size_t done = 0;
        while (done < total) {
            const std::size_t n = std::min(total - done, cap - head_);
            std::copy_n(storage_.begin() + static_cast<std::ptrdiff_t>(head_), n,
                        out.begin() + static_cast<std::ptrdiff_t>(done));
            done += n;
            head_ = (head_ + n) % cap;
            size_ -= n;
        }
        return total;
    }

private:
    // Needs n to be at most size_; append() ensures it by handling input of a full capacity or
    // more separately.
    void drop_front(std::size_t n) {
        head_ = (head_ + n) % storage_.size();
        size_ -= n;
    }

    std::vector<std::int16_t> storage_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

}  // namespace pendro::aec
