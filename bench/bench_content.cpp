/*
 * A locale's content list of 10,000 coins and 200 presences: reading it,
 * planning what the node must change and making the records the plan adds
 * may cost at most three times parsing the same attribute text alone;
 * applying the same list a second time plans no change and costs no more
 * than the first. The windows the shell makes for the records are not
 * measured here (natively there are none). Exits non-zero when a ratio is
 * missed.
 */
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "node/economy/content.h"
#include "node/proto/attr.h"

namespace {

std::string list_text() {
    attr_msg m;
    attr_add_s(&m, "cmd", "locale_content_list");
    attr_add_d(&m, "seq", 7);
    for (int i = 0; i < 200; i++) {
        attr_add_s(&m, "type", "id");
        attr_add_s(&m, "id", ("Participant number " + std::to_string(i)).c_str());
    }
    for (int i = 0; i < 10000; i++) {
        attr_add_s(&m, "type", "coin");
        attr_add_s(&m, "denomination", i % 2 ? "Gold Bar" : "Silver Penny");
        attr_add_s(&m, "issuer", ("Issuer " + std::to_string(i % 37)).c_str());
        attr_add_d(&m, "serial", i);
        attr_add_f(&m, "amount", 1.0 + (i % 100) / 8.0);
    }
    return attr_end(&m);
}

long minor_faults() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

template <typename F> double time_ms(F f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void copy_name(char *dst, const char *src) {
    size_t n = strnlen(src, NAME_LEN - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

/* The locale as it stands after the list was applied once. */
struct applied {
    locale_rec r = {};
    std::vector<nym_rec> nyms;
    std::vector<coin_rec> coins;
    explicit applied(const locale_content &c) : nyms(c.ids.size()), coins(c.coins.size()) {
        for (size_t i = 0; i < c.ids.size(); i++) {
            copy_name(nyms[i].name, c.ids[i]);
            list_put(r.present, &nyms[i]);
        }
        for (size_t i = 0; i < c.coins.size(); i++) {
            copy_name(coins[i].denom, c.coins[i].denom);
            copy_name(coins[i].issuer, c.coins[i].issuer);
            coins[i].serial = c.coins[i].serial;
            coins[i].amount = c.coins[i].amount;
            list_put(r.coins, &coins[i]);
        }
    }
    ~applied() {
        llist_free(r.present);
        llist_free(r.coins);
    }
};

} // namespace

int main() {
    const std::string text = list_text();
    std::string t = text;
    Llist *l = parse_attrs(&t[0]);
    locale_content listed;
    read_content(l, &listed);
    applied held(listed);
    release_attrs(l);
    locale_rec empty = {};
    content_plan plan;
    size_t first_changes = 0, again_changes = 0;

    auto parse_alone = [&] {
        std::string t2 = text;
        release_attrs(parse_attrs(&t2[0]));
    };
    /* Parsing, reading, planning, and making the records the plan adds
       (kept in made, freed outside the measure). */
    std::unique_ptr<applied> made;
    auto apply_to = [&](const locale_rec *r) {
        std::string t2 = text;
        Llist *l2 = parse_attrs(&t2[0]);
        locale_content c;
        read_content(l2, &c);
        plan_content(r, c, &plan);
        if (!plan.add_coins.empty() || !plan.add_ids.empty()) {
            locale_content added{plan.add_ids, plan.add_coins};
            made.reset(new applied(added));
        }
        release_attrs(l2);
    };
    /* Alternating rounds, so the allocator's state and the machine's mood
       fall on all three alike; the best round of each counts. */
    long faults0 = minor_faults();
    double parse = 1e300, first = 1e300, again = 1e300;
    for (int round = 0; round < 40; round++) {
        parse = std::min(parse, time_ms(parse_alone));
        first = std::min(first, time_ms([&] { apply_to(&empty); }));
        first_changes = plan.add_ids.size() + plan.add_coins.size();
        made.reset();
        again = std::min(again, time_ms([&] { apply_to(&held.r); }));
        again_changes =
            plan.add_ids.size() + plan.add_coins.size() + plan.drop_presences.size() + plan.drop_coins.size();
    }
    long faults = minor_faults() - faults0;

    printf("list of %zu bytes: 200 presences, 10000 coins; %ld minor page faults in 120 measured runs; no huge pages "
           "asked\n",
           text.size(), faults);
    printf("parse alone %.2f ms, first application %.2f ms (%zu additions), again %.2f ms (%zu changes)\n", parse,
           first, first_changes, again, again_changes);
    double r1 = first / parse, r2 = again / first;
    bool ok1 = r1 <= 3.0, ok2 = r2 <= 1.0 && again_changes == 0 && first_changes == 10200;
    printf("%-48s %6.2f  (limit 3.0)  %s\n", "first application / parse alone", r1, ok1 ? "met" : "MISSED");
    printf("%-48s %6.2f  (limit 1.0)  %s\n", "second application / first", r2, ok2 ? "met" : "MISSED");
    return ok1 && ok2 ? 0 : 1;
}
