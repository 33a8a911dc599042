// A small thread layer over POSIX threads: threads, a plain and a recursive mutex, scoped locks.
#include "tinythread.h"

#include <exception>
#include <map>
#include <unistd.h>

namespace tthread {

mutex::mutex()
{
    pthread_mutex_init(&handle, nullptr);
}
mutex::~mutex()
{
    pthread_mutex_destroy(&handle);
}
void mutex::lock()
{
    pthread_mutex_lock(&handle);
}
void mutex::unlock()
{
    pthread_mutex_unlock(&handle);
}

recursive_mutex::recursive_mutex()
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&handle, &attributes);
    pthread_mutexattr_destroy(&attributes);
}
recursive_mutex::~recursive_mutex()
{
    pthread_mutex_destroy(&handle);
}
void recursive_mutex::lock()
{
    pthread_mutex_lock(&handle);
}
void recursive_mutex::unlock()
{
    pthread_mutex_unlock(&handle);
}

// Guards the link from a running thread's record to its owner: a detached
// thread's owner may be gone by the time the function returns. Taken before
// any data_mutex.
static mutex& owner_link_mutex()
{
    static mutex* link = new mutex;
    return *link;
}

thread::thread(void (*function)(void*), void* argument) : handle(0), not_a_thread(true), record(nullptr)
{
    // Held until the end of the constructor, so the new thread cannot mark
    // itself finished before the handle is stored.
    lock_guard<mutex> guard(data_mutex);
    record = new StartRecord {function, argument, this};
    not_a_thread = false;
    if (pthread_create(&handle, nullptr, wrapper_function, record) != 0 || handle == 0) {
        handle = 0;
        not_a_thread = true;
        delete record;
        record = nullptr;
    }
}

thread::~thread()
{
    if (joinable())
        std::terminate();
    // A thread whose function has returned still has to be reaped; it is
    // finished, so this does not wait.
    if (handle != 0)
        pthread_join(handle, nullptr);
}

void* thread::wrapper_function(void* data)
{
    StartRecord* record = static_cast<StartRecord*>(data);
    record->function(record->argument);
    {
        lock_guard<mutex> link(owner_link_mutex());
        if (thread* owner = record->owner) {
            lock_guard<mutex> guard(owner->data_mutex);
            owner->not_a_thread = true;
            owner->record = nullptr;
        }
    }
    delete record;
    return nullptr;
}

void thread::join()
{
    pthread_t target;
    {
        lock_guard<mutex> guard(data_mutex);
        target = handle;
        handle = 0;
    }
    // Also reaps a thread whose function has already returned.
    if (target != 0)
        pthread_join(target, nullptr);
}

bool thread::joinable() const
{
    lock_guard<mutex> guard(data_mutex);
    return !not_a_thread;
}

void thread::detach()
{
    lock_guard<mutex> link(owner_link_mutex());
    lock_guard<mutex> guard(data_mutex);
    if (!not_a_thread) {
        pthread_detach(handle);
        handle = 0;
        not_a_thread = true;
        // The thread runs on without us; it must not reach back into this object.
        record->owner = nullptr;
        record = nullptr;
    }
}

thread::id thread::get_id() const
{
    lock_guard<mutex> guard(data_mutex);
    if (not_a_thread)
        return 0;
    return _pthread_t_to_ID(handle);
}

unsigned thread::hardware_concurrency()
{
    long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<unsigned>(count) : 0;
}

thread::id this_thread::get_id()
{
    return _pthread_t_to_ID(pthread_self());
}

thread::id _pthread_t_to_ID(const pthread_t& handle)
{
    // Created on first use and kept for the run.
    static mutex* id_mutex = new mutex;
    static std::map<pthread_t, unsigned long>* id_map = new std::map<pthread_t, unsigned long>;
    static unsigned long id_count = 1;

    lock_guard<mutex> guard(*id_mutex);
    auto found = id_map->find(handle);
    if (found != id_map->end())
        return found->second;
    unsigned long id = id_count++;
    (*id_map)[handle] = id;
    return id;
}

} // namespace tthread
