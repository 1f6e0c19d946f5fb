#pragma once

#include <functional>
#include <memory>
#include <mutex>

// Where the program installs what makes a platform object of the client's
// (a web view, a button); any thread may install or make.
template <class T> class MQMaker {
public:
    using Maker = std::function<std::unique_ptr<T>()>;

    void set(Maker maker)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_maker = std::move(maker);
    }
    // nullptr without a maker or when the maker cannot make one.
    std::unique_ptr<T> make()
    {
        Maker current;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            current = m_maker;
        }
        return current ? current() : nullptr;
    }

private:
    std::mutex m_mutex;
    Maker m_maker;
};
