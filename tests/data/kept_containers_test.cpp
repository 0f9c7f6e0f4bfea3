// The containers kept as files in containers/: each is still the file that was recorded
// (its SHA-256), and an unseal of it gives what containers.txt says: the sealed file, the
// sealed file after a repair, or one exact error with the container left as it was.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/temp_folder.hpp"
#include "sealing/operations/operations.hpp"
#include "support/error.hpp"
#include "support/file_io.hpp"
#include "support/sha256.hpp"

namespace fs = std::filesystem;

namespace {

// Set by the build; must name the folder that holds containers.txt and containers/.
const fs::path kData = QUORB_DATA_DIR;
constexpr std::string_view kContent = "A container kept as a file.\n";

// One row of the table. The outcome is reads, repairs or refuses; text is the expected error
// stream for repairs and the expected exception message for refuses, and is not looked at for
// reads.
struct Kept {
    std::string name, sha256, outcome, text;
};

// `text` with {path} as `path` and \n as a line break.
std::string expanded(std::string text, const std::string& path) {
    // Line breaks go first, so a path that itself contains a backslash and an n is left alone. The
    // next search starts after the inserted path, so {path} inside it is not expanded again.
    for (std::size_t at = text.find("\\n"); at != std::string::npos; at = text.find("\\n", at))
        text.replace(at, 2, "\n");
    for (std::size_t at = text.find("{path}"); at != std::string::npos;
         at = text.find("{path}", at + path.size()))
        text.replace(at, 6, path);
    return text;
}

std::vector<Kept> kept_containers() {
    std::ifstream in(kData / "containers.txt", std::ios::binary);
    if (!in) throw std::runtime_error("cannot read containers.txt");
    std::vector<Kept> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        Kept row;
        fields >> row.name >> row.sha256 >> row.outcome;
        // With nothing after the outcome this read fails and text stays empty, because row is new
        // for each line.
        std::getline(fields >> std::ws, row.text);
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::string> files_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    // directory_iterator gives no fixed order, and the callers compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(KeptContainers, EachIsAsRecordedAndUnsealsAsTheTableSays) {
    const std::vector<Kept> rows = kept_containers();
    // An empty table would let the loop pass without checking anything.
    ASSERT_FALSE(rows.empty());
    std::vector<std::string> listed;
    for (const Kept& row : rows) {
        SCOPED_TRACE(row.name);
        listed.push_back(row.name);
        const fs::path kept = kData / "containers" / row.name;
        ASSERT_TRUE(fs::exists(kept));
        // Tells a changed file apart from a changed reader.
        EXPECT_EQ(quorb::sha256_hex(quorb::read_file(kept)), row.sha256);

        // Unsealing writes beside the container and may repair it, so each row works on a copy in
        // its own folder.
        const quorb::test::TempDir dir;
        const fs::path copy = dir / row.name;
        fs::copy_file(kept, copy);
        const quorb::Bytes before = quorb::read_file(copy);
        const std::string path = copy.string();
        quorb::Settings settings;
        std::ostringstream out, err;
        std::vector<std::string> warnings;
        quorb::DialogService dialogs;
        dialogs.warn = [&](const std::string& title, const std::string& text) {
            warnings.push_back(title + "|" + text);
        };
        // Answers no to every question, so nothing waits for a user.
        dialogs.ask = [](const std::string&, const std::string&) { return false; };
        const quorb::OperationContext context{settings, "u", {out, err}, dialogs};
        // The name comes from the container and .txt from the sealed file: v2.png gives
        // v2.txt_decrypted.
        const fs::path restored = dir / (copy.stem().string() + ".txt_decrypted");

        if (row.outcome == "reads" || row.outcome == "repairs") {
            ASSERT_EQ(quorb::cli_decrypt(path, "pw", "", context), 0) << err.str();
            EXPECT_EQ(quorb::as_text(quorb::read_file(restored)), kContent);
            EXPECT_EQ(err.str(), row.outcome == "reads" ? "" : expanded(row.text, path));
            // The streamed part is evaluated only on failure, so front() is not called on an empty
            // list.
            EXPECT_TRUE(warnings.empty()) << warnings.front();
        } else if (row.outcome == "refuses") {
            try {
                quorb::cli_decrypt(path, "pw", "", context);
                // Does not leave the test, so the checks below still show what the call did to the
                // folder.
                ADD_FAILURE() << "unsealed";
            } catch (const quorb::Error& e) {
                EXPECT_EQ(std::string(e.what()), expanded(row.text, path));
            }
            EXPECT_TRUE(quorb::read_file(copy) == before);
            // The container must be alone: no output and no temporary file may remain after a
            // refusal.
            EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{row.name});
        } else {
            // A misspelt outcome fails here instead of skipping its row.
            ADD_FAILURE() << "unknown outcome " << row.outcome;
        }
    }
    // Every kept file is in the table.
    std::sort(listed.begin(), listed.end());
    // Also fails when a row is listed twice, as the lists then differ in length.
    EXPECT_EQ(files_in(kData / "containers"), listed);
}

}  // namespace
