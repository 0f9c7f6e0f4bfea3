// Progress reports and cancellation of the operations: every phase runs up to its
// total, and a cancellation at any report before an operation's point of no return
// leaves the folder exactly as it was (no changed file, no temporary file behind).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <sstream>
#include <thread>

#include "fixtures/png_fixtures.hpp"
#include "sealing/operations/operations.hpp"
#include "support/container_lock.hpp"
#include "support/file_io.hpp"
#include "support/progress.hpp"

namespace fs = std::filesystem;
using quorb::ProgressReport;
namespace phase = quorb::phase;

namespace {

using Snapshot = std::map<std::string, std::string>;  // file name -> SHA-256

class OperationProgress : public ::testing::Test {
  protected:
    void SetUp() override {
        settings_.delete_original = false;
        settings_.overwrite_confirm = false;
        settings_.output_suffix = true;  // the restored file takes the sealed file's name
    }

    quorb::OperationContext ctx() {
        quorb::OperationContext c{settings_, "u", {out_, err_}, {}};
        c.progress.report = [this](const ProgressReport& r) {
            reports_.push_back({std::string(r.phase), r.done, r.total});
            if (std::string(r.phase) == cancel_at_) cancel_ = true;
        };
        c.progress.cancellation = quorb::Cancellation(cancel_);
        return c;
    }

    Snapshot snapshot() const {
        Snapshot files;
        for (const auto& entry : fs::directory_iterator(dir_.path())) {
            files[entry.path().filename().string()] = quorb::test::file_sha256(entry.path());
        }
        return files;
    }

    std::string path(const char* name) const { return (dir_ / name).string(); }

    struct Seen {
        std::string phase;
        std::uint64_t done, total;
    };
    // Each phase's reports in order, in the order the phases first appear.
    std::vector<std::string> phases() const {
        std::vector<std::string> order;
        for (const Seen& s : reports_) {
            if (std::find(order.begin(), order.end(), s.phase) == order.end()) {
                order.push_back(s.phase);
            }
        }
        return order;
    }

    const quorb::test::TempDir dir_;
    quorb::Settings settings_;
    std::ostringstream out_, err_;
    std::vector<Seen> reports_;
    std::string cancel_at_;
    std::atomic<bool> cancel_{false};
};

TEST_F(OperationProgress, EveryPhaseReachesItsTotal) {
    const quorb::Bytes data = quorb::test::mixed_bytes(3 << 20);
    quorb::write_file_atomic(path("f.bin"), data);
    quorb::cli_encrypt(path("f.bin"), "pw", "", ctx());
    EXPECT_EQ(reports_.front().total, data.size());
    // The seal writes the image as it encrypts; the image's phase ends with the image.
    EXPECT_EQ(phases(), (std::vector<std::string>{std::string(phase::encrypt),
                                                  std::string(phase::write_image)}));
    reports_.clear();
    quorb::cli_decrypt(path("f.png"), "pw", "", ctx());
    // The unseal decrypts as it reads, then writes the container again.
    EXPECT_EQ(phases(), (std::vector<std::string>{std::string(phase::read_image),
                                                  std::string(phase::decompress),
                                                  std::string(phase::write_image)}));
    std::map<std::string, Seen> last;
    for (const Seen& s : reports_) {
        auto it = last.find(s.phase);
        // A phase met again (the check reads the image twice) starts over from zero.
        if (it != last.end()) EXPECT_TRUE(s.done >= it->second.done || s.done == 0) << s.phase;
        EXPECT_LE(s.done, s.total) << s.phase;
        last[s.phase] = s;
    }
    for (const auto& [name, s] : last) EXPECT_EQ(s.done, s.total) << name;

    // A seal that deletes its file reads the container back first, as a phase of its own
    // that counts the file's bytes and cannot be stopped (the container is in place).
    settings_.delete_original = true;
    reports_.clear();
    quorb::write_file_atomic(path("g.bin"), data);
    std::vector<quorb::ProgressReport> verifying;
    quorb::OperationContext c = ctx();
    c.progress.report = [&](const ProgressReport& r) {
        if (r.phase == phase::verify) verifying.push_back(r);
    };
    quorb::cli_encrypt(path("g.bin"), "pw", "", c);
    ASSERT_FALSE(verifying.empty());
    EXPECT_EQ(verifying.back().done, data.size());
    EXPECT_EQ(verifying.back().total, data.size());
    for (const auto& r : verifying) EXPECT_FALSE(r.stoppable);
    EXPECT_FALSE(fs::exists(path("g.bin")));
}

// Cancels at the first report of every phase the run would meet, one run each.
TEST_F(OperationProgress, CancellingChangesNothing) {
    const quorb::Bytes data = quorb::test::mixed_bytes(3 << 20);
    quorb::write_file_atomic(path("f.bin"), data);
    quorb::cli_encrypt(path("f.bin"), "pw", "", ctx());  // an existing container to take over
    quorb::write_file_atomic(path("f.bin"), quorb::test::mixed_bytes(5000));

    const auto expect_cancelled = [&](std::string_view at, const auto& operation) {
        cancel_at_ = std::string(at);
        cancel_ = false;
        const Snapshot before = snapshot();
        EXPECT_THROW(operation(), quorb::Cancelled) << at;
        EXPECT_EQ(snapshot(), before) << at;
    };
    const auto seal = [&] { quorb::cli_encrypt(path("f.bin"), "pw", "", ctx()); };
    const auto unseal = [&] { return quorb::cli_decrypt(path("f.png"), "pw", "", ctx()); };

    // Sealing over the container reads it, while it encrypts, to take its history over.
    for (const auto at :
         {phase::encrypt, phase::read_image, phase::decompress, phase::write_image}) {
        expect_cancelled(at, seal);
    }
    fs::remove(path("f.bin"));
    // Unseal's point of no return is the restored file's rename; after it, the container
    // is rewritten whatever is asked.
    for (const auto at : {phase::read_image, phase::decompress}) {
        expect_cancelled(at, unseal);
    }
    cancel_at_ = std::string(phase::write_image);
    cancel_ = false;
    EXPECT_EQ(unseal(), 0);
    EXPECT_EQ(quorb::read_file(path("f.bin")), data);

    expect_cancelled(phase::read_image, [&] { quorb::cli_verify_chain(path("f.png"), ctx()); });
}

}  // namespace

// A seal or an unseal waiting for another holder of its container's lock can still be
// stopped, and stopping it there changes nothing.
TEST_F(OperationProgress, StopEndsTheWaitForALockedContainer) {
    quorb::write_file_atomic(path("f.bin"), quorb::test::mixed_bytes(1000));
    quorb::cli_encrypt(path("f.bin"), "pw", "", ctx());
    const Snapshot before = snapshot();

    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        const quorb::ContainerLock lock(path("f.png"));
        held = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cancel_ = true;
    });
    EXPECT_THROW(quorb::cli_encrypt(path("f.bin"), "pw", "", ctx()), quorb::Cancelled);
    stopper.join();
    cancel_ = false;
    std::thread second_stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cancel_ = true;
    });
    EXPECT_THROW(quorb::cli_decrypt(path("f.png"), "pw", "", ctx()), quorb::Cancelled);
    second_stopper.join();
    release = true;
    holder.join();
    EXPECT_EQ(snapshot(), before);
}
