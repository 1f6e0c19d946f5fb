/*
 * Runs operations on worker threads that are started on demand, up to a limit, and kept until the
 * queue is destroyed. An operation moves from pending_ to running_ and is dropped when done, all
 * under mutex_. The mutex is released while an operation or the observer runs, so both may call
 * the queue.
 */
#include "platform/foundation/operationqueue.h"

#include <algorithm>

namespace pf {

OperationQueue::OperationQueue(int maxConcurrent) : maxConcurrent_(maxConcurrent < 1 ? 1 : maxConcurrent) { }

// Waiting operations are dropped unrun, while running ones are only asked to cancel; the joins
// last until their main returns.
OperationQueue::~OperationQueue()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        for (const std::shared_ptr<Operation>& op : pending_)
            op->cancel();
        for (const std::shared_ptr<Operation>& op : running_)
            op->cancel();
        pending_.clear();
    }
    // The mutex is free by now, as each worker needs it to wake, see stopping_ and leave.
    wake_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
}

void OperationQueue::addOperation(std::shared_ptr<Operation> operation)
{
    if (!operation)
        return;
    size_t count;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_)
            return;
        pending_.push_back(std::move(operation));
        count = pending_.size() + running_.size();
        // A thread is added only when the idle ones cannot cover what waits: with one idle worker,
        // one pending operation starts none and a second starts one. The new thread blocks on
        // mutex_ until this block ends.
        if (pending_.size() > size_t(idleWorkers_) && int(workers_.size()) < maxConcurrent_)
            workers_.emplace_back([this] { work(); });
    }
    wake_.notify_one();
    notify(count);
}

std::shared_ptr<Operation> OperationQueue::addBlock(std::function<void()> block)
{
    std::shared_ptr<Operation> op = std::make_shared<BlockOperation>(std::move(block));
    addOperation(op);
    return op;
}

// Only marks the operations. Waiting ones stay counted until a worker takes them out and skips
// their main.
void OperationQueue::cancelAllOperations()
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::shared_ptr<Operation>& op : pending_)
        op->cancel();
    for (const std::shared_ptr<Operation>& op : running_)
        op->cancel();
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::shared_ptr<Operation>> all(running_);
    all.insert(all.end(), pending_.begin(), pending_.end());
    return all;
}

size_t OperationQueue::operationCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return pending_.size() + running_.size();
}

void OperationQueue::setObserver(Observer observer)
{
    std::lock_guard<std::mutex> lock(observerMutex_);
    observer_ = std::move(observer);
}

void OperationQueue::waitUntilAllOperationsAreFinished()
{
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return pending_.empty() && running_.empty(); });
}

// Calls a copy of the observer with no lock held, so it may replace itself through setObserver.
void OperationQueue::notify(size_t count)
{
    Observer observer;
    {
        std::lock_guard<std::mutex> lock(observerMutex_);
        observer = observer_;
    }
    if (observer)
        observer(count);
}

void OperationQueue::work()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        ++idleWorkers_;
        wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
        --idleWorkers_;
        // Tested before the queue is looked at, so nothing new starts once the destructor has
        // begun.
        if (stopping_)
            return;
        std::shared_ptr<Operation> op = pending_.front();
        pending_.pop_front();
        // Done under the same lock as the pop, so a count taken elsewhere never misses the
        // operation.
        running_.push_back(op);
        lock.unlock();
        if (!op->isCancelled())
            op->main();
        lock.lock();
        running_.erase(std::find(running_.begin(), running_.end(), op));
        const size_t count = pending_.size() + running_.size();
        // Waiters are woken before the observer is told, so a wait may return before the observer
        // hears of 0.
        if (count == 0)
            idle_.notify_all();
        lock.unlock();
        // Drops the worker's reference outside the lock, since this may destroy the operation.
        op.reset();
        notify(count);
        lock.lock();
    }
}

}  // namespace pf
