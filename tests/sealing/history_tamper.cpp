// Rewrites a container's history without the password, as anyone holding the file can,
// to try by hand what the receipts catch:
//   history_tamper <container.png> drop-newest
//   history_tamper <container.png> edit-memo <record number from 1> <memo>
#include <cstdio>
#include <exception>
#include <string>

#include "fixtures/history_rewrite.hpp"

int main(int argc, char** argv) {
    try {
        const std::string what = argc > 2 ? argv[2] : "";
        if (what == "drop-newest" && argc == 3) {
            quorb::test::rewrite_history(argv[1], quorb::test::drop_newest_record);
            return 0;
        }
        if (what == "edit-memo" && argc == 5) {
            const std::size_t index = std::stoul(argv[3]) - 1;
            quorb::test::rewrite_history(argv[1], [&](quorb::Blockchain& chain) {
                quorb::test::edit_memo_and_rehash(chain, index, argv[4]);
            });
            return 0;
        }
        std::fprintf(stderr, "usage: history_tamper FILE drop-newest | edit-memo N MEMO\n");
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
