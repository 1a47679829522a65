// Thread-safety annotations: which lock guards what, and which locks a
// function takes, holds or needs, stated so that clang's -Wthread-safety
// checks them. Every macro is empty for other compilers.
//
// A lock type is a KV_CAPABILITY; data names its lock with KV_GUARDED_BY
// (KV_PT_GUARDED_BY for what a pointer points at); a function that needs a
// lock held says KV_REQUIRES, one that must not be called with it held says
// KV_EXCLUDES. The analysis looks at one function at a time.
#pragma once

#if defined(__clang__)
#define KV_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define KV_THREAD_ANNOTATION(x)
#endif

#define KV_CAPABILITY(x) KV_THREAD_ANNOTATION(capability(x))
#define KV_SCOPED_CAPABILITY KV_THREAD_ANNOTATION(scoped_lockable)
#define KV_GUARDED_BY(x) KV_THREAD_ANNOTATION(guarded_by(x))
#define KV_PT_GUARDED_BY(x) KV_THREAD_ANNOTATION(pt_guarded_by(x))
#define KV_ACQUIRED_BEFORE(...) KV_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define KV_ACQUIRED_AFTER(...) KV_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define KV_REQUIRES(...) KV_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define KV_ACQUIRE(...) KV_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define KV_RELEASE(...) KV_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define KV_TRY_ACQUIRE(...) KV_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define KV_EXCLUDES(...) KV_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define KV_RETURN_CAPABILITY(x) KV_THREAD_ANNOTATION(lock_returned(x))
#define KV_NO_THREAD_SAFETY_ANALYSIS KV_THREAD_ANNOTATION(no_thread_safety_analysis)
