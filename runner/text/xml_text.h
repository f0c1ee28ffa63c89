// Text pieces of the JUnit document. Captured output and names may hold any
// bytes; everything returned here is well-formed XML 1.0 content.
#pragma once

#include <string>
#include <string_view>

namespace runner {

// Bytes as XML character data: invalid UTF-8 becomes U+FFFD; characters that
// XML 1.0 forbids everywhere (C0 controls other than tab, line feed and
// carriage return) become the visible text "\xNN" (lower-case hex), and the
// noncharacters U+FFFE and U+FFFF become U+FFFD.
std::string xml_char_data(std::string_view bytes);

// An attribute value for double quotes: xml_char_data, then & < > " as
// entities and tab, line feed and carriage return as character references,
// so a reader gets them back instead of blanks.
std::string xml_attribute(std::string_view bytes);

// Captured output as CDATA on a single line: "]]>" and "<?" are split across
// sections, each line feed and carriage return becomes "&#xA;" / "&#xD;"
// between sections (so a reader gets them back as written), empty sections
// between two of those are dropped, and the text always opens and closes with
// a section.
std::string cdata_sections(std::string_view bytes);

} // namespace runner
