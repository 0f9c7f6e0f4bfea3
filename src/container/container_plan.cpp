/*
 * Derives the image layout and the record from what a pass learnt about the payload, so that both
 * rest on the same compressed length.
 */
#include "container/container_plan.hpp"

#include "container/container_format.hpp"
#include "container/format_version.hpp"

namespace quorb {

ContainerLayout container_layout(const ContainerPlan& plan) {
    return container_layout_for(plan.compressed_length);
}

Json container_record(const ContainerPlan& plan, std::string_view text_metadata) {
    // Worked out again from the plan rather than passed in, so the recorded lengths and size match
    // the image container_layout() gives for this plan.
    const ContainerLayout layout = container_layout(plan);
    Json record = Json::object();
    record["compressed_length"] = layout.compressed_length;
    record["protected_length"] = layout.protected_length;
    record["text_metadata"] = std::string(text_metadata);
    record["encoder"] = std::string(kWrittenFormatVersion.tag);
    record["width"] = layout.size.width;
    record["height"] = layout.size.height;
    record["ecc_bytes"] = ECC_BYTES;
    record["original_sha256"] = plan.original_sha256;
    record["compressed_sha256"] = plan.compressed_sha256;
    return record;
}

}  // namespace quorb
