// An event-style XML parser for modules and controller programs. A parser belongs to one thread at
// a time, and calls its handlers on that thread. XmlReader says what text reaches them.
#pragma once

#include "components/cm/types.h"

namespace obrinda {

using XMLParserHandle = Handle;

// The argument is null, or for the parts of a CDATA section an 8-bit marker text.
using XMLStartElementHandler = void (*)(const void* argument, const char16_t* name,
                                        const char16_t** attributes);
using XMLEndElementHandler = void (*)(const void* argument, const char16_t* name);
using XMLCharacterDataHandler = void (*)(const void* argument, const char16_t* text,
                                         int32_t length);

// Posted in place of a handler that is not set, with the event's number as parameter id.
inline constexpr uint32_t kEventXmlStart = 0x10001;
inline constexpr uint32_t kEventXmlText = 0x10002;
inline constexpr uint32_t kEventXmlEnd = 0x10003;

struct XmlEventHead {
  XMLParserHandle parser;
  Word constant = 2;
  const void* argument = nullptr;
};

struct XmlStartEvent {
  XmlEventHead head;
  const char16_t* name;
  const char16_t** attributes;
};

struct XmlTextEvent {
  XmlEventHead head;
  const char16_t* text;
  Word length;
};

struct XmlEndEvent {
  XmlEventHead head;
  const char16_t* name;
};

// Null on failure. Without an encoding the document's own holds.
XMLParserHandle CreateXMLParser(const char16_t* encoding);
// For ParseXML2; keeps the file open. The invalid handle with ERR_NO_OBJECT for a file that is
// missing or empty. For one that can't be opened there is a parser, which must be freed.
XMLParserHandle CreateXMLParser2(const char* file_name, const char16_t* encoding,
                                 ResultCode* result);
ResultCode FreeXMLParser(XMLParserHandle parser);

ResultCode SetXMLElementHandler(XMLParserHandle parser, XMLStartElementHandler start,
                                XMLEndElementHandler end);
ResultCode SetXMLCharacterDataHandler(XMLParserHandle parser, XMLCharacterDataHandler handler);

// Both answer ERR_FAILED for an error in the document.
ResultCode ParseXML(XMLParserHandle parser, const char* data, int32_t length, int32_t last);
// Parses the whole file, and rewinds it.
ResultCode ParseXML2(XMLParserHandle parser, int32_t last);

}  // namespace obrinda
