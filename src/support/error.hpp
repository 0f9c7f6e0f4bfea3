#pragma once
#include <stdexcept>
#include <string>

namespace quorb {

// The one error type of the system: what() is the text the user sees.
// A lower-level cause may be attached with std::throw_with_nested.
class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace quorb
