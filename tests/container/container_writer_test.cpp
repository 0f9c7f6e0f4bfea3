// The image writer is a stage with two side threads: once a call failed, its state is
// half changed, so the next calls report that failure and write nothing more.
#include "container/container_writer.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "common/failure_of.hpp"
#include "png_fixtures.hpp"
#include "support/platform/files.hpp"

namespace {

using quorb::Bytes;
using quorb::ByteView;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

quorb::ContainerPlan plan_for(const Bytes& payload) {
    quorb::ContainerDigests digests;
    digests.write(payload);
    return digests.finish();
}

using quorb::test::failure_of;

TEST(ContainerImageWriter, EveryCallAfterAFailureReportsTheFirst) {
    const quorb::test::TempDir dir;
    const Bytes planned = quorb::test::random_bytes(3 << 20, 1);
    const quorb::ContainerPlan plan = plan_for(planned);
    struct Case {
        const char* name;
        std::filesystem::path file;
        Bytes payload;  // what is written in place of the planned payload
    };
    const Case cases[] = {
        {"payload other than the planned one", dir / "other.png",
         quorb::test::random_bytes(5 << 20, 2)},
        {"file that takes no bytes", "/dev/full", planned},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!std::filesystem::exists(c.file.parent_path())) continue;
        const std::unique_ptr<std::FILE, FileCloser> file(quorb::open_file(c.file, "wb"));
        ASSERT_TRUE(file);
        quorb::ContainerImageWriter image(file.get(), c.file, plan, "bin", {});
        const std::string first = failure_of([&] {
            for (std::size_t pos = 0; pos < c.payload.size(); pos += 1 << 20) {
                image.write(ByteView(c.payload).subspan(pos, 1 << 20));
            }
            image.finish();
        });
        ASSERT_NE(first, "no failure");
        EXPECT_EQ(failure_of([&] { image.write(ByteView(planned).first(1 << 20)); }), first);
        EXPECT_EQ(failure_of([&] { image.finish(); }), first);
    }
}

}  // namespace
