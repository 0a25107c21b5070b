#pragma once
// The page's files, compiled into the program: each stored brotli-compressed and
// decompressed from memory when the web view asks for its path.
//
//   if (const PageFile* f = find_page_file("/index.html")) {
//     auto bytes = decompress(*f);           // the file as the page build wrote it
//     std::string_view type = mime_type(f->path);   // "text/html"
//   }

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "kestrin/result.hpp"

namespace kestrin_configurator::shell {

struct PageFile {
  std::string_view path;      // "/index.html", "/assets/index-4f2a.js", ...
  const unsigned char* data;  // brotli stream
  std::size_t size;
  std::size_t original_size;
};

/// Every embedded file, sorted by path (the generated table).
std::span<const PageFile> page_files();

/// The window's icons, PNG files by their size ("/48.png", "/64.png", "/128.png"; the
/// generated icon table, empty where the build could not render them).
std::span<const PageFile> icon_files();

/// The file of exactly `path`, or null.
const PageFile* find_page_file(std::string_view path);

/// The file's bytes; fails when the stored stream does not decode to its recorded size.
kestrin::Result<std::string, std::string> decompress(const PageFile& file);

/// The MIME type served for a path, by its extension (application/octet-stream when unknown).
std::string_view mime_type(std::string_view path);

}  // namespace kestrin_configurator::shell
