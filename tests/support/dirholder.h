/*
 * Native tests: a directory held by another process (tests/common/
 * dirhold_child, started by fork and exec), which the test can kill as a
 * crash would.
 */
#ifndef TESTS_SUPPORT_DIRHOLDER_H
#define TESTS_SUPPORT_DIRHOLDER_H

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

struct dir_holder {
    pid_t pid = -1;
    int to = -1;     /* the child's input: closing it lets the child end */
    int from = -1;   /* its output */
    std::string said; /* its first line: "taken", "in use" or "failed" */

    /* Starts the child on dir and name and waits for its first line. */
    bool start(const std::string &dir, const char *name) {
        int in[2], out[2];
        if (pipe(in) != 0) return false;
        if (pipe(out) != 0) return false;
        pid = fork();
        if (pid < 0) return false;
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            execl(DIRHOLD_CHILD, DIRHOLD_CHILD, dir.c_str(), name, static_cast<char *>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to = in[1];
        from = out[0];
        said.clear();
        char c;
        while (read(from, &c, 1) == 1 && c != '\n') said += c;
        return !said.empty();
    }
    /* Ends it as a crash would, and waits until it is gone. */
    void kill_hard() {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ~dir_holder() {
        kill_hard();
        if (to >= 0) close(to);
        if (from >= 0) close(from);
    }
};

#endif
