/*
 * Keeps command rows in a name-ordered map and hands out pointers into it, which later additions
 * leave valid.
 */
#include "dispatcher/table.hpp"

#include <stdexcept>

namespace kestrin_configurator::dispatcher {

void CommandTable::add(Row row) {
  // Copied, because the emplace below moves the row, name included, and needs the key separately.
  std::string name = row.name;
  if (rows_.count(name) != 0) throw std::logic_error("command registered twice: " + name);
  rows_.emplace(std::move(name), std::move(row));
}

const Row* CommandTable::find(std::string_view name) const {
  auto it = rows_.find(name);
  return it == rows_.end() ? nullptr : &it->second;
}

std::vector<const Row*> CommandTable::rows() const {
  std::vector<const Row*> out;
  out.reserve(rows_.size());
  for (const auto& [name, row] : rows_) out.push_back(&row);
  return out;
}

}  // namespace kestrin_configurator::dispatcher
