// A small thread layer over POSIX threads: threads, a plain and a recursive mutex, scoped locks.
#pragma once

#include <pthread.h>

namespace tthread {

class mutex
{
public:
    mutex();
    ~mutex();
    mutex(const mutex&) = delete;
    mutex& operator=(const mutex&) = delete;

    void lock();
    void unlock();

private:
    pthread_mutex_t handle;
};

// The holder may lock it again and must unlock it as often.
class recursive_mutex
{
public:
    recursive_mutex();
    ~recursive_mutex();
    recursive_mutex(const recursive_mutex&) = delete;
    recursive_mutex& operator=(const recursive_mutex&) = delete;

    void lock();
    void unlock();

private:
    pthread_mutex_t handle;
};

template<class T> class lock_guard
{
public:
    explicit lock_guard(T& m) : mutex_ptr(&m) { mutex_ptr->lock(); }
    ~lock_guard()
    {
        if (mutex_ptr)
            mutex_ptr->unlock();
    }
    lock_guard(const lock_guard&) = delete;
    lock_guard& operator=(const lock_guard&) = delete;

private:
    T* mutex_ptr;
};

class thread
{
public:
    // Process-wide thread number, 1, 2, 3 ... in the order threads are first asked for; 0 = no thread.
    typedef unsigned long id;

    thread(void (*function)(void*), void* argument);
    // Ends the process (std::terminate) when the thread is still joinable.
    ~thread();
    thread(const thread&) = delete;
    thread& operator=(const thread&) = delete;

    void join();
    bool joinable() const;
    void detach();
    id get_id() const;

    static unsigned hardware_concurrency();

private:
    struct StartRecord
    {
        void (*function)(void*);
        void* argument;
        thread* owner;
    };
    static void* wrapper_function(void* record);

    pthread_t handle;         // 0 when no thread was started (or it was joined or detached)
    mutable mutex data_mutex; // guards not_a_thread and handle between owner and thread
    bool not_a_thread;
    StartRecord* record; // the running thread's record, until it finishes or is detached
};

namespace this_thread {
thread::id get_id();
}

thread::id _pthread_t_to_ID(const pthread_t& handle);

} // namespace tthread
