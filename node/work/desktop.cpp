/*
 * The desktop list and the arithmetic of placement, without windows.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "node/seam.h"
#include "node/economy/records.h"
#include "desktop.h"

desktop_state desk = {nullptr, 0, 40, 40, 799, 599, 800, 600};

void desk_reset() { desk = desktop_state{nullptr, 0, 40, 40, 799, 599, 800, 600}; }

pthing *pthing_new(void *hwnd, uint32_t kind) {
    if (!desk.list) {
        desk.list = llist_create();
        desk.count = 0;
        if (!desk.list) return nullptr;
    }
    pthing *p = new pthing{kind, hwnd, 40, 40, 0, 0, nullptr, 0};
    Llink *l = llist_newlink(p);
    if (!l) {
        delete p;
        return nullptr;
    }
    llist_append(desk.list, l);
    desk.count++;
    return p;
}

int rm_pthing(pthing *p) {
    Llink *l = desk.list ? llist_linkof(desk.list, p) : nullptr;
    if (!l) {
        error_box("rm_pthing: not found");
        return 0;
    }
    llist_rmlink(l);
    llist_freelink(l);
    delete p;
    desk.count--;
    return 1;
}

void rm_all_pthings() {
    if (!desk.list) return;
    while (desk.list->first) rm_pthing(static_cast<pthing *>(desk.list->first->data));
    llist_free(desk.list);
    desk.list = nullptr;
    desk.count = 0;
}

pthing *find_pthing(void *hwnd) {
    if (!desk.list) return nullptr;
    for (Llink *l = desk.list->first; l; l = l->next) {
        pthing *p = static_cast<pthing *>(l->data);
        if (p->hwnd == hwnd) return p;
    }
    return nullptr;
}

locale_rec *pthing_container(const pthing *p) {
    if (!p || !p->data) return nullptr;
    if (p->kind == PT_ID) return static_cast<nym_rec *>(p->data)->locale;
    if (p->kind == PT_COIN) return static_cast<coin_rec *>(p->data)->locale;
    return nullptr;
}

/* Whether q shares the area: the same locale's Presence window, or the main
   window for objects outside every locale. */
static bool takes_part(const pthing *q, const locale_rec *area) {
    if (area) return pthing_container(q) == area;
    return !(q->flags & PT_IN_LOCALE);
}

static const pthing *first_collision(const pthing *p, double c, const locale_rec *area) {
    double r = std::max(p->cx, p->cy) / 2.0;
    double mx = desk.px + p->cx / 2.0, my = desk.py + p->cy / 2.0;
    for (Llink *l = desk.list ? desk.list->first : nullptr; l; l = l->next) {
        const pthing *q = static_cast<const pthing *>(l->data);
        if (!takes_part(q, area)) continue;
        double rq = std::max(q->cx, q->cy) / 2.0;
        double dx = q->x + q->cx / 2.0 - mx, dy = q->y + q->cy / 2.0 - my;
        if (dx * dx + dy * dy < c * (rq + r) * (rq + r)) return q;
    }
    return nullptr;
}

/* A random spot; an area no larger than the object puts it at the edge. */
static int random_spot(int room) { return room > 0 ? std::rand() % room : 0; }

int place_in_area(pthing *p, int W, int H, const locale_rec *area) {
    double c = 1.0;
    for (int i = 0;;) {
        if (p->cx + desk.px > W) desk.px = 4;
        if (p->cy + desk.py > H) desk.py = 4;
        const pthing *q = first_collision(p, c, area);
        if (!q) {
            p->x = desk.px;
            p->y = desk.py;
            desk.px += p->cx + 4;
            desk.py = p->cy + 4;
            return 1;
        }
        desk.px += static_cast<int>(q->cx * c);
        desk.py += static_cast<int>(q->cy * c);
        i++;
        if (i % 200 == 0) c *= 0.25;
        if (i > 1000) break;
    }
    desk.px = random_spot(W - p->cx);
    p->x = desk.px;
    desk.py = random_spot(H - p->cy);
    p->y = desk.py;
    return 0;
}

int place_pthing(pthing *p) {
    locale_rec *loc = pthing_container(p);
    if (loc && loc->thing && (loc->thing->flags & PT_PRESENT))
        return place_in_area(p, loc->thing->cx, loc->thing->cy, loc);
    return place_in_area(p, desk.W, desk.H, nullptr);
}

void desk_extent(int *right, int *bottom) {
    int rx = 0, by = 0;
    for (Llink *l = desk.list ? desk.list->first : nullptr; l; l = l->next) {
        const pthing *q = static_cast<const pthing *>(l->data);
        if (q->flags & PT_PRESENT) continue;
        rx = std::max(rx, q->x + q->cx);
        by = std::max(by, q->y + q->cy);
    }
    *right = rx;
    *bottom = by;
}
