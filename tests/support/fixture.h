/*
 * Small pieces every test program shares: a fresh directory of the test's
 * own, and a bounded wait for what other threads or processes bring about.
 */
#ifndef TESTS_SUPPORT_FIXTURE_H
#define TESTS_SUPPORT_FIXTURE_H

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

/* An empty directory under the system's temporary one, named after the
   running test and this process: "<prefix>-<test name>-<process id>", so
   the same test run by another build on the machine at the same time
   keeps to a directory of its own. */
inline std::filesystem::path fresh_test_dir(const std::string &prefix) {
    const char *test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
#ifdef _WIN32
    long pid = static_cast<long>(_getpid());
#else
    long pid = static_cast<long>(getpid());
#endif
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / (prefix + "-" + test + "-" + std::to_string(pid));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

/* Asks done() until it says yes or ms have passed; its last answer. */
template <typename F> bool wait_until(F done, int ms = 5000, int every_ms = 2) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(every_ms));
    }
    return true;
}

#endif
