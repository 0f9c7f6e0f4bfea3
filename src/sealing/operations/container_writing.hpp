#pragma once
// The ways the operations write a container, and the one place each operation's way is
// chosen: choose_seal_writing() for the seal, rewrite_container() for the unseal.
//
// A seal takes the payload's start (salt, nonce, ciphertext) while the file is read,
// then its end (tag, marker, history), and leaves the container in place:
// - a single pass writes the image as the file is read, laid out for the lengths the
//   seal expects; when the guess turns out wrong, or the output's name now leads
//   elsewhere, the container is written again by the second pass of two;
// - two passes: the first takes the lengths and digests the container's record holds,
//   the second writes the container, reading the file again.
// An unseal writes the container it read again, with the new record; rewrite_container()
// tries its ways in this order until one has written it:
// - ahead: begun while the container is still read (RewriteAhead), finished where the
//   image begun fits;
// - reusing: the image's start taken from the container read, where both streams share
//   a point to go on from;
// - in full: the second pass of two, from the restored file encrypted again.
// None keeps a buffer that grows with the file.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "sealing/operations/decrypting_sink.hpp"
#include "sealing/operations/rewrite_ahead.hpp"
#include "sealing/operations/sealed_container_writer.hpp"
#include "support/bytes.hpp"
#include "support/file_io.hpp"
#include "support/progress.hpp"
#include "support/sha256.hpp"

namespace quorb {

// What finishing the container takes: the payload's end (`content.tag` and `chain_json`)
// and, for a second pass, the file to encrypt again and the target to replace.
struct SealEnd {
    SealedContent content;
    std::string_view extension;
    const std::string& chain_json;
    std::string_view changed_message;  // when the file no longer encrypts the same
    const Progress& progress;
    const ExpectedTarget* replaces;  // the target is replaced only while it is still this
};

class SealWriting {
  public:
    virtual ~SealWriting() = default;

    // The payload's start, as a pass takes it (`part`: the bytes digested alone).
    virtual void write(ByteView bytes) = 0;
    virtual std::span<std::uint8_t> buffer() = 0;
    virtual void commit(std::size_t size, bool part) = 0;
    // The digest of the part written so far: the ciphertext's, once it is all written.
    virtual Sha256 part_hash_so_far() = 0;

    // Writes the payload's end and renames the container into place at `output`.
    virtual void finish(const std::filesystem::path& output, const SealEnd& end) = 0;
};

// The facts the choice is made from, as they are when the file has just been opened.
struct SealWritingFacts {
    // Where the container goes; nullopt when its name cannot be made yet.
    const std::optional<std::filesystem::path>& output;
    std::optional<std::uint64_t> file_size;  // nullopt when it is not known
    const std::string& user;
    const std::string& memo;
    std::string_view extension;
    const ExpectedTarget& replaces;
    const Progress& progress;
};

// A single pass for a file big enough that writing it twice costs, with a known size, a
// known output and a record that can be made; two passes otherwise, and also when no
// temporary file can be made at the output (the second pass reports that where it
// always has).
std::unique_ptr<SealWriting> choose_seal_writing(const SealWritingFacts& facts);

// The unseal's container written again at `target`: the same crypto section (from `sink`,
// which read it) and the history with its new record, `chain_json`. Its image's start is
// taken from the container read where it can be; the rest, or all of it, is made by
// encrypting the restored file once more with the same key and nonce. So is the
// compressed stream's digest, when the reading left it out and the stream read offers
// no point to go on from. The container begun during the reading, `ahead`, is finished
// where it fits. The target is replaced only while it is still `replaces`.
void rewrite_container(const std::filesystem::path& target, DecryptingSink& sink,
                       const std::optional<ContainerRead>& read,
                       const std::filesystem::path& restored, const std::string& extension,
                       const std::string& chain_json, const Progress& progress, RewriteAhead* ahead,
                       const ExpectedTarget& replaces);

}  // namespace quorb
