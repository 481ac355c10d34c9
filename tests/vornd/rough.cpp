/* POSIX helpers of the hostile-client tests. */
#include "rough.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

bool rough_send_within(net_sock s, const std::string &bytes, int ms) {
    size_t off = 0;
    while (off < bytes.size()) {
        pollfd p = {static_cast<int>(s), POLLOUT, 0};
        // The timeout starts afresh on every pass, so ms bounds one stall and not the whole send.
        // An interrupted or failed poll also ends it with false.
        if (poll(&p, 1, ms) <= 0) return false;
        // MSG_DONTWAIT makes a full buffer give a partial count or EAGAIN instead of blocking.
        // MSG_NOSIGNAL turns a closed peer into an error return; without it SIGPIPE would end the
        // test program.
        ssize_t n = send(static_cast<int>(s), bytes.data() + off, bytes.size() - off, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        if (n > 0) off += static_cast<size_t>(n);
    }
    return true;
}

bool rough_closed_within(net_sock s, int ms) {
    // One deadline covers all the reads, so a peer that keeps sending cannot stretch the wait.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    char buf[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !net_wait(s, static_cast<int>(left.count()))) return false;
        // Zero is an orderly close; an error such as a reset counts as closed too.
        if (recv(static_cast<int>(s), buf, sizeof buf, 0) <= 0) return true;
    }
}

void rough_small_receive(net_sock s, int bytes) {
    setsockopt(static_cast<int>(s), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

rough_handle_limit::rough_handle_limit(int spare) {
    rlimit r;
    getrlimit(RLIMIT_NOFILE, &r);
    old_cur = r.rlim_cur;
    // dup gives the lowest free number, and the limit is one above the highest number allowed.
    // With 9 free and spare 3 the limit becomes 12, leaving at most 9, 10 and 11. Handle 0 must be
    // open.
    int probe = dup(0);
    close(probe);
    r.rlim_cur = static_cast<rlim_t>(probe + spare);
    setrlimit(RLIMIT_NOFILE, &r);
}

rough_handle_limit::~rough_handle_limit() {
    rlimit r;
    // Read again so that only the soft limit changes and the hard one goes back as it stands.
    getrlimit(RLIMIT_NOFILE, &r);
    r.rlim_cur = static_cast<rlim_t>(old_cur);
    setrlimit(RLIMIT_NOFILE, &r);
}

std::vector<int> rough_take_all() {
    std::vector<int> taken;
    for (int fd; (fd = dup(0)) >= 0;) taken.push_back(fd);
    return taken;
}

void rough_give_back(const std::vector<int> &taken) {
    for (int fd : taken) close(fd);
}

// The mutex guards text, which the writing thread appends to while a test searches it.
struct rough_log {
    std::mutex m;
    std::condition_variable cv;
    std::string text;
    FILE *file = nullptr;
};

// Called by stdio when it flushes the FILE, so a buffered line is not seen by a waiting test
// before that.
static ssize_t log_write(void *cookie, const char *buf, size_t n) {
    auto *l = static_cast<rough_log *>(cookie);
    std::lock_guard<std::mutex> g(l->m);
    l->text.append(buf, n);
    l->cv.notify_all();
    return static_cast<ssize_t>(n);
}

rough_log *rough_log_open() {
    auto *l = new rough_log;
    cookie_io_functions_t io = {nullptr, log_write, nullptr, nullptr};
    l->file = fopencookie(l, "w", io);
    return l;
}

FILE *rough_log_file(rough_log *l) { return l->file; }

bool rough_log_wait(rough_log *l, const std::string &part, int ms) {
    std::unique_lock<std::mutex> g(l->m);
    // The predicate is tested before waiting and searches from the start, so text written earlier
    // matches at once.
    return l->cv.wait_for(g, std::chrono::milliseconds(ms), [&] { return l->text.find(part) != std::string::npos; });
}

std::string rough_log_text(rough_log *l) {
    std::lock_guard<std::mutex> g(l->m);
    return l->text;
}

void rough_log_close(rough_log *l) {
    // fclose flushes through log_write, which still uses l, so the delete must come after it.
    fclose(l->file);
    delete l;
}

int rough_spawn(const std::vector<std::string> &argv, const std::string &out_file) {
    std::vector<char *> args;
    // The pointers refer to argv's own strings and are gathered before the fork, so the child
    // allocates nothing.
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) return -1;
    pid_t pid = fork();
    if (pid == 0) { /* only calls that are safe after a fork of a threaded process */
        dup2(out, 1);
        dup2(out, 2);
        execv(args[0], args.data());
        // _exit skips the exit handlers and stdio buffers copied from the parent. The caller still
        // gets a process id when the exec fails.
        _exit(127);
    }
    close(out);
    return pid;
}

void rough_kill(int pid) {
    kill(pid, SIGKILL);
    int status;
    waitpid(pid, &status, 0);
}
