// The shapes of the catalogue lists that Global shares: slot 0 holds the integer 1 (a placeholder), and slot
// n holds the row of game (or promoted app) n, a list of texts.
#pragma once

#include <string>
#include <variant>
#include <vector>

using CatalogueRow = std::vector<std::string>;
using CatalogueSlot = std::variant<int, CatalogueRow>;
using CatalogueList = std::vector<CatalogueSlot>;

// Row n of a catalogue list, or nullptr when the list holds no row there.
inline const CatalogueRow* row_of(const CatalogueList& list, int n) {
    if (n < 0 || static_cast<std::size_t>(n) >= list.size()) return nullptr;
    return std::get_if<CatalogueRow>(&list[static_cast<std::size_t>(n)]);
}

// Element k of a row as text; empty text when the row is shorter.
inline std::string element_of(const CatalogueRow& row, std::size_t k) { return k < row.size() ? row[k] : std::string(); }
