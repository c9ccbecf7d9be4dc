// Threads over pthreads, locks over pthread mutexes, and the processor count.
//
// A thread's handle is a slot of a fixed table, given as -2 - index so that
// it never equals a file descriptor's handle (descriptor + 1) nor
// INVALID_HANDLE_VALUE; WaitForSingleObject and CloseHandle tell the two
// kinds apart by sign.
#include <pthread.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix_threads.h"

namespace {

// Runs threads from a fixed table of slots: CreateThread takes a slot, fills it and starts
// RunThread on it, WaitForThread joins the thread, and CloseThreadHandle gives the slot back for
// reuse. g_ThreadsLock covers only the taking and giving of slots, not the joined flag or the
// thread id. Critical sections are separate: each is a pthread mutex kept inside the caller's own
// CRITICAL_SECTION, so it must be initialized before it is entered.
constexpr int kMaxThreads = 256;

struct ThreadSlot {
    pthread_t thread;
    LPTHREAD_START_ROUTINE start;
    LPVOID parameter;
    bool used, joined;
};

ThreadSlot g_Threads[kMaxThreads];
pthread_mutex_t g_ThreadsLock = PTHREAD_MUTEX_INITIALIZER;

void* RunThread(void* slot) {
    auto* s = static_cast<ThreadSlot*>(slot);
    s->start(s->parameter);
    return nullptr;
}

int TakeSlot() {
    pthread_mutex_lock(&g_ThreadsLock);
    int index = -1;
    for (int i = 0; i < kMaxThreads && index < 0; ++i)
        if (!g_Threads[i].used) index = i;
    // Marked used while the lock is still held, so two threads creating at once cannot get the
    // same slot.
    if (index >= 0) g_Threads[index] = ThreadSlot{pthread_t(), nullptr, nullptr, true, false};
    pthread_mutex_unlock(&g_ThreadsLock);
    return index;
}

void GiveSlot(int index) {
    pthread_mutex_lock(&g_ThreadsLock);
    g_Threads[index].used = false;
    pthread_mutex_unlock(&g_ThreadsLock);
}

// Undoes CreateThread's encoding: slot 0 is handle -2, and handle -5 gives -2 + 5 = slot 3.
int SlotOf(HANDLE handle) { return int(-2 - reinterpret_cast<intptr_t>(handle)); }

}  // namespace

bool IsThreadHandle(HANDLE handle) {
    const intptr_t value = reinterpret_cast<intptr_t>(handle);
    // With 256 slots the range is -257 to -2, which leaves out -1, INVALID_HANDLE_VALUE.
    return value <= -2 && value > -2 - kMaxThreads;
}

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, size_t stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD flags, LPDWORD threadId) {
    if (stackSize != 0 || flags != 0 || start == nullptr) return nullptr;
    const int index = TakeSlot();
    if (index < 0) return nullptr;
    ThreadSlot* slot = &g_Threads[index];
    slot->start = start, slot->parameter = parameter;
    if (pthread_create(&slot->thread, nullptr, RunThread, slot) != 0) {
        GiveSlot(index);
        return nullptr;
    }
    if (threadId != nullptr) *threadId = DWORD(index + 1);
    return reinterpret_cast<HANDLE>(intptr_t{-2} - index);
}

DWORD WaitForThread(HANDLE thread, DWORD milliseconds) {
    ThreadSlot* slot = &g_Threads[SlotOf(thread)];
    // Only an INFINITE wait can block. Any other timeout succeeds just when an earlier wait has
    // joined the thread, and a joined thread must not be joined again.
    if (milliseconds != INFINITE || slot->joined) return slot->joined ? WAIT_OBJECT_0 : WAIT_FAILED;
    if (pthread_join(slot->thread, nullptr) != 0) return WAIT_FAILED;
    slot->joined = true;
    return WAIT_OBJECT_0;
}

BOOL CloseThreadHandle(HANDLE thread) {
    const int index = SlotOf(thread);
    // Without a join or a detach, pthreads would keep the ended thread's resources.
    if (!g_Threads[index].joined) pthread_detach(g_Threads[index].thread);
    GiveSlot(index);
    return TRUE;
}

void GetSystemInfo(SYSTEM_INFO* info) {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 when it cannot tell; callers then see one processor.
    info->dwNumberOfProcessors = online > 0 ? DWORD(online) : 1u;
}

namespace {

pthread_mutex_t* MutexOf(CRITICAL_SECTION* section) {
    static_assert(sizeof(pthread_mutex_t) <= sizeof section->opaque, "a mutex fits the section");
    static_assert(alignof(pthread_mutex_t) <= alignof(CRITICAL_SECTION), "and is aligned in it");
    return reinterpret_cast<pthread_mutex_t*>(section->opaque);
}

}  // namespace

void InitializeCriticalSection(CRITICAL_SECTION* section) {
    pthread_mutexattr_t recursive;
    pthread_mutexattr_init(&recursive);
    // A Windows critical section may be entered again by the thread that holds it; a plain mutex
    // could deadlock there.
    pthread_mutexattr_settype(&recursive, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(MutexOf(section), &recursive);
    pthread_mutexattr_destroy(&recursive);
}

void EnterCriticalSection(CRITICAL_SECTION* section) { pthread_mutex_lock(MutexOf(section)); }
void LeaveCriticalSection(CRITICAL_SECTION* section) { pthread_mutex_unlock(MutexOf(section)); }
void DeleteCriticalSection(CRITICAL_SECTION* section) { pthread_mutex_destroy(MutexOf(section)); }
