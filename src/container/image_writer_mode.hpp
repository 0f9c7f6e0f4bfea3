#pragma once
// The three ways ContainerImageWriter writes an image, each over the same stages
// (ImagePipeline): the second of two passes, from a plan (two_pass_image.cpp); the only
// pass, for lengths guessed (single_pass_image.cpp); and an image begun ahead from
// another container while that one is still read (image_ahead.cpp). A call a mode does
// not serve is an internal error.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>

#include "container/container_plan.hpp"
#include "container/image_pipeline.hpp"
#include "support/bytes.hpp"
#include "support/progress.hpp"
#include "support/sha256.hpp"

namespace quorb {

class ImageWriterMode {
  public:
    virtual ~ImageWriterMode() = default;

    void write(ByteView payload, bool part) { pipeline().write(payload, part); }
    std::span<std::uint8_t> buffer() { return pipeline().buffer(); }
    void commit(std::size_t size, bool part) { pipeline().commit(size, part); }

    virtual void finish();
    virtual Sha256 part_hash_so_far();
    virtual SinglePassResult finish_single_pass();
    virtual void shared_up_to(std::uint64_t stream_bytes);
    virtual void go_on_from(const ReusePoint& from, const PieceKinds& kinds);
    virtual bool finish_going_on(const ContainerPlan& plan);

  protected:
    virtual ImagePipeline& pipeline() = 0;
};

std::unique_ptr<ImageWriterMode> two_pass_image(std::FILE* file, const std::filesystem::path& path,
                                                const ContainerPlan& plan,
                                                std::string_view text_metadata,
                                                const Progress& progress,
                                                const ReusedImageStart* start);
std::unique_ptr<ImageWriterMode> single_pass_image(std::FILE* file,
                                                   const std::filesystem::path& path,
                                                   const SinglePass& pass,
                                                   std::string_view text_metadata,
                                                   const Progress& progress);
std::unique_ptr<ImageWriterMode> image_ahead(std::FILE* file, const std::filesystem::path& path,
                                             const ImageStartAhead& ahead,
                                             std::string_view text_metadata,
                                             const Progress& progress);

}  // namespace quorb
