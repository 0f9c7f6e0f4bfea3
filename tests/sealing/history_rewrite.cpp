#include "history_rewrite.hpp"

#include <sstream>

#include "codec_support/whole_container.hpp"
#include "codec_support/whole_payload.hpp"
#include "sealing/history/payload.hpp"
#include "support/error.hpp"
#include "support/utf8.hpp"

namespace quorb::test {

void rewrite_history(const std::filesystem::path& container,
                     const std::function<void(Blockchain&)>& change) {
    std::ostringstream warnings;
    const LoadedContainer loaded = load_binary_from_png(container, warnings);
    const auto parts = split_payload(loaded.data);
    if (!parts) throw Error("no history in " + container.string());
    Blockchain chain = Blockchain::from_json(decode_utf8_strict(parts->chain_section));
    change(chain);
    const Bytes payload = assemble_payload(parts->crypto_section, chain.to_json());
    save_binary_as_png(payload, container, record_extension(loaded.record));
}

void drop_newest_record(Blockchain& chain) {
    if (!chain.chain.empty()) chain.chain.pop_back();
}

void edit_memo_and_rehash(Blockchain& chain, std::size_t index, const std::string& memo) {
    chain.chain.at(index).memo = memo;
    for (std::size_t i = index; i < chain.chain.size(); ++i) {
        Block& block = chain.chain[i];
        block.previous_hash = i == 0 ? "0" : chain.chain[i - 1].hash;
        block.hash = block.calculate_hash();
    }
}

}  // namespace quorb::test
