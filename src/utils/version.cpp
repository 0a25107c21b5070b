/*
 * Downloads the release list as JSON, decides whether its newest entry is ahead of the running
 * build, and opens a web page once the user agrees. The steps share no state: the caller carries
 * the fetched list into the check and starts the dialog itself.
 */
#include "utils/version.hpp"

#include "kestrin/log.hpp"
#include "kestrin/record/debug_text.hpp"
#include "kestrin/record/json.hpp"
#include "utils/build_settings.hpp"
#include "utils/compare_version.hpp"
#include "utils/newest_first.hpp"

namespace kestrin_configurator {

std::string update_url() {
  return std::string(build_settings::kUpdateServer) + "/device/app/?from=" + build_settings::kUpdateFrom;
}

std::string update_page_url() { return std::string(build_settings::kMakerSite) + "/#device"; }

kestrin::Result<std::vector<Version>, error::Error> Version::get(const utils::HttpClient& client) {
  return get(client, update_url());
}

kestrin::Result<std::vector<Version>, error::Error> Version::get(const utils::HttpClient& client,
                                                                 const std::string& url) {
  auto body = client.get(url);
  if (!body) return kestrin::Err(error::Error::network(std::move(body).error()));
  auto list = kestrin::record::from_json_text<std::vector<Version>>(*body);
  // An undecodable body gets the same error kind as a failed request; the text prefix marks it.
  if (!list) return kestrin::Err(error::Error::network("error decoding response body: " + list.error()));
  return std::move(*list);
}

kestrin::Result<std::vector<Version>, error::Error> get_latest_version(const utils::HttpClient& client) {
  return Version::get(client);
}

bool check_update(std::vector<Version> version) {
  // Sorting reorders the by-value parameter, so the caller's list keeps its order.
  utils::sort_newest_first(version, [](const Version& v) -> const std::string& { return v.version; });
  if (version.empty()) return false;
  const Version& newest = version.front();
  // Only a strictly older build continues: 1.0.4 against 1.0.4 compares equal and returns false.
  if (utils::compare_version(build_settings::kAppVersion, newest.version) != std::strong_ordering::less) {
    return false;
  }
  kestrin::log::warn("kestrin_configurator", "最新版本信息：\n{}", kestrin::record::debug_text_pretty(newest));
  return true;
}

void open_update_url(const UpdateDialogServices& services, const Version&, const std::string& str) {
  // Copied because the answer arrives after this function returns, when `services` may no longer
  // exist.
  auto open_url = services.open_url;
  services.ask_yes_no("Kestrin Configurator", str, [open_url](bool yes) {
    if (yes) open_url(update_page_url());
  });
}

}  // namespace kestrin_configurator
