// The XMP date places: both forms, both quotes, prefixes resolved by their
// namespace, and the text around a name that makes it no date.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "photodates/xmp_places.h"

namespace qm::photo {
namespace {

std::span<const std::uint8_t> Span(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// One declaration uses double quotes and the others single ones, so reading the namespaces is
// tried with both.
const std::string kNamespaces =
    "xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" "
    "xmlns:photoshop='http://ns.adobe.com/photoshop/1.0/'";

// `attributes` lands in the start tag of rdf:Description, after the namespaces, and `elements`
// between its tags, so one helper serves both forms a date can take.
std::string Packet(const std::string& attributes, const std::string& elements = "",
                   const std::string& namespaces = kNamespaces) {
  return "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
         "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
         "<rdf:Description rdf:about='' " +
         namespaces + " " + attributes + ">" + elements +
         "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
}

struct Found {
  std::string name;
  std::string text;
  DateRole role;
  friend bool operator==(const Found&, const Found&) = default;
};

// GoogleTest finds this overload by argument type and uses it in failure messages. The role is
// compared but not printed.
void PrintTo(const Found& f, std::ostream* os) {
  *os << f.name << "=" << f.text;
}

// The places of `packet` lying at offset 5 of a file, as (name, text, role).
std::vector<Found> Places(const std::string& packet) {
  // The filler on both sides makes file offsets differ from packet offsets, and puts bytes after
  // the packet that must not be read as part of it.
  const std::string file = "xxxxx" + packet + "yyy";
  MemoryReader reader(Span(file));
  std::string refusal;
  const Seal seal{4, 5, 6};
  const auto places =
      FindXmpDatePlaces(reader, {EmbeddedBlock::Kind::Xmp, 5, packet.size(), seal}, &refusal);
  // Holds for the malformed packets too: text that cannot be parsed gives fewer places, not a
  // refusal. Only a packet that cannot be read is refused.
  EXPECT_EQ(refusal, "");
  std::vector<Found> found;
  for (const DatePlace& p : places) {
    EXPECT_GE(p.offset, 5u);
    EXPECT_LE(p.offset + p.length, 5 + packet.size());
    EXPECT_EQ(p.source, DateSource::Xmp);
    EXPECT_EQ(p.encoding, DateEncoding::XmpText);
    EXPECT_EQ(p.seal, seal);
    found.push_back({p.name, file.substr(p.offset, p.length), p.role});
  }
  return found;
}

TEST(XmpPlaces, FindsEveryDateInBothForms) {
  const auto taken = DateRole::Taken, digitized = DateRole::Digitized,
             modified = DateRole::Modified;
  const std::vector<Found> all = {
      {"xmp:CreateDate", "2014-07-13T10:59:04+02:00", taken},
      {"exif:DateTimeOriginal", "2014-07-13T10:59:05", taken},
      {"photoshop:DateCreated", "2014-07-13", taken},
      {"exif:DateTimeDigitized", "2014-07-13T10:59:06", digitized},
      {"xmp:ModifyDate", "2014-07-14T08:00:00Z", modified},
      {"xmp:MetadataDate", "2014-07-15T09:30:00-05:00", modified},
  };
  std::string attributes, elements;
  // The two remainders vary separately, so the first four dates already cover each mix: quote kind
  // with and without spaces around the equals sign, and elements with and without an attribute and
  // a space before the closing bracket.
  for (std::size_t i = 0; i < all.size(); ++i) {
    const char quote = i % 2 ? '"' : '\'';
    attributes += "\n " + all[i].name + (i % 3 ? " = " : "=") + quote + all[i].text + quote;
    elements += "<" + all[i].name + (i % 2 ? " rdf:parseType='Literal'" : "") + ">" + all[i].text +
                "</" + all[i].name + (i % 3 ? " >" : ">");
  }
  EXPECT_EQ(Places(Packet(attributes)), all);
  EXPECT_EQ(Places(Packet("", elements)), all);
}

TEST(XmpPlaces, ResolvesPrefixesByTheirNamespace) {
  struct Case {
    const char* what;
    std::string packet;
    std::vector<std::string> names;
  };
  // Names come back with the usual prefix whatever the packet calls it: xap:CreateDate is reported
  // as xmp:CreateDate. A declaration outweighs the spelling, so xmp bound elsewhere gives nothing;
  // the spelling counts only where nothing is declared.
  const Case cases[] = {
      {"an unusual prefix for the namespace",
       Packet("xap:CreateDate='2014' ps:DateCreated='2015'", "",
              "xmlns:xap='http://ns.adobe.com/xap/1.0/' "
              "xmlns:ps='http://ns.adobe.com/photoshop/1.0/'"),
       {"xmp:CreateDate", "photoshop:DateCreated"}},
      {"the usual prefix bound to another namespace",
       Packet("xmp:CreateDate='2014' exif:DateTimeOriginal='2015'", "",
              "xmlns:xmp='http://example.com/other/' xmlns:exif='http://ns.adobe.com/exif/1.0/'"),
       {"exif:DateTimeOriginal"}},
      {"no declarations: the usual prefixes",
       Packet("xmp:CreateDate='2014'", "", ""),
       {"xmp:CreateDate"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> names;
    for (const Found& f : Places(c.packet)) names.push_back(f.name);
    EXPECT_EQ(names, c.names);
  }
}

// Text that names a date property but holds no date value that could be
// rewritten in place.
TEST(XmpPlaces, PassesOverWhatIsNoDateValue) {
  // In the case without a closing quote, the next quote is the one in the packet's trailer, 59
  // bytes after the opening one. That is under the limit of 64, so length alone would not rule it
  // out; the value would contain markup. The last two cases have no complete tag at all.
  const std::string cases[] = {
      Packet("xmp:CreateDateX='2014' exif:XDateTimeOriginal='2014'"),
      Packet("xmp:CreateDate=''"),
      Packet("xmp:CreateDate='" + std::string(65, '1') + "'"),
      Packet("xmp:CreateDate"),
      Packet("xmp:CreateDate='2014"),
      Packet("xmp:CreateDate:'2014'"),
      Packet("", "<xmp:CreateDate/>"),
      Packet("", "<xmp:CreateDate><rdf:Alt><rdf:li>2014</rdf:li></rdf:Alt></xmp:CreateDate>"),
      Packet("", "<xmp:CreateDate>2014</xmp:ModifyDate>"),
      Packet("", "<xmp:CreateDate>2014"),
      Packet("", "<xmp:CreateDate>2014</xmp:CreateDate"),
      Packet("", "</xmp:CreateDate>2014</xmp:CreateDate>"),
      "xmp:CreateDate='2014'",
      "<xmp:CreateDate",
  };
  for (const std::string& packet : cases) {
    SCOPED_TRACE(packet);
    EXPECT_EQ(Places(packet), std::vector<Found>{});
  }
  // A value of 64 bytes is still taken.
  EXPECT_EQ(Places(Packet("xmp:CreateDate='" + std::string(64, '1') + "'")).size(), 1u);
}

TEST(XmpPlaces, RefusesAPacketItCannotRead) {
  const std::string file = Packet("xmp:CreateDate='2014'");
  MemoryReader reader(Span(file));
  std::string refusal;
  // From offset 1 the packet ends one byte past the file. It is refused whole, not cut at the
  // file's end as a TIFF block is.
  EXPECT_TRUE(
      FindXmpDatePlaces(reader, {EmbeddedBlock::Kind::Xmp, 1, file.size(), {}}, &refusal).empty());
  EXPECT_EQ(refusal, "XMP packet beyond the file");
  // This length also runs past the file, so the expected text shows that the size limit is checked
  // first.
  EXPECT_TRUE(
      FindXmpDatePlaces(reader, {EmbeddedBlock::Kind::Xmp, 0, kMaxXmpPacket + 1, {}}, &refusal)
          .empty());
  EXPECT_EQ(refusal, "XMP packet too large");
  // 2^64 - 1 plus 2 wraps to 1, which would look like an end inside the file.
  EXPECT_TRUE(
      FindXmpDatePlaces(reader, {EmbeddedBlock::Kind::Xmp, ~std::uint64_t{0}, 2, {}}, &refusal)
          .empty());
  EXPECT_EQ(refusal, "XMP packet beyond the file");
}

}  // namespace
}  // namespace qm::photo
