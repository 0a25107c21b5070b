#pragma once
// The release records of the update server's list, the update request and the update
// commands get_latest_version, check_update and open_update_url.
//
// The list is a JSON array of releases, newest or not, as the server orders them:
//
//   [{"version": "1.0.4",
//     "infomation": {"notes": "...", "date": "2024-05-01",
//                    "platforms": {"linux-appimage": {"hash": "...", "url": "https://..."},
//                                  "windows-x86_64": null}}}]
//
// Every field is required except the three platform entries (absent or null: none);
// unknown keys are skipped and a repeated key is refused.

#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "error/error.hpp"
#include "kestrin/record/record.hpp"
#include "kestrin/result.hpp"
#include "utils/http_client.hpp"

namespace kestrin_configurator {

/// One download of a release.
struct VersionPlatform {
  std::string hash;
  std::string url;
};

/// The downloads of a release per platform.
struct VersionPlatforms {
  std::optional<VersionPlatform> macos;
  std::optional<VersionPlatform> linux;
  std::optional<VersionPlatform> windows;
};

struct VersionInfo {
  std::string notes;
  std::string date;
  VersionPlatforms platforms;
};

/// One release.
struct Version {
  std::string version;
  VersionInfo infomation;

  /// Fetches the release list from the update server, in the server's order. Any failure
  /// (connection, TLS, the time limit, a body that is not the list) is Network with the
  /// client's text; the HTTP status is not looked at.
  static kestrin::Result<std::vector<Version>, error::Error> get(const utils::HttpClient& client);
  /// The same from another address (tests).
  static kestrin::Result<std::vector<Version>, error::Error> get(const utils::HttpClient& client,
                                                                 const std::string& url);
};

/// The update request's address: the server, "/device/app/", and the single query `from`.
std::string update_url();

/// The command get_latest_version.
kestrin::Result<std::vector<Version>, error::Error> get_latest_version(const utils::HttpClient& client);

/// The command check_update: sorts the list newest first and answers whether its first
/// entry is newer than this application (logging it at warn level when it is).
bool check_update(std::vector<Version> version);

/// What open_update_url needs from the shell.
struct UpdateDialogServices {
  /// Shows a Yes/No information dialog titled `title` with `text` (no parent) on the main
  /// thread, and returns before the user answers; `on_answer(true)` is called for Yes.
  std::function<void(const std::string& title, const std::string& text, std::function<void(bool yes)> on_answer)>
      ask_yes_no;
  /// Opens a web address in the user's browser; failures are ignored.
  std::function<void(const std::string& url)> open_url;
};

/// The address opened when the user accepts an update: the maker's site, "/#device".
std::string update_page_url();

/// The command open_update_url: asks the user and opens the maker's page on Yes. `version`
/// is decoded by the caller but not used.
void open_update_url(const UpdateDialogServices& services, const Version& version, const std::string& str);

}  // namespace kestrin_configurator

template <>
struct kestrin::record::Describe<kestrin_configurator::VersionPlatform> {
  using T = kestrin_configurator::VersionPlatform;
  static constexpr std::string_view name = "VersionPlatform";
  static constexpr auto fields = std::make_tuple(field("hash", &T::hash), field("url", &T::url));
};

template <>
struct kestrin::record::Describe<kestrin_configurator::VersionPlatforms> {
  using T = kestrin_configurator::VersionPlatforms;
  static constexpr std::string_view name = "VersionPlatforms";
  static constexpr auto fields =
      std::make_tuple(field("macos-app", &T::macos).debug("macos"), field("linux-appimage", &T::linux).debug("linux"),
                      field("windows-x86_64", &T::windows).debug("windows"));
};

template <>
struct kestrin::record::Describe<kestrin_configurator::VersionInfo> {
  using T = kestrin_configurator::VersionInfo;
  static constexpr std::string_view name = "VersionInfo";
  static constexpr auto fields =
      std::make_tuple(field("notes", &T::notes), field("date", &T::date), field("platforms", &T::platforms));
};

template <>
struct kestrin::record::Describe<kestrin_configurator::Version> {
  using T = kestrin_configurator::Version;
  static constexpr std::string_view name = "Version";
  static constexpr auto fields = std::make_tuple(field("version", &T::version), field("infomation", &T::infomation));
};
