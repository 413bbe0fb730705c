/*
 * Finds date values in an XMP packet by searching its raw text instead of parsing the XML, so that
 * each value keeps its byte position in the file. FindXmpDatePlaces reads the whole packet into
 * one buffer, collects the prefix declarations, and searches the text for each row of kDates under
 * every prefix that may stand for the row's namespace. AddPlacesOf turns the hits that carry a
 * usable value into places. The helpers pass views and index pairs into that buffer, which must
 * stay unchanged while they are in use.
 */
#include "photodates/xmp_places.h"

#include <algorithm>
#include <string_view>

namespace qm::photo {
namespace {

constexpr std::size_t kMaxDateLength = 64;

// The uri and the property decide what is matched. The usual prefix is both a fallback for
// matching and the fixed prefix of the reported name.
struct XmpDate {
  std::string_view uri;
  std::string_view usualPrefix;
  std::string_view property;
  DateRole role;
};

constexpr std::string_view kXmpUri = "http://ns.adobe.com/xap/1.0/";
constexpr std::string_view kExifUri = "http://ns.adobe.com/exif/1.0/";
constexpr std::string_view kPhotoshopUri = "http://ns.adobe.com/photoshop/1.0/";

constexpr XmpDate kDates[] = {
    {kXmpUri, "xmp", "CreateDate", DateRole::Taken},
    {kExifUri, "exif", "DateTimeOriginal", DateRole::Taken},
    {kPhotoshopUri, "photoshop", "DateCreated", DateRole::Taken},
    {kExifUri, "exif", "DateTimeDigitized", DateRole::Digitized},
    {kXmpUri, "xmp", "ModifyDate", DateRole::Modified},
    {kXmpUri, "xmp", "MetadataDate", DateRole::Modified},
};

struct Namespace {
  std::string_view prefix;
  std::string_view uri;
};

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
// Bytes from 0x80 up count as name characters, so a UTF-8 prefix is taken whole. AddPlacesOf
// relies on this set to tell a name from the start of a longer one.
bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == ':' || static_cast<unsigned char>(c) >= 0x80;
}

// Returns text.size() when nothing but space is left, so callers check the bound before they
// index.
std::size_t SkipSpace(std::string_view text, std::size_t at) {
  while (at < text.size() && IsSpace(text[at])) ++at;
  return at;
}

// The text of a quoted attribute value whose opening quote is at `at`
// (either ' or "), as [begin, end); nullopt when it does not close before
// the next markup.
std::optional<std::pair<std::size_t, std::size_t>> QuotedValue(std::string_view text,
                                                               std::size_t at) {
  if (at >= text.size() || (text[at] != '"' && text[at] != '\'')) return std::nullopt;
  // An attribute value holds no '<': an unclosed quote ends at the markup.
  const std::size_t close = text.find_first_of(text[at] == '"' ? "\"<" : "'<", at + 1);
  if (close == std::string_view::npos || text[close] == '<') return std::nullopt;
  return std::pair{at + 1, close};
}

// The namespace declarations: xmlns:prefix="uri" (or '...').
std::vector<Namespace> FindNamespaces(std::string_view text) {
  constexpr std::string_view kXmlns = "xmlns:";
  std::vector<Namespace> found;
  // A declaration counts for the whole packet wherever it stands, without regard to element scope.
  // A malformed one is passed over and the search goes on.
  for (std::size_t at = text.find(kXmlns); at != std::string_view::npos;
       at = text.find(kXmlns, at + 1)) {
    std::size_t end = at + kXmlns.size();
    while (end < text.size() && IsNameChar(text[end])) ++end;
    const std::string_view prefix = text.substr(at + kXmlns.size(), end - at - kXmlns.size());
    std::size_t next = SkipSpace(text, end);
    if (prefix.empty() || next >= text.size() || text[next] != '=') continue;
    if (auto value = QuotedValue(text, SkipSpace(text, next + 1))) {
      found.push_back({prefix, text.substr(value->first, value->second - value->first)});
    }
  }
  return found;
}

// The prefixes that name a namespace: those declared for its URI, and its
// usual prefix when the packet declares that prefix for nothing.
std::vector<std::string_view> PrefixesOf(const XmpDate& date,
                                         const std::vector<Namespace>& namespaces) {
  std::vector<std::string_view> prefixes;
  bool usualDeclared = false;
  for (const Namespace& ns : namespaces) {
    if (ns.prefix == date.usualPrefix) usualDeclared = true;
    // A prefix declared repeatedly for the URI is kept once, or each of its places would be found
    // again for every repeat.
    if (ns.uri == date.uri &&
        std::find(prefixes.begin(), prefixes.end(), ns.prefix) == prefixes.end()) {
      prefixes.push_back(ns.prefix);
    }
  }
  // With x declared for the date's URI and xmp not declared, both x and xmp are searched. With xmp
  // declared for another URI, only x is, since xmp then means something else.
  if (!usualDeclared) prefixes.push_back(date.usualPrefix);
  return prefixes;
}

// The value of the attribute form: after `name` at `end`,
//   [space] = [space] "value" (or 'value')
std::optional<std::pair<std::size_t, std::size_t>> AttributeValue(std::string_view text,
                                                                  std::size_t end) {
  const std::size_t equals = SkipSpace(text, end);
  if (equals >= text.size() || text[equals] != '=') return std::nullopt;
  return QuotedValue(text, SkipSpace(text, equals + 1));
}

// The value of the element form: after `<name` at `end`,
//   [attributes] > value </name [space] >
// where the value holds no markup.
std::optional<std::pair<std::size_t, std::size_t>> ElementValue(std::string_view text,
                                                                std::size_t end,
                                                                std::string_view name) {
  const std::size_t close = text.find_first_of("<>", end);
  // A slash before the bracket marks an empty element, which has no value. The index close - 1
  // stays in range because the name lies before end.
  if (close == std::string_view::npos || text[close] != '>' || text[close - 1] == '/') {
    return std::nullopt;
  }
  const std::size_t begin = close + 1;
  const std::size_t stop = text.find('<', begin);
  // The next markup must be this element's own closing tag, so a nested element gives no value.
  // The second compare starts within the text only because the first has matched two characters.
  if (stop == std::string_view::npos || text.compare(stop, 2, "</") != 0 ||
      text.compare(stop + 2, name.size(), name) != 0) {
    return std::nullopt;
  }
  const std::size_t after = SkipSpace(text, stop + 2 + name.size());
  if (after >= text.size() || text[after] != '>') return std::nullopt;
  return std::pair{begin, stop};
}

void AddPlacesOf(std::string_view text, std::string_view name, const XmpDate& date,
                 const EmbeddedBlock& block, std::vector<DatePlace>& places) {
  for (std::size_t at = text.find(name); at != std::string_view::npos;
       at = text.find(name, at + 1)) {
    const std::size_t end = at + name.size();
    // A hit at 0 has no character before it to tell its form. A name character after the hit means
    // a longer name: xmp:CreateDate within xmp:CreateDateX is skipped.
    if (at == 0 || (end < text.size() && IsNameChar(text[end]))) continue;
    std::optional<std::pair<std::size_t, std::size_t>> value;
    // The name in a closing tag follows a slash and matches neither form, so an element is counted
    // once, at its opening tag.
    if (text[at - 1] == '<') {
      value = ElementValue(text, end, name);
    } else if (IsSpace(text[at - 1])) {
      value = AttributeValue(text, end);
    }
    if (!value) continue;
    const std::size_t length = value->second - value->first;
    if (length == 0 || length > kMaxDateLength) continue;
    DatePlace place;
    // The text is the block's bytes undecoded, so an index in it is a distance in the file: a
    // block at 1000 with its value at 250 gives 1250.
    place.offset = block.offset + value->first;
    place.length = static_cast<std::uint32_t>(length);
    place.role = date.role;
    place.source = DateSource::Xmp;
    place.encoding = DateEncoding::XmpText;
    place.name = std::string(date.usualPrefix) + ":" + std::string(date.property);
    place.seal = block.seal;
    places.push_back(std::move(place));
  }
}

}  // namespace

std::vector<DatePlace> FindXmpDatePlaces(RandomReader& reader, const EmbeddedBlock& block,
                                         std::string* refusal) {
  auto refuse = [&](const char* why) {
    if (refusal) *refusal = why;
    return std::vector<DatePlace>{};
  };
  // Clears what an earlier call may have left, so that a non-empty string means this call refused.
  if (refusal) refusal->clear();
  // Checked before the buffer is allocated, so an oversized length costs no memory.
  if (block.length > kMaxXmpPacket) return refuse("XMP packet too large");
  std::string bytes(static_cast<std::size_t>(block.length), '\0');
  if (!reader.ReadAt(block.offset,
                     std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()))) {
    return refuse("XMP packet beyond the file");
  }
  const std::string_view text = bytes;
  const std::vector<Namespace> namespaces = FindNamespaces(text);
  std::vector<DatePlace> places;
  for (const XmpDate& date : kDates) {
    for (std::string_view prefix : PrefixesOf(date, namespaces)) {
      const std::string name = std::string(prefix) + ":" + std::string(date.property);
      AddPlacesOf(text, name, date, block, places);
    }
  }
  // The searches ran property by property and prefix by prefix; sorting by offset restores file
  // order.
  std::sort(places.begin(), places.end(),
            [](const DatePlace& a, const DatePlace& b) { return a.offset < b.offset; });
  return places;
}

}  // namespace qm::photo
