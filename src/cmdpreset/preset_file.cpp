#include "cmdpreset/preset_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "files/atomic_file.hpp"

namespace kestrin_configurator::cmdpreset {

namespace fs = std::filesystem;
using dispatcher::Json;

namespace {

std::string errno_text(int code) { return std::generic_category().message(code); }

Json preset_filters() {
  return Json::array({Json{{"label", kPresetFilterLabel}, {"extensions", Json::array({kPresetFileExtension})}}});
}

/// The chosen path of a dialog answer; none for a cancelled dialog.
std::optional<fs::path> chosen_path(const Json& answer) {
  if (!answer.is_string()) return std::nullopt;
  const auto& text = answer.get_ref<const std::string&>();
  if (text.empty()) return std::nullopt;
  return fs::path(text);
}

std::optional<fs::path> ask(dispatcher::Desktop* desktop, const Json& request) {
  if (desktop == nullptr) return std::nullopt;  // no desktop to ask: as if cancelled
  return chosen_path(desktop->dialog(request));
}

}  // namespace

std::string suggested_file_name(std::string_view preset_name) {
  std::string out;
  out.reserve(preset_name.size());
  for (std::size_t i = 0; i < preset_name.size(); ++i) {
    const auto c = static_cast<unsigned char>(preset_name[i]);
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) {
      out += '_';
    } else if (c == 0xC2 && i + 1 < preset_name.size() && static_cast<unsigned char>(preset_name[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(preset_name[i + 1]) <= 0x9F) {
      out += '_';  // U+0080 to U+009F, the C1 controls, in UTF-8
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  // The open dialog lists only files with the preset extension: a file kept under the
  // suggested name must be found there again. A name that already ends in it keeps it once.
  const std::string suffix = "." + std::string(kPresetFileExtension);
  if (out.size() < suffix.size() || out.compare(out.size() - suffix.size(), suffix.size(), suffix) != 0) out += suffix;
  return out;
}

std::optional<fs::path> ExportFolder::get() const {
  std::lock_guard lock(mutex_);
  return folder_;
}

void ExportFolder::set(fs::path folder) {
  std::lock_guard lock(mutex_);
  folder_ = std::move(folder);
}

Json save_dialog_request(std::string_view preset_name, const std::optional<fs::path>& folder) {
  Json request{{"kind", "save_file"},
               {"file_name", suggested_file_name(preset_name)},
               {"filters", preset_filters()},
               {"confirm_overwrite", true}};
  if (folder && !folder->empty()) request["folder"] = folder->string();
  return request;
}

Json open_dialog_request() { return Json{{"kind", "open_file"}, {"filters", preset_filters()}}; }

kestrin::Result<device_preset::DevicePreset, error::Error> read_preset_file(const fs::path& path) {
  const auto io_failure = [](int code) { return kestrin::Err(error::Error::io(errno_text(code))); };
  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below anyway.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return io_failure(errno);
  files::Fd file(fd);
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return io_failure(errno);
  if (S_ISDIR(st.st_mode)) return io_failure(EISDIR);
  if (!S_ISREG(st.st_mode)) return kestrin::Err(error::Error::io(std::string(kNotRegularFile)));

  // Read one byte past the limit to tell a file of exactly the limit from a larger one,
  // whatever the size the file claimed when it was opened.
  std::string text;
  char buffer[16384];
  while (text.size() <= kMaxPresetFileSize) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return io_failure(errno);
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  if (text.size() > kMaxPresetFileSize) return io_failure(EFBIG);

  auto preset = device_preset::from_file_text(text);
  if (!preset) return kestrin::Err(error::Error::io(std::string(kNotPresetFile)));
  return std::move(*preset);
}

kestrin::Result<void, error::Error> save_preset_to_file(const device_preset::DevicePreset& preset,
                                                        dispatcher::Desktop* desktop, ExportFolder* last) {
  const std::optional<fs::path> path =
      ask(desktop, save_dialog_request(preset.name, last ? last->get() : std::nullopt));
  if (!path) return kestrin::Ok{};
  // Only a regular file is replaced: a FIFO or a device node at the path stays what it is.
  // (A link counts as what it points at; a path that does not exist yet is created.)
  struct stat st {};
  if (::stat(path->c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return kestrin::Err(error::Error::io(S_ISDIR(st.st_mode) ? errno_text(EISDIR) : std::string(kNotRegularFile)));
  std::string text;
  try {
    text = device_preset::to_file_text(preset);
  } catch (const nlohmann::ordered_json::exception& e) {
    // Only a text that is not UTF-8 fails here, and no parsed value holds one.
    return kestrin::Err(error::Error::io(e.what()));
  }
  auto written = files::write_file_atomically(*path, text);
  if (!written) return kestrin::Err(error::Error::io(std::move(written).error()));
  // The next export starts where this preset went; a failed or cancelled one changes nothing.
  if (last && path->has_parent_path()) last->set(path->parent_path());
  return kestrin::Ok{};
}

kestrin::Result<std::optional<device_preset::DevicePreset>, error::Error> load_preset_from_file(
    dispatcher::Desktop* desktop) {
  const std::optional<fs::path> path = ask(desktop, open_dialog_request());
  if (!path) return std::optional<device_preset::DevicePreset>();
  auto preset = read_preset_file(*path);
  if (!preset) return kestrin::Err(std::move(preset).error());
  return std::optional<device_preset::DevicePreset>(std::move(*preset));
}

}  // namespace kestrin_configurator::cmdpreset
