#pragma once
// The page's key-value files: ".settings.dat" (language, bottom dead-zone switch) and
// ".device.presets.dat" (the keyboard presets), in the per-user data directory of
// "kestrin.configurator.v2".
//
// Each file is one compact JSON object of key to value, keys in the order they were first
// set: {"language":"en","bottom_dz_available":false}. A file is read the first time its
// store is used; a missing or unreadable file, or one that does not hold a JSON object,
// reads as empty. set() changes only the copy in memory; save() writes the whole object
// to a temporary file in the same folder, flushes it to disk and renames it over the old
// file, so a failed save leaves the previous file whole; a file that already holds exactly
// that text is left untouched. No other file name is taken.
//
// Used on the main thread only.

#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "dispatcher/outcome.hpp"
#include "kestrin/result.hpp"

namespace kestrin_configurator::bridge {

inline constexpr std::string_view kAppIdentifier = "kestrin.configurator.v2";
inline constexpr std::array<std::string_view, 2> kStoreNames{".settings.dat", ".device.presets.dat"};

class Store {
public:
  using Json = dispatcher::Json;

  /// The XDG data home's "kestrin.configurator.v2" (~/.local/share/kestrin.configurator.v2).
  static std::filesystem::path default_directory();
  /// True for the two store names, compared byte for byte.
  static bool allowed(std::string_view name);

  /// The files live in `directory`, created when a file is first saved.
  explicit Store(std::filesystem::path directory);

  const std::filesystem::path& directory() const noexcept { return directory_; }

  /// The value of `key`, or null when it is absent. The error is the refusal text
  /// ("unknown store NAME") for a name that is not allowed.
  kestrin::Result<Json, std::string> get(std::string_view name, const std::string& key);
  kestrin::Result<void, std::string> set(std::string_view name, const std::string& key, Json value);
  /// Writes the file atomically; the error is the refusal text or the system's text.
  kestrin::Result<void, std::string> save(std::string_view name);

private:
  kestrin::Result<Json*, std::string> open(std::string_view name);

  std::filesystem::path directory_;
  std::map<std::string, Json, std::less<>> loaded_;  // name -> its object
};

}  // namespace kestrin_configurator::bridge
