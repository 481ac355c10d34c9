/* Fuzz target: vantry's database reader, from the header through every
   line into the list, the statistics and the nym tree, then a save. */
#include <cstdint>
#include <cstring>

#include "tests/support/record.h"
#include "vantry/vdb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = false;
    if (!ready) {
        vdb_init();
        ready = true;
    }
    const char *text = reinterpret_cast<const char *>(data);
    load_database_text("fuzz.txt", text, size, true);
    load_database_text("fuzz.txt", text, size, false);

    /* Each line alone as well, as the parser sees a trimmed line. */
    report r;
    size_t start = 0;
    for (size_t i = 0; i <= size; i++) {
        if (i == size || text[i] == '\n') {
            parse_report_line(text + start, i - start, &r);
            start = i + 1;
        }
    }
    /* Delete the newest records so statistics are uncounted too. */
    for (int i = 0; i < 3 && vdb.reports->last; i++) delete_report(vdb.reports->last);
    vdb_shutdown();
    vdb_init();
    record_clear_all();
    return 0;
}
