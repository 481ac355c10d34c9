/*
 * A throwaway PostgreSQL cluster for a test program (pgcluster.sh): made
 * at the first test that asks for it, stopped and removed when the
 * program ends, whether its tests passed or not. Each test takes a fresh
 * database of its own in it. Admin statements go through libpq.
 */
#ifndef TESTS_VORND_PGCLUSTER_H
#define TESTS_VORND_PGCLUSTER_H

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

struct pgcluster {
    std::filesystem::path dir;
    std::string uri;     /* of its database "vornd" */
    std::string skipped; /* why there is none, when the server is not installed */
    std::string failed;  /* why it did not start */
};

/* The program's cluster, started once. */
inline pgcluster &pgcluster_get() {
    static pgcluster c;
    static bool tried = false;
    if (tried) return c;
    tried = true;
    c.dir = std::filesystem::temp_directory_path() / ("vornd-pg-" + std::to_string(getpid()));
    std::filesystem::path err = c.dir.string() + ".err";
    std::string cmd = "PGCLUSTER_OWNER=" + std::to_string(getpid()) + " " + PGCLUSTER_SH + " start " + c.dir.string() +
                      " 2>" + err.string();
    FILE *p = popen(cmd.c_str(), "r");
    char line[512] = "";
    if (p && fgets(line, sizeof line, p)) c.uri = line;
    int status = p ? pclose(p) : -1;
    while (!c.uri.empty() && (c.uri.back() == '\n' || c.uri.back() == '\r')) c.uri.pop_back();
    std::ifstream e(err);
    std::stringstream said;
    said << e.rdbuf();
    std::filesystem::remove(err);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) c.skipped = said.str();
    else if (status != 0 || c.uri.empty()) c.failed = "the test cluster did not start: " + said.str();
    return c;
}

/* Stops the cluster when the program ends. */
struct pgcluster_env : ::testing::Environment {
    void TearDown() override {
        pgcluster &c = pgcluster_get();
        if (!c.uri.empty() || !c.failed.empty()) {
            std::string cmd = std::string(PGCLUSTER_SH) + " stop " + c.dir.string();
            if (system(cmd.c_str()) != 0) fprintf(stderr, "the test cluster in %s was not stopped\n", c.dir.c_str());
        }
    }
};

/* The URI of database `name` in the cluster. */
inline std::string pgcluster_uri(const std::string &name) {
    std::string base = pgcluster_get().uri;
    return base.substr(0, base.rfind('/') + 1) + name;
}

/* Runs admin statements on database `on`; the error, or empty. */
inline std::string pgcluster_sql(const std::string &on, const std::string &sql) {
    PGconn *c = PQconnectdb(pgcluster_uri(on).c_str());
    PQsetNoticeProcessor(c, [](void *, const char *) {}, nullptr);
    std::string why;
    if (PQstatus(c) != CONNECTION_OK) {
        why = PQerrorMessage(c);
    } else {
        PGresult *r = PQexec(c, sql.c_str());
        if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK) why = PQerrorMessage(c);
        PQclear(r);
    }
    PQfinish(c);
    return why;
}

/* The first value a query gives, as text (empty when none). */
inline std::string pgcluster_value(const std::string &on, const std::string &sql) {
    PGconn *c = PQconnectdb(pgcluster_uri(on).c_str());
    std::string v;
    PGresult *r = PQexec(c, sql.c_str());
    if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0) v = PQgetvalue(r, 0, 0);
    PQclear(r);
    PQfinish(c);
    return v;
}

/* Rows of database `on` held locked by a transaction of the test's own
   (a SELECT ... FOR UPDATE) until released: what another connection wants
   of them waits meanwhile. Null when the statement failed. */
struct pgcluster_lock {
    PGconn *c = nullptr;
    pgcluster_lock(const std::string &on, const std::string &select_for_update) {
        c = PQconnectdb(pgcluster_uri(on).c_str());
        PGresult *r = PQexec(c, ("BEGIN; " + select_for_update).c_str());
        bool ok = PQresultStatus(r) == PGRES_TUPLES_OK;
        PQclear(r);
        if (!ok) release();
    }
    void release() {
        if (!c) return;
        PQclear(PQexec(c, "ROLLBACK"));
        PQfinish(c);
        c = nullptr;
    }
    ~pgcluster_lock() { release(); }
};

/* Whether a statement of database `on` waits for a lock now. */
inline bool pgcluster_someone_waits(const std::string &on) {
    return pgcluster_value(on, "SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock'"
                               " AND datname = '" + on + "'") != "0";
}

/* A fresh database for one test: its URI. Skips the test when there is no
   PostgreSQL to test against. */
#define PGCLUSTER_FRESH_DB(uri_var, name)                                                                         \
    do {                                                                                                           \
        pgcluster &c_ = pgcluster_get();                                                                           \
        if (!c_.skipped.empty()) GTEST_SKIP() << c_.skipped;                                                       \
        ASSERT_TRUE(c_.failed.empty()) << c_.failed;                                                               \
        std::string n_ = (name);                                                                                   \
        ASSERT_EQ(pgcluster_sql("postgres", "DROP DATABASE IF EXISTS " + n_), "");                          \
        ASSERT_EQ(pgcluster_sql("postgres", "CREATE DATABASE " + n_), "");                                         \
        uri_var = pgcluster_uri(n_);                                                                               \
    } while (0)

#endif
