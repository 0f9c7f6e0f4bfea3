#pragma once
// The four operations both front ends call. Failures are thrown as quorb::Error.
#include <filesystem>
#include <string>

#include "sealing/operations/operation_context.hpp"

namespace quorb {

// Seal: file_path is a UTF-8 path text as the user gave it.
void cli_encrypt(const std::string& file_path, const std::string& password, const std::string& memo,
                 const OperationContext& ctx);

// Deletes the file at file_path (following links); nothing when nothing is there.
void delete_pre_file(const std::string& file_path);

// The file delete_pre_file deletes: file_path made absolute, links followed.
std::filesystem::path deletion_target(const std::string& file_path);

// What cli_decrypt returns when the user declined to overwrite the output file.
inline constexpr int UNSEAL_DECLINED = 2;

// Unseal: returns UNSEAL_DECLINED when the user declined to overwrite, 0 otherwise.
int cli_decrypt(const std::string& file_path, const std::string& password, const std::string& memo,
                const OperationContext& ctx);

// Chain check: prints one verdict line on ctx.sink.out; returns whether the history is valid.
bool cli_verify_chain(const std::string& file_path, const OperationContext& ctx);

// History listing: 0 when listed, 1 otherwise; never throws.
int tallyglass(const std::string& file_path, const OperationContext& ctx);

}  // namespace quorb
