#pragma once
// The container's one face: everything a caller above it needs to write, read, verify,
// check and repair a container, and to take a new container's start from one read.
// The xz, parity and png rooms behind it are the container's own.
#include "container/container_format.hpp"
#include "container/container_health.hpp"
#include "container/container_layout.hpp"
#include "container/container_look.hpp"
#include "container/container_pixels.hpp"
#include "container/container_plan.hpp"
#include "container/container_reader.hpp"
#include "container/container_record.hpp"
#include "container/container_repair.hpp"
#include "container/container_shape.hpp"
#include "container/container_writer.hpp"
#include "container/format_version.hpp"
#include "container/payload_sink.hpp"
#include "container/payload_tail.hpp"
#include "container/pixel_source.hpp"
#include "container/record_member.hpp"
#include "container/reuse_point.hpp"
#include "container/stream_reuse.hpp"
#include "container/streamed_container.hpp"
#include "container/verify_png.hpp"
