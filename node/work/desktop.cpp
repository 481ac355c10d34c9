/*
 * The desktop list and the arithmetic of placement, without windows.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "node/seam.h"
#include "node/economy/records.h"
#include "desktop.h"

desktop_state desk = {nullptr, 0, 40, 40, 799, 599, 800, 600};

/* The objects by window: every message to an object window looks its
   record up, and a crowded locale has thousands. Windows are unique; an
   object without a window is found by the walk. */
static std::unordered_map<void *, pthing *> by_hwnd;

void desk_reset() {
    desk = desktop_state{nullptr, 0, 40, 40, 799, 599, 800, 600};
    by_hwnd.clear();
}

static void index_hwnd(pthing *p) {
    if (p->hwnd) by_hwnd[p->hwnd] = p;
}

static void unindex_hwnd(const pthing *p) {
    auto it = p->hwnd ? by_hwnd.find(p->hwnd) : by_hwnd.end();
    if (it != by_hwnd.end() && it->second == p) by_hwnd.erase(it);
}

void pthing_set_hwnd(pthing *p, void *hwnd) {
    unindex_hwnd(p);
    p->hwnd = hwnd;
    index_hwnd(p);
}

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
    index_hwnd(p);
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
    unindex_hwnd(p);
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
    by_hwnd.clear();
}

pthing *find_pthing(void *hwnd) {
    if (!desk.list) return nullptr;
    if (hwnd) {
        auto it = by_hwnd.find(hwnd);
        return it != by_hwnd.end() ? it->second : nullptr;
    }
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

/* The objects taking part in one placement, in desktop-list order, and a
   grid of square cells over them: a candidate spot is checked against the
   few objects near it, not the whole list, so a crowded Presence window
   (thousands of coins, each placement up to 1001 candidate spots) is laid
   out in moments. The first collision in list order is found as the walk
   of the whole list finds it. */
namespace {

struct part_obj {
    double mx, my, r; /* circle centre and radius */
    int cx, cy;
};

struct place_grid {
    std::vector<part_obj> objs;
    double cell = 1;
    std::unordered_map<uint64_t, std::vector<int>> cells; /* each in list order */

    static uint64_t key(int64_t gx, int64_t gy) {
        return (static_cast<uint64_t>(gx) << 32) ^ static_cast<uint32_t>(gy);
    }
    int64_t at(double v) const { return static_cast<int64_t>(std::floor(v / cell)); }

    place_grid(const pthing *p, const locale_rec *area) {
        double rmax = std::max(p->cx, p->cy) / 2.0;
        for (Llink *l = desk.list ? desk.list->first : nullptr; l; l = l->next) {
            const pthing *q = static_cast<const pthing *>(l->data);
            if (!takes_part(q, area)) continue;
            double rq = std::max(q->cx, q->cy) / 2.0;
            objs.push_back({q->x + q->cx / 2.0, q->y + q->cy / 2.0, rq, q->cx, q->cy});
            rmax = std::max(rmax, rq);
        }
        /* Two circles meet only closer than the sum of their radii (c is at
           most 1), so a candidate's neighbours lie in the 3 x 3 cells
           around it. */
        cell = std::max(2 * rmax, 1.0);
        cells.reserve(objs.size());
        for (size_t i = 0; i < objs.size(); i++)
            cells[key(at(objs[i].mx), at(objs[i].my))].push_back(static_cast<int>(i));
    }

    /* The first object in list order that the circle (mx, my, r) meets at
       scale c, or null. */
    const part_obj *first_collision(double mx, double my, double r, double c) const {
        int best = -1;
        int64_t gx = at(mx), gy = at(my);
        for (int64_t x = gx - 1; x <= gx + 1; x++)
            for (int64_t y = gy - 1; y <= gy + 1; y++) {
                auto it = cells.find(key(x, y));
                if (it == cells.end()) continue;
                for (int i : it->second) {
                    if (best >= 0 && i > best) break;
                    const part_obj &q = objs[i];
                    double dx = q.mx - mx, dy = q.my - my;
                    if (dx * dx + dy * dy < c * (q.r + r) * (q.r + r)) {
                        best = i;
                        break;
                    }
                }
            }
        return best >= 0 ? &objs[best] : nullptr;
    }
};

} // namespace

/* A random spot; an area no larger than the object puts it at the edge. */
static int random_spot(int room) { return room > 0 ? std::rand() % room : 0; }

int place_in_area(pthing *p, int W, int H, const locale_rec *area) {
    const place_grid grid(p, area);
    double c = 1.0, r = std::max(p->cx, p->cy) / 2.0;
    for (int i = 0;;) {
        if (p->cx + desk.px > W) desk.px = 4;
        if (p->cy + desk.py > H) desk.py = 4;
        const part_obj *q = grid.first_collision(desk.px + p->cx / 2.0, desk.py + p->cy / 2.0, r, c);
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
