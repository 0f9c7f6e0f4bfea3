/*
 * Draws one progress line over itself and removes it when other text is due. Reports feed a tally,
 * and at most one in each interval is drawn; the width on screen is remembered so that later
 * drawing or erasing covers it all. The clearing stream erases the line before passing text to its
 * target. One mutex guards the tally and the drawing state.
 */
#include "app/terminal_progress.hpp"

#include <string>

namespace quorb {
namespace {

// The first line waits this long, so that short operations show none.
constexpr auto kFirstDrawAfter = std::chrono::milliseconds(250);
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

}  // namespace

// With a line of 50 characters over a shown width of 60, ten blanks follow the line.
std::string progress_redraw(std::string_view line, std::size_t shown_width) {
    std::string text = "\r";
    text += line;
    // Blanks cover what is left of a longer line; plain characters work on every console.
    if (shown_width > line.size()) text.append(shown_width - line.size(), ' ');
    return text;
}

std::string progress_erasure(std::size_t shown_width) {
    return "\r" + std::string(shown_width, ' ') + "\r";
}

// `next_draw_` can use `started_` because the class declares that member earlier, and members are
// initialized in declaration order.
TerminalProgress::TerminalProgress(std::ostream& terminal, std::ostream& flush_before_drawing,
                                   int expected_phases)
    : terminal_(terminal),
      flush_before_drawing_(flush_before_drawing),
      tally_(expected_phases),
      next_draw_(started_ + kFirstDrawAfter) {}

TerminalProgress::~TerminalProgress() {
    erase();
}

void TerminalProgress::report(std::string_view phase, std::uint64_t done, std::uint64_t total) {
    std::lock_guard guard(mutex_);
    // Recorded before the time check, so reports that aren't drawn still count.
    tally_.record(phase, done, total);
    const auto now = Clock::now();
    if (now < next_draw_) return;
    next_draw_ = now + kRedrawEvery;
    const std::chrono::duration<double> elapsed = now - started_;
    const std::string line =
        terminal_progress_line(progress_figures(tally_.fraction(), tally_.size(), elapsed.count()));
    flush_before_drawing_.flush();
    terminal_ << progress_redraw(line, shown_width_) << std::flush;
    // The width never shrinks here, since a shorter line was padded out to the old width.
    shown_width_ = std::max(shown_width_, line.size());
}

void TerminalProgress::erase() {
    std::lock_guard guard(mutex_);
    erase_locked();
}

// The caller must hold `mutex_`.
void TerminalProgress::erase_locked() {
    if (shown_width_ == 0) return;
    terminal_ << progress_erasure(shown_width_) << std::flush;
    shown_width_ = 0;
}

// The base is constructed before `buffer_` exists, so it starts with no buffer. Attaching one
// afterwards also clears the error state that a null buffer sets.
ProgressClearingStream::ProgressClearingStream(std::ostream& target, TerminalProgress& progress)
    : std::ostream(nullptr), buffer_(target, progress) {
    rdbuf(&buffer_);
}

ProgressClearingStream::Buffer::int_type ProgressClearingStream::Buffer::overflow(int_type c) {
    // An eof argument carries no character to write; not_eof reports success.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    progress_.erase();
    target_.put(traits_type::to_char_type(c));
    return target_ ? c : traits_type::eof();
}

std::streamsize ProgressClearingStream::Buffer::xsputn(const char* text, std::streamsize count) {
    progress_.erase();
    target_.write(text, count);
    return target_ ? count : 0;
}

// Flushing writes no text, so the progress line stays.
int ProgressClearingStream::Buffer::sync() {
    target_.flush();
    return target_ ? 0 : -1;
}

}  // namespace quorb
