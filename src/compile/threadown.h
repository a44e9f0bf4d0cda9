#pragma once
// Objects each thread keeps for itself (scratch room, a search's buffers) without a
// thread_local destructor.
//
// The C library registers the destructor of a thread_local object the first time a thread
// uses it, and when it finds no memory for that it ends the program ("failed to register TLS
// destructor"): there is no error to hand back, so a shortage there was a crash. Here the
// object hangs from a thread-specific key instead, whose slot needs no memory of its own, and
// the key's destructor deletes it when the thread ends; out of memory while making it is a
// std::bad_alloc like any other.

#include <new>

#include <pthread.h>

namespace kestrel {

// The calling thread's own T for `Tag` (one object per tag and thread), made on first use.
template <class T, class Tag>
T& threadOwn()
{
    static const pthread_key_t key = [] {
        pthread_key_t k;
        if (::pthread_key_create(&k, [](void* p) { delete static_cast<T*>(p); }) != 0)
            throw std::bad_alloc();
        return k;
    }();
    if (void* p = ::pthread_getspecific(key))
        return *static_cast<T*>(p);
    T* made = new T();
    if (::pthread_setspecific(key, made) != 0) {
        delete made;
        throw std::bad_alloc();
    }
    return *made;
}

}  // namespace kestrel
