#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pf {

// One unit of work for an OperationQueue. A cancelled operation that has
// not started yet finishes without running main().
class Operation {
public:
    virtual ~Operation() = default;
    virtual void main() = 0;

    void cancel() { cancelled_ = true; }
    bool isCancelled() const { return cancelled_; }
    // For blocking calls that can stop early (a transfer's cancel flag).
    const std::atomic<bool>* cancelFlag() const { return &cancelled_; }

private:
    std::atomic<bool> cancelled_ {false};
};

class BlockOperation : public Operation {
public:
    explicit BlockOperation(std::function<void()> block) : block_(std::move(block)) { }
    void main() override { block_(); }

private:
    std::function<void()> block_;
};

// Runs operations in the order they were added on at most maxConcurrent
// worker threads of its own. The workers start on demand and are joined
// when the queue goes away; destroying the queue cancels what has not
// started and waits for what runs.
class OperationQueue {
public:
    // Called after every change of the list of operations with the new
    // count, on the thread that changed it (often a worker).
    using Observer = std::function<void(size_t count)>;

    explicit OperationQueue(int maxConcurrent = 1);
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    void addOperation(std::shared_ptr<Operation> operation);
    std::shared_ptr<Operation> addBlock(std::function<void()> block);
    void cancelAllOperations();

    // Queued and running operations.
    std::vector<std::shared_ptr<Operation>> operations() const;
    size_t operationCount() const;
    int maxConcurrentOperationCount() const { return maxConcurrent_; }
    void setObserver(Observer observer);

    void waitUntilAllOperationsAreFinished();

private:
    void work();
    void notify(size_t count);

    const int maxConcurrent_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::shared_ptr<Operation>> pending_;
    std::vector<std::shared_ptr<Operation>> running_;
    std::vector<std::thread> workers_;
    int idleWorkers_ = 0;
    bool stopping_ = false;
    std::mutex observerMutex_;
    Observer observer_;
};

}  // namespace pf
