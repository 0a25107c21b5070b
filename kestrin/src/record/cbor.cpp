// CBOR items through libcbor: its encoders for writing, its streaming decoder for reading.

#include "kestrin/record/cbor.hpp"

#include <cbor.h>

#include "kestrin/record/document.hpp"
#include "kestrin/utf8.hpp"

namespace kestrin::record {

// ---- writing ----------------------------------------------------------------------------

namespace {
// Runs one libcbor encoder on a stack buffer and appends the n bytes it reports. Sixteen bytes are
// enough: the longest CBOR head is nine, one initial byte and an eight-byte argument.
template <typename F>
void put(std::vector<std::uint8_t>& out, F&& encode) {
  unsigned char buf[16];
  const std::size_t n = encode(buf, sizeof buf);
  out.insert(out.end(), buf, buf + n);
}
}  // namespace

// libcbor picks the shortest head that fits: 23 takes one byte, 24 two and 256 three.
void CborWriter::uint(std::uint64_t v) {
  put(out_, [&](unsigned char* b, std::size_t s) { return cbor_encode_uint(v, b, s); });
}
// Takes CBOR's own argument, not the absolute value: the number written is -1 - v, so 0 stands for
// -1 and 499 for -500.
void CborWriter::negint(std::uint64_t v) {
  put(out_, [&](unsigned char* b, std::size_t s) { return cbor_encode_negint(v, b, s); });
}
// For a negative v the sum v + 1 is taken before the sign is turned, which keeps the smallest
// int64 in range: -9223372036854775808 becomes 9223372036854775807, and -1 becomes 0.
void CborWriter::integer(std::int64_t v) {
  if (v >= 0)
    uint(static_cast<std::uint64_t>(v));
  else
    negint(static_cast<std::uint64_t>(-(v + 1)));
}
void CborWriter::boolean(bool v) {
  put(out_, [&](unsigned char* b, std::size_t s) { return cbor_encode_bool(v, b, s); });
}
void CborWriter::null() {
  put(out_, [&](unsigned char* b, std::size_t s) { return cbor_encode_null(b, s); });
}
// Writes the eight-byte form whatever the value, nine bytes in all; nothing is shortened to a half
// or single float.
void CborWriter::floating(double v) {
  put(out_, [&](unsigned char* b, std::size_t s) { return cbor_encode_double(v, b, s); });
}
// Here n counts pairs, so the caller owes 2 * n items after this head. The writer does not check
// that they follow.
void CborWriter::map_start(std::size_t n) {
  put(out_, [&](unsigned char* b, std::size_t s) { return cbor_encode_map_start(n, b, s); });
}
void CborWriter::array_start(std::size_t n) {
  put(out_, [&](unsigned char* b, std::size_t s) { return cbor_encode_array_start(n, b, s); });
}
// The length in the head is in bytes, not characters. The text is copied as it stands, without a
// UTF-8 check.
void CborWriter::text(std::string_view t) {
  put(out_, [&](unsigned char* b, std::size_t s) { return cbor_encode_string_start(t.size(), b, s); });
  out_.insert(out_.end(), t.begin(), t.end());
}
void CborWriter::bytes(std::span<const std::uint8_t> d) {
  put(out_, [&](unsigned char* b, std::size_t s) { return cbor_encode_bytestring_start(d.size(), b, s); });
  out_.insert(out_.end(), d.begin(), d.end());
}

// ---- reading ----------------------------------------------------------------------------

namespace {

using Type = CborItem::Type;

// What one call of cbor_stream_decode found. A tag is kept beside the item because it only
// announces the item that follows; decode_head folds tag_value into item.value.
struct Decoded {
  CborItem item;
  bool tag = false;
  std::uint64_t tag_value = 0;
};

// The void pointer is the &d that decode_head hands to the decoder, so the callbacks may only be
// used with a Decoded as their context.
Decoded& ctx(void* p) { return *static_cast<Decoded*>(p); }
void on_uint(void* p, std::uint64_t v) {
  ctx(p).item.type = Type::uint;
  ctx(p).item.value = v;
}
void on_negint(void* p, std::uint64_t v) {
  ctx(p).item.type = Type::negint;
  ctx(p).item.value = v;
}
// The span points into the reader's input and nothing is copied, so the item must not be used
// after that buffer is gone.
void on_bytes(void* p, cbor_data d, std::size_t n) {
  ctx(p).item.type = Type::bytes;
  ctx(p).item.data = std::span<const std::uint8_t>(d, n);
}
void on_text(void* p, cbor_data d, std::size_t n) {
  ctx(p).item.type = Type::text;
  ctx(p).item.data = std::span<const std::uint8_t>(d, n);
}
void on_float(void* p, double v) {
  ctx(p).item.type = Type::floating;
  ctx(p).item.number = v;
}

// The table is built once, on first use, and shared by later calls. Starting from libcbor's empty
// set leaves a do-nothing function, not a null pointer, in a slot that is not assigned below.
const cbor_callbacks& callbacks() {
  static const cbor_callbacks cb = [] {
    cbor_callbacks c = cbor_empty_callbacks;
    c.uint8 = [](void* p, std::uint8_t v) { on_uint(p, v); };
    c.uint16 = [](void* p, std::uint16_t v) { on_uint(p, v); };
    c.uint32 = [](void* p, std::uint32_t v) { on_uint(p, v); };
    c.uint64 = [](void* p, std::uint64_t v) { on_uint(p, v); };
    c.negint8 = [](void* p, std::uint8_t v) { on_negint(p, v); };
    c.negint16 = [](void* p, std::uint16_t v) { on_negint(p, v); };
    c.negint32 = [](void* p, std::uint32_t v) { on_negint(p, v); };
    c.negint64 = [](void* p, std::uint64_t v) { on_negint(p, v); };
    c.byte_string = on_bytes;
    c.byte_string_start = [](void* p) { ctx(p).item.type = Type::bytes_indef; };
    c.string = on_text;
    c.string_start = [](void* p) { ctx(p).item.type = Type::text_indef; };
    c.array_start = [](void* p, std::size_t n) {
      ctx(p).item.type = Type::array;
      ctx(p).item.value = n;
    };
    c.indef_array_start = [](void* p) { ctx(p).item.type = Type::array_indef; };
    // The count is in pairs, as CBOR writes it; skip doubles it to get items.
    c.map_start = [](void* p, std::size_t n) {
      ctx(p).item.type = Type::map;
      ctx(p).item.value = n;
    };
    c.indef_map_start = [](void* p) { ctx(p).item.type = Type::map_indef; };
    c.tag = [](void* p, std::uint64_t v) {
      ctx(p).tag = true;
      ctx(p).tag_value = v;
    };
    c.float2 = [](void* p, float v) { on_float(p, v); };
    c.float4 = [](void* p, float v) { on_float(p, v); };
    c.float8 = [](void* p, double v) { on_float(p, v); };
    c.undefined = [](void* p) { ctx(p).item.type = Type::undefined; };
    c.null = [](void* p) { ctx(p).item.type = Type::null; };
    c.boolean = [](void* p, bool v) {
      ctx(p).item.type = Type::boolean;
      ctx(p).item.flag = v;
    };
    // A break is handed on as an item of its own. Whether one is allowed at that place is for the
    // code that walks the container to decide.
    c.indef_break = [](void* p) { ctx(p).item.type = Type::brk; };
    return c;
  }();
  return cb;
}

bool valid_utf8(std::span<const std::uint8_t> s) { return ::kestrin::utf8::valid(s); }

}  // namespace

namespace detail {
std::string cbor_negative_text(std::uint64_t magnitude) {
  // The value is -1 - magnitude.
  if (magnitude == std::numeric_limits<std::uint64_t>::max()) return "-18446744073709551616";
  // The largest magnitude has to be dealt with first, as adding one would wrap it to 0. Any other
  // fits: 499 gives "-500".
  return fmt::format("-{}", magnitude + 1);
}
}  // namespace detail

// Supplies the "what was there" half of the message in cbor_invalid_type, in the same words as
// Value::found. Chunked strings are named without their text, since only their head has been read.
std::string CborItem::found() const {
  switch (type) {
    case Type::uint: return fmt::format("integer `{}`", value);
    case Type::negint: return fmt::format("integer `{}`", detail::cbor_negative_text(value));
    case Type::bignum:
    case Type::negbignum: return "big number";
    case Type::bytes:
    case Type::bytes_indef: return "byte array";
    case Type::text: {
      const std::string_view s(reinterpret_cast<const char*>(data.data()), data.size());
      return fmt::format("string {}", quoted_text(s));
    }
    case Type::text_indef: return "string";
    case Type::array:
    case Type::array_indef: return "sequence";
    case Type::map:
    case Type::map_indef: return "map";
    case Type::boolean: return fmt::format("boolean `{}`", flag);
    case Type::null: return "null";
    case Type::undefined: return "undefined";
    case Type::floating: return fmt::format("floating point `{}`", float_text(number));
    case Type::brk: return "break";
  }
  return "item";
}

// Keeps the first message: a later failure is mostly a result of the first and must not replace
// it. The result is false in either case, so callers can return the call directly.
bool CborReader::fail(std::string message) {
  if (!failed_) {
    failed_ = true;
    error_ = std::move(message);
  }
  return false;
}

// The count goes up before the test, so kMaxDepth levels are accepted and the next one fails. skip
// adds its own open containers to the same depth_.
bool CborReader::enter() {
  if (++depth_ > kMaxDepth) return fail(fmt::format("recursion limit exceeded at offset {}", pos_));
  return true;
}

// Reads a single head at pos_. A tag comes back alone, with is_tag set and its number in
// item.value; the tagged item is left for the next call. After a failure the reader stays failed
// and reads nothing more.
bool CborReader::decode_head(CborItem& item, bool& is_tag) {
  if (failed_) return false;
  if (pos_ >= data_.size()) return fail(fmt::format("EOF while parsing a value at offset {}", pos_));
  // libcbor 0.8 refuses the one-byte heads of tags 6 to 20 as unassigned, although they are
  // well-formed; they are tags like any other, to be skipped.
  if (const std::uint8_t b = data_[pos_]; b >= 0xC6 && b <= 0xD4) {
    ++pos_;
    is_tag = true;
    item = CborItem{};
    // The low bits of the byte are the tag number: 0xC6 gives 6 and 0xD4 gives 20.
    item.value = b - 0xC0u;
    return true;
  }
  Decoded d;
  const cbor_decoder_result r = cbor_stream_decode(data_.data() + pos_, data_.size() - pos_, &callbacks(), &d);
  // Either the head or the body of a string runs past the input, so the offset named is the end of
  // the data, not the start of the item.
  if (r.status == CBOR_DECODER_NEDATA) return fail(fmt::format("EOF while parsing a value at offset {}", data_.size()));
  // A result that consumed nothing is refused too, or a caller's loop could stay at the same
  // offset for good.
  if (r.status != CBOR_DECODER_FINISHED || r.read == 0) return fail(fmt::format("malformed item at offset {}", pos_));
  pos_ += r.read;
  is_tag = d.tag;
  item = d.item;
  if (d.tag) item.value = d.tag_value;
  return true;
}

// Returns the next item with the tags before it dropped. Only the innermost tag matters, and only
// 2 and 3 on a byte string of known length: the bytes C2 41 05 come back as a bignum whose data is
// the single byte 05. Tags are passed in a loop, so a long run of them costs no call depth.
bool CborReader::next(CborItem& item) {
  bool tagged = false;
  std::uint64_t last_tag = 0;
  for (;;) {
    CborItem h;
    bool is_tag = false;
    if (!decode_head(h, is_tag)) return false;
    if (is_tag) {
      tagged = true;
      last_tag = h.value;
      continue;
    }
    if (tagged && (last_tag == 2 || last_tag == 3) && h.type == Type::bytes)
      h.type = last_tag == 2 ? Type::bignum : Type::negbignum;
    item = h;
    return true;
  }
}

bool CborReader::next_or_break(CborItem& item, bool& is_break) {
  if (!next(item)) return false;
  is_break = item.type == Type::brk;
  return true;
}

// Reads past the contents of an item whose head was already taken with next. Open containers are
// kept in a vector rather than in recursive calls; an item without contents returns at once.
bool CborReader::skip(const CborItem& item) {
  struct Open {
    bool indefinite;
    // Items still to come in a container of known length; unused when indefinite is set.
    std::uint64_t remaining;
    Type chunks;  // for chunked strings: the chunk type; else Type::null
  };
  std::vector<Open> stack;
  const auto push = [&](const CborItem& x) {
    switch (x.type) {
      case Type::array: stack.push_back({false, x.value, Type::null}); break;
      case Type::map:
        // Keys and values are counted one by one, so a map of 3 pairs leaves 6 items. A count that
        // would overflow when doubled is capped at the maximum.
        stack.push_back({false,
                         x.value > std::numeric_limits<std::uint64_t>::max() / 2
                             ? std::numeric_limits<std::uint64_t>::max()
                             : x.value * 2,
                         Type::null});
        break;
      case Type::array_indef:
      case Type::map_indef: stack.push_back({true, 0, Type::null}); break;
      case Type::bytes_indef: stack.push_back({true, 0, Type::bytes}); break;
      case Type::text_indef: stack.push_back({true, 0, Type::text}); break;
      // Only the item passed to skip can get here as a break; the loop below handles its own
      // before it calls push.
      case Type::brk: return fail(fmt::format("unexpected break at offset {}", pos_));
      default: return true;
    }
    // Levels the caller has entered and levels opened here share one limit, so skipping a value
    // allows no deeper nesting than reading it.
    if (depth_ + stack.size() > kMaxDepth) return fail(fmt::format("recursion limit exceeded at offset {}", pos_));
    return true;
  };
  if (!push(item)) return false;
  while (!stack.empty()) {
    // push may move the vector's elements and leave this reference dangling, so each use of top
    // has to come before the push that ends the loop body.
    Open& top = stack.back();
    if (!top.indefinite && top.remaining == 0) {
      stack.pop_back();
      continue;
    }
    CborItem x;
    if (!next(x)) return false;
    if (x.type == Type::brk) {
      if (!top.indefinite) return fail(fmt::format("unexpected break at offset {}", pos_));
      stack.pop_back();
      continue;
    }
    // The child is counted before its own contents are read. When the child closes, its parent is
    // already up to date and may be popped in turn.
    if (!top.indefinite) --top.remaining;
    // Inside a chunked string only strings of known length and the same kind may stand; a chunk
    // that is itself chunked has another type and fails.
    if (top.chunks != Type::null) {
      if (x.type != top.chunks) return fail(fmt::format("invalid chunk in a string at offset {}", pos_));
      continue;
    }
    if (!push(x)) return false;
  }
  return true;
}

namespace detail {

// Gives an integer item as sign and magnitude, where a negative one means -1 - magnitude, as in
// CBOR. Returns false for other types and for big numbers above 16 significant bytes. With 9 to 16
// bytes it returns true but sets too_wide and a magnitude of 0, so callers must look at too_wide
// first.
bool cbor_magnitude(const CborItem& item, std::uint64_t& magnitude, bool& negative, bool& too_wide) {
  negative = false;
  too_wide = false;
  switch (item.type) {
    case Type::uint: magnitude = item.value; return true;
    case Type::negint:
      negative = true;
      magnitude = item.value;
      return true;
    case Type::bignum:
    case Type::negbignum: {
      negative = item.type == Type::negbignum;
      std::size_t i = 0;
      while (i < item.data.size() && item.data[i] == 0) ++i;
      // Leading zero bytes do not count towards the width: 00 00 01 00 has two significant bytes,
      // and an empty string has none and yields 0.
      const std::size_t significant = item.data.size() - i;
      if (significant > 16) return false;
      if (significant > 8) {
        too_wide = true;
        magnitude = 0;
        return true;
      }
      magnitude = 0;
      // The bytes are big-endian: 01 00 gives 1, then 1 * 256 + 0 = 256. At most eight are left
      // here, so no bit is shifted out.
      for (; i < item.data.size(); ++i) magnitude = (magnitude << 8) | item.data[i];
      return true;
    }
    default: return false;
  }
}

bool cbor_invalid_type(const CborItem& item, std::string_view expected, CborReader& r) {
  return r.fail(fmt::format("invalid type: {}, expected {}", item.found(), expected));
}

// The limit is in bytes and a key of exactly kMaxKeyLength passes. Length goes first, so an
// overlong key is refused without its text being scanned.
bool cbor_check_key(const CborItem& item, CborReader& r) {
  if (item.data.size() > CborReader::kMaxKeyLength)
    return r.fail(
        fmt::format("length out of range: {} bytes, at most {} allowed", item.data.size(), CborReader::kMaxKeyLength));
  return cbor_check_utf8(item, r);
}

// libcbor's streaming decoder hands over text without checking it, so the check is made here.
// Items other than text pass. The reader already stands behind the string, hence "before offset"
// in the message.
bool cbor_check_utf8(const CborItem& item, CborReader& r) {
  if (item.type == Type::text && !valid_utf8(item.data))
    return r.fail(fmt::format("invalid UTF-8 in a text string before offset {}", r.offset()));
  return true;
}

}  // namespace detail
}  // namespace kestrin::record
