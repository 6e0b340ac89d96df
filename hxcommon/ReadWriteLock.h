#pragma once
// A QReadWriteLock (non-recursive) that ThreadSanitizer can see.
//
// Qt takes and releases its locks inside its own library, which is not built
// with the checker, so every access made under a plain QReadWriteLock looks
// unordered to it. In ThreadSanitizer builds this lock reports each acquire
// and release through the checker's mutex annotations (shared locks with the
// read flag, so readers do not order each other); in every other build the
// annotations are empty and each call is the plain Qt call.
//
// Take it through ReadLocker / WriteLocker: the checker must be told which
// side is released, which QReadWriteLock::unlock() does not say. Not
// recursive: a thread that holds either side must not lock it again.

#include <QReadWriteLock>

#if defined(__SANITIZE_THREAD__)
#define HX_ANNOTATE_LOCKS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define HX_ANNOTATE_LOCKS 1
#endif
#endif

#ifdef HX_ANNOTATE_LOCKS
#include <sanitizer/tsan_interface.h>
#endif

namespace Common {

class ReadWriteLock {
public:
    ReadWriteLock() { annotateCreate(); }
    ~ReadWriteLock() { annotateDestroy(); }
    ReadWriteLock(const ReadWriteLock&) = delete;
    ReadWriteLock& operator=(const ReadWriteLock&) = delete;

    void lockForRead() {
        annotatePreLock(true);
        m_lock.lockForRead();
        annotatePostLock(true);
    }
    void lockForWrite() {
        annotatePreLock(false);
        m_lock.lockForWrite();
        annotatePostLock(false);
    }
    void unlockRead() { unlock(true); }
    void unlockWrite() { unlock(false); }

private:
    void unlock(bool shared) {
        annotatePreUnlock(shared);
        m_lock.unlock();
        annotatePostUnlock(shared);
    }

#ifdef HX_ANNOTATE_LOCKS
    static unsigned flags(bool shared) { return shared ? __tsan_mutex_read_lock : 0u; }
    void annotateCreate() { __tsan_mutex_create(&m_lock, 0); }
    void annotateDestroy() { __tsan_mutex_destroy(&m_lock, 0); }
    void annotatePreLock(bool shared) { __tsan_mutex_pre_lock(&m_lock, flags(shared)); }
    void annotatePostLock(bool shared) { __tsan_mutex_post_lock(&m_lock, flags(shared), 0); }
    void annotatePreUnlock(bool shared) { __tsan_mutex_pre_unlock(&m_lock, flags(shared)); }
    void annotatePostUnlock(bool shared) { __tsan_mutex_post_unlock(&m_lock, flags(shared)); }
#else
    void annotateCreate() {}
    void annotateDestroy() {}
    void annotatePreLock(bool) {}
    void annotatePostLock(bool) {}
    void annotatePreUnlock(bool) {}
    void annotatePostUnlock(bool) {}
#endif

    QReadWriteLock m_lock{QReadWriteLock::NonRecursive};
};

// Holds the shared side for its scope.
class ReadLocker {
public:
    explicit ReadLocker(ReadWriteLock& lock) : m_lock(lock) { m_lock.lockForRead(); }
    ~ReadLocker() { m_lock.unlockRead(); }
    ReadLocker(const ReadLocker&) = delete;
    ReadLocker& operator=(const ReadLocker&) = delete;

private:
    ReadWriteLock& m_lock;
};

// Holds the exclusive side for its scope.
class WriteLocker {
public:
    explicit WriteLocker(ReadWriteLock& lock) : m_lock(lock) { m_lock.lockForWrite(); }
    ~WriteLocker() { m_lock.unlockWrite(); }
    WriteLocker(const WriteLocker&) = delete;
    WriteLocker& operator=(const WriteLocker&) = delete;

private:
    ReadWriteLock& m_lock;
};

} // namespace Common
