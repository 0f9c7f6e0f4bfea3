// The history reader on arbitrary text: from_json either fails with quorb::Error or
// gives a chain that can be validated and written again, and whose written form
// reads back to the same written form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sealing/history/history_chain.hpp"
#include "support/error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    quorb::Blockchain chain;
    try {
        chain = quorb::Blockchain::from_json(text);
    } catch (const quorb::Error&) {
        return 0;
    }
    try {
        (void)chain.is_chain_valid();
    } catch (const quorb::Error&) {
    }
    const std::string stored = chain.to_json();
    const std::string again = quorb::Blockchain::from_json(stored).to_json();
    if (again != stored) std::abort();  // the stored form must be stable
    return 0;
}
