#include <QTest>

#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

// Threads that end while holding thread_local objects with destructors, as
// the copy's, Qt's and libstdc++'s own do. The thread library must destroy
// those objects before it frees their storage, and must not hold a lock of its
// own meanwhile: a thread made by CreateThread ends under the loader lock. A
// deadlock here leaves the process running, which CTest's time-out for this
// test reports.

namespace {

constexpr int threads_per_kind = 200;

std::atomic<int> intact_destructions{0};
std::atomic<int> damaged_destructions{0};

// Checks, as it is destroyed, that its storage still holds what it wrote.
// Storage freed before the destructor runs is what the allocator hands out
// next, so the destructor first allocates a block as large and fills it with
// something else.
class Canary {
public:
    Canary() { bytes.fill(mark); }
    ~Canary() {
        const auto reused = std::make_unique<unsigned char[]>(sizeof(Canary));
        std::memset(reused.get(), ~mark & 0xff, sizeof(Canary));
        // Keeps the compiler from leaving out the allocation it sees unread.
        asm volatile("" : : "r"(reused.get()) : "memory");
        const bool intact = std::all_of(bytes.begin(), bytes.end(),
                                        [](unsigned char byte) { return byte == mark; });
        (intact ? intact_destructions : damaged_destructions).fetch_add(1);
    }
    Canary(const Canary&) = delete;
    Canary& operator=(const Canary&) = delete;

    void touch() { bytes[0] = mark; }

private:
    static constexpr unsigned char mark = 0x5a;
    std::array<unsigned char, 256> bytes;
};

void hold_canary() {
    thread_local Canary canary;
    canary.touch();
}

DWORD WINAPI system_thread_body(void*) {
    hold_canary();
    return 0;
}

enum ThreadKinds { standard_threads = 1, system_threads = 2 };

// Started side by side, so that threads of both kinds end at the same time.
class ThreadCrowd {
public:
    explicit ThreadCrowd(int kinds) {
        for (int index = 0; index < threads_per_kind; ++index) {
            if (kinds & standard_threads)
                std_threads.emplace_back(hold_canary);
            if (kinds & system_threads)
                start_system_thread();
        }
        started = int(std_threads.size() + system_handles.size());
    }
    ~ThreadCrowd() { join(); }
    ThreadCrowd(const ThreadCrowd&) = delete;
    ThreadCrowd& operator=(const ThreadCrowd&) = delete;

    int size() const { return started; }

    void join() {
        for (std::thread& thread : std_threads)
            thread.join();
        std_threads.clear();
        for (HANDLE handle : system_handles) {
            WaitForSingleObject(handle, INFINITE);
            CloseHandle(handle);
        }
        system_handles.clear();
    }

private:
    void start_system_thread() {
        const HANDLE handle = CreateThread(nullptr, 0, system_thread_body, nullptr, 0, nullptr);
        QVERIFY2(handle != nullptr, "CreateThread failed");
        system_handles.push_back(handle);
    }

    std::vector<std::thread> std_threads;
    std::vector<HANDLE> system_handles;
    int started = 0;
};

} // namespace

class TestThreadExit : public QObject {
    Q_OBJECT

private slots:
    void destructors_find_their_storage_intact_data();
    void destructors_find_their_storage_intact();
};

void TestThreadExit::destructors_find_their_storage_intact_data() {
    QTest::addColumn<int>("kinds");
    QTest::newRow("std::thread") << int(standard_threads);
    QTest::newRow("CreateThread") << int(system_threads);
    QTest::newRow("both at once") << int(standard_threads | system_threads);
}

void TestThreadExit::destructors_find_their_storage_intact() {
    QFETCH(int, kinds);
    intact_destructions = 0;
    damaged_destructions = 0;
    ThreadCrowd crowd(kinds);
    crowd.join();
    QCOMPARE(damaged_destructions.load(), 0);
    QCOMPARE(intact_destructions.load(), crowd.size());
}

QTEST_GUILESS_MAIN(TestThreadExit)
#include "test_thread_exit.moc"
