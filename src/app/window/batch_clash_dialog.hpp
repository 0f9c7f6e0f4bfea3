#pragma once
// The question asked, before a batch starts, for a file whose output is already there:
// replace it or skip it, for this file or for every clash still to come.
#include <QString>
#include <cstddef>

class QWidget;

namespace quorb {

struct ClashAnswer {
    bool replace = false;
    bool to_all = false;  // the same answer for the clashes that follow
    bool cancel = false;  // the batch is not started
};

// `remaining` counts this clash and those after it.
ClashAnswer ask_about_clash(const QString& text, std::size_t remaining, QWidget* parent);

}  // namespace quorb
