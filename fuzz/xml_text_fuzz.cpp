// Text in the JUnit document: an attribute and CDATA sections written from
// any bytes are read back by a real XML parser as the visible form of those
// bytes (lossy UTF-8, forbidden characters as \xNN), line breaks included.
#include "fuzz/fuzz_check.h"
#include "runner/text/xml_text.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

namespace {

void quiet(void*, const char*, ...) {}

std::string text_of(xmlChar* text) {
    std::string bytes = text ? reinterpret_cast<const char*>(text) : "";
    xmlFree(text);
    return bytes;
}

} // namespace

LIVE_FUZZ_TARGET(xml_text_fuzz) {
    static const bool initialised = [] {
        xmlInitParser();
        xmlSetGenericErrorFunc(nullptr, quiet);
        return true;
    }();
    (void)initialised;
    const std::string_view bytes = fuzz::input(data, size);
    const std::string visible = runner::xml_char_data(bytes);
    const std::string document = "<r a=\"" + runner::xml_attribute(bytes) + "\">" +
                                 runner::cdata_sections(bytes) + "</r>";
    FUZZ_CHECK(document.find('\n') == std::string::npos && document.find('\r') == std::string::npos);

    xmlDocPtr parsed = xmlReadMemory(document.data(), static_cast<int>(document.size()), "fuzz.xml", "UTF-8",
                                     XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
    FUZZ_CHECK(parsed != nullptr);
    xmlNodePtr root = xmlDocGetRootElement(parsed);
    FUZZ_CHECK(root != nullptr);
    const std::string attribute = text_of(xmlGetProp(root, reinterpret_cast<const xmlChar*>("a")));
    const std::string content = text_of(xmlNodeGetContent(root));
    xmlFreeDoc(parsed);
    FUZZ_CHECK(attribute == visible);
    FUZZ_CHECK(content == visible);
    return 0;
}
