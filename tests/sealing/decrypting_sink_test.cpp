// The unseal's sink against payloads cut into buffers of every awkward size: where the
// crypto section ends, what the history is, the digest of the whole payload, and the
// restored file, which exists only once the tag has verified.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "codec_support/whole_cipher.hpp"
#include "codec_support/whole_payload.hpp"
#include "common/error_kind_of.hpp"
#include "common/text_bytes.hpp"
#include "fixtures/png_fixtures.hpp"
#include "sealing/crypto/cipher.hpp"
#include "sealing/crypto/key_ahead.hpp"
#include "sealing/history/payload.hpp"
#include "sealing/operations/decrypting_sink.hpp"
#include "support/error.hpp"
#include "support/file_io.hpp"
#include "support/sha256.hpp"

namespace {

using quorb::Bytes;
using quorb::ByteView;

constexpr const char* kPassword = "pw";

// salt | nonce | ciphertext of `plain` | tag
Bytes crypto_section(const Bytes& plain) {
    // Fills all 28 bytes with 11, then those after the salt with 22, which leaves 16 bytes of salt
    // and 12 of nonce. Fixed values make the section repeatable, and the test of keys derived
    // ahead relies on this salt.
    Bytes section(quorb::SALT_SIZE + quorb::NONCE_SIZE, 0x11);
    std::fill(section.begin() + quorb::SALT_SIZE, section.end(), 0x22);
    quorb::SecretKey key;
    quorb::derive_key(kPassword, ByteView(section).first(quorb::SALT_SIZE), key);
    Bytes data = plain;
    std::array<std::uint8_t, quorb::TAG_SIZE> tag;
    // The section still ends with the nonce at this point, so the open-ended subspan is exactly
    // the nonce. Appending the ciphertext first would make it too long.
    quorb::encrypt_in_place(key, ByteView(section).subspan(quorb::SALT_SIZE), data, tag);
    section.insert(section.end(), data.begin(), data.end());
    section.insert(section.end(), tag.begin(), tag.end());
    return section;
}

// Cuts the payload into writes of `buffer` bytes, the last one shorter if need be. An empty
// payload causes no write, and `buffer` must not be 0, or the loop would not advance.
void feed(quorb::DecryptingSink& sink, const Bytes& payload, std::size_t buffer) {
    for (std::size_t pos = 0; pos < payload.size(); pos += buffer) {
        sink.write(ByteView(payload).subspan(pos, std::min(buffer, payload.size() - pos)));
    }
}

TEST(DecryptingSink, SplitsDecryptsAndDigestsWhateverTheBuffers) {
    const quorb::test::TempDir dir;
    const std::string history = R"([{"index": 0}])";
    for (const std::size_t size : {0, 1, 21, 22, 23, 100, 70000}) {
        const Bytes plain = quorb::test::random_bytes(size, static_cast<unsigned>(size));
        const Bytes payload = quorb::assemble_payload(crypto_section(plain), history);
        for (const std::size_t buffer : {1, 7, 37, 38, 4096, 1 << 20}) {
            SCOPED_TRACE(std::to_string(size) + " bytes in buffers of " + std::to_string(buffer));
            if (buffer < 37 && size > 100) continue;
            quorb::DecryptingSink sink(kPassword, dir / "out.bin");
            feed(sink, quorb::to_bytes("garbage"), 3);  // a reading that starts over
            sink.restart();
            feed(sink, payload, buffer);
            ASSERT_NO_THROW((void)sink.chain_section());  // the marker was found
            EXPECT_EQ(quorb::as_text(sink.chain_section()), history);
            EXPECT_EQ(sink.payload_sha256(), quorb::sha256_hex(payload));
            sink.verify("failed");
            EXPECT_EQ(sink.ciphertext_sha256(),
                      quorb::sha256_hex(ByteView(payload).subspan(28, size)));
            EXPECT_FALSE(std::filesystem::exists(dir / "restored.bin"));
            sink.commit_restored_file(dir / "restored.bin");
            EXPECT_EQ(quorb::read_file(dir / "restored.bin"), plain);
            std::filesystem::remove(dir / "restored.bin");
        }
    }
}

// A key derived ahead is the one the salt gives, and is handed over for that salt alone;
// the sink decrypts whether the salt it reads is the one given ahead or not.
TEST(DecryptingSink, TakesAKeyDerivedAheadOnlyForTheSaltItReads) {
    const Bytes salt(quorb::SALT_SIZE, 0x11);
    quorb::SecretKey expected;
    quorb::derive_key(kPassword, salt, expected);
    quorb::KeyAhead ahead(kPassword, salt);
    // A key for another salt is not handed over; the caller gets null and has to derive its own.
    EXPECT_EQ(ahead.take(Bytes(quorb::SALT_SIZE, 0x12)), nullptr);
    // A second object, because the first has already been asked. take() passes ownership of the
    // key to the caller.
    quorb::KeyAhead again(kPassword, salt);
    const std::unique_ptr<quorb::SecretKey> key = again.take(salt);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->bytes, expected.bytes);

    const quorb::test::TempDir dir;
    const Bytes plain = quorb::test::random_bytes(5000, 3);
    const Bytes payload = quorb::assemble_payload(crypto_section(plain), "[]");
    // crypto_section uses a salt of 11 bytes, so the first round can use the key derived ahead and
    // the second cannot. Both must restore the same file.
    for (const std::uint8_t fill : {0x11, 0x12}) {
        quorb::DecryptingSink sink(kPassword, dir / "out.bin");
        // Comes before the first write, as the salt is at the very start of the payload.
        sink.derive_key_ahead(Bytes(quorb::SALT_SIZE, fill));
        feed(sink, payload, 4096);
        sink.verify("failed");
        sink.commit_restored_file(dir / "restored.bin");
        EXPECT_EQ(quorb::read_file(dir / "restored.bin"), plain);
    }
}

TEST(DecryptingSink, RefusesShortSectionsWrongPasswordsAndPayloadsWithoutHistory) {
    const quorb::test::TempDir dir;
    const Bytes good = crypto_section(quorb::test::random_bytes(5000, 1));
    const auto failure_of = [&](const Bytes& payload, const char* password) {
        quorb::DecryptingSink sink(password, dir / "out.bin");
        feed(sink, payload, 1000);
        EXPECT_NO_THROW((void)sink.chain_section());  // the marker was found
        try {
            sink.verify("failed");
        } catch (const quorb::Error& e) {
            return std::string(e.what());
        }
        return std::string("verified");
    };
    EXPECT_EQ(failure_of(quorb::assemble_payload(ByteView(good).first(43), "[]"), kPassword),
              "failed");
    EXPECT_EQ(failure_of(quorb::assemble_payload(good, "[]"), "wrong"), "failed");
    Bytes damaged = good;
    damaged[100] ^= 1;
    EXPECT_EQ(failure_of(quorb::assemble_payload(damaged, "[]"), kPassword), "failed");
    EXPECT_EQ(failure_of(quorb::assemble_payload(good, "[]"), kPassword), "verified");
    // Nothing was written beside the files of the test.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    quorb::DecryptingSink sink(kPassword, dir / "out.bin");
    feed(sink, good, 999);
    EXPECT_EQ(sink.payload_sha256(), quorb::sha256_hex(good));
    try {
        (void)sink.chain_section();
        ADD_FAILURE() << "a payload without a marker gave a history";
    } catch (const quorb::Error& e) {
        EXPECT_EQ(e.kind(), quorb::ErrorKind::no_history);
    }
}

// A sink that failed stays failed: the next calls report the first failure, and no
// restored file takes its name after a failed write or a tag that did not verify.
TEST(DecryptingSink, EveryCallAfterAFailureReportsTheFirst) {
    const quorb::test::TempDir dir;
    const Bytes payload =
        quorb::assemble_payload(crypto_section(quorb::test::random_bytes(5000, 2)), "[]");
    const auto message_of = [](const auto& call) {
        try {
            call();
        } catch (const quorb::Error& e) {
            return std::string(e.what());
        }
        return std::string("no failure");
    };

    // The folder "missing" does not exist, so the output file cannot be created. The constructor
    // does not report this; the error comes out while the payload is fed.
    quorb::DecryptingSink unwritable(kPassword, dir / "missing" / "out.bin");
    const std::string write_failure = message_of([&] { feed(unwritable, payload, 1000); });
    // restart() begins a new reading for a working sink, but it does not clear a failure.
    EXPECT_EQ(quorb::test::error_kind_of([&] { unwritable.restart(); }),
              quorb::ErrorKind::local_output)
        << write_failure;
    EXPECT_EQ(message_of([&] { feed(unwritable, payload, 1000); }), write_failure);
    EXPECT_EQ(message_of([&] { unwritable.restart(); }), write_failure);
    // The message passed in is not used, because the earlier write failure takes precedence.
    EXPECT_EQ(message_of([&] { unwritable.verify("failed"); }), write_failure);
    EXPECT_EQ(message_of([&] { unwritable.commit_restored_file(dir / "restored.bin"); }),
              write_failure);

    // Feeding raises no error under a wrong password: GCM shows the mismatch only when the tag is
    // checked at the end.
    quorb::DecryptingSink wrong("wrong", dir / "out.bin");
    feed(wrong, payload, 1000);
    EXPECT_EQ(message_of([&] { wrong.verify("failed"); }), "failed");
    // Committing after the failed check repeats its message and leaves no file under the restored
    // name.
    EXPECT_EQ(message_of([&] { wrong.commit_restored_file(dir / "restored.bin"); }), "failed");
    EXPECT_FALSE(std::filesystem::exists(dir / "restored.bin"));
}

}  // namespace
