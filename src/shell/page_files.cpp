/*
 * Looks up files embedded in the program by path, unpacks them and names their MIME type. The
 * functions share no mutable state: lookup returns a pointer into the generated table, and
 * decompression makes a fresh string from such an entry at each call.
 */
#include "shell/page_files.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace kestrin_configurator::shell {

const PageFile* find_page_file(std::string_view path) {
  const auto files = page_files();
  // The binary search relies on the table being sorted by the same byte order as this comparison.
  // It finds the first path not less than the one asked for, so equality still has to be checked.
  auto it = std::lower_bound(files.begin(), files.end(), path,
                             [](const PageFile& f, std::string_view p) { return f.path < p; });
  if (it == files.end() || it->path != path) return nullptr;
  return &*it;
}

kestrin::Result<std::string, std::string> decompress(const PageFile& file) {
  std::string out(file.original_size, '\0');
  // Goes in as the buffer's capacity and comes back as the number of bytes written; a stream that
  // decodes to less than recorded is caught by comparing it.
  std::size_t size = out.size();
  const BrotliDecoderResult r =
      BrotliDecoderDecompress(file.size, file.data, &size, reinterpret_cast<std::uint8_t*>(out.data()));
  if (r != BROTLI_DECODER_RESULT_SUCCESS || size != file.original_size) {
    return kestrin::Err("the embedded page file " + std::string(file.path) + " is damaged");
  }
  return out;
}

std::string_view mime_type(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".ico", "image/x-icon"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".wasm", "application/wasm"},
  }};
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a directory: in "/v1.2/readme" the dot is at 3 and the
  // slash at 5, so there is no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  // Only the last extension counts, in lower case: "/app.js.MAP" is looked up as ".map".
  std::string ext(path.substr(dot));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const auto& [e, type] : kTypes) {
    if (e == ext) return type;
  }
  return "application/octet-stream";
}

}  // namespace kestrin_configurator::shell
