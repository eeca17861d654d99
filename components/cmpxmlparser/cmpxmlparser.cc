#include "components/cmpxmlparser/cmpxmlparser.h"

#include "components/cm/component.h"
#include "components/cmpeventmgr/provided_event.h"
#include "components/cmpxmlparser/xml_reader.h"
#include "components/sysfile/file.h"
#include "support/byte_reader.h"
#include "support/text.h"

namespace obrinda {
namespace {

constexpr uint16_t kEventVersion = 1;

constinit ProvidedEvent g_start_event(kEventXmlStart, ComponentId::kCmpXMLParser);
constinit ProvidedEvent g_text_event(kEventXmlText, ComponentId::kCmpXMLParser);
constinit ProvidedEvent g_end_event(kEventXmlEnd, ComponentId::kCmpXMLParser);

struct Parser final : XmlReader {
  using XmlReader::XmlReader;

  void OnStart(const char16_t* name, const char16_t** attributes) override {
    if (start_handler != nullptr) return start_handler(nullptr, name, attributes);
    XmlStartEvent event{{.parser = this}, name, attributes};
    g_start_event.Post(EventGetEvent(kEventXmlStart), kEventVersion, &event);
  }

  void OnEnd(const char16_t* name) override {
    if (end_handler != nullptr) return end_handler(nullptr, name);
    XmlEndEvent event{{.parser = this}, name};
    g_end_event.Post(EventGetEvent(kEventXmlEnd), kEventVersion, &event);
  }

  void OnText(const char* marker, std::u16string_view text) override {
    if (text_handler != nullptr) {
      return text_handler(marker, text.data(), static_cast<int32_t>(text.size()));
    }
    XmlTextEvent event{{.parser = this, .argument = marker}, text.data(), text.size()};
    g_text_event.Post(EventGetEvent(kEventXmlText), kEventVersion, &event);
  }

  XMLStartElementHandler start_handler = nullptr;
  XMLEndElementHandler end_handler = nullptr;
  XMLCharacterDataHandler text_handler = nullptr;
  File file;
  uint32_t file_size = 0;
};

Parser& ParserOf(XMLParserHandle handle) { return *static_cast<Parser*>(handle); }

std::unique_ptr<Parser> MakeParser(const char16_t* encoding) {
  auto parser = std::make_unique<Parser>(encoding);
  return parser->ok() ? std::move(parser) : nullptr;
}

// A controller program passes its two texts of 80 characters in the record itself.
struct IecNames {
  uint8_t file[81];
  uint8_t encoding[81];
};
// The pointer to the result code follows at the next 4-byte boundary.
static_assert(sizeof(Word) != 4 || api_detail::kFieldWords<IecNames> * sizeof(Word) == 164);

std::string IecText(ByteView field) { return std::string(ByteReader(field).Text(field.size())); }

XMLParserHandle CreateForIec(IecNames names, ResultCode* result) {
  SetResult(result, ERR_NO_MEMORY);
  return CatchingExhaustion(kInvalidHandle, [&] {
    return CreateXMLParser2(IecText(names.file).c_str(), Widen(IecText(names.encoding)).c_str(),
                            result);
  });
}

ResultCode ParseForIec(XMLParserHandle parser, uint8_t last) { return ParseXML2(parser, last); }

ResultCode OnHook(uint32_t hook, Word, Word) {
  for (ProvidedEvent* event : {&g_start_event, &g_text_event, &g_end_event}) {
    if (hook == CH_INIT2) event->Create();
    if (hook == CH_EXIT2) event->Delete();
  }
  return ERR_OK;
}

constexpr ApiEntry kApi[] = {
    Wrapper<CreateForIec>("createxmlparser2", 0xAC05CC34, kRuntimeVersion),
    Wrapper<FreeXMLParser>("freexmlparser", 0xF9BB08C3, kRuntimeVersion),
    Wrapper<ParseForIec>("parsexml2", 0xC0F3799A, kRuntimeVersion),
    OBRINDA_FUNCTION(CreateXMLParser),
    OBRINDA_FUNCTION(CreateXMLParser2),
    OBRINDA_FUNCTION(FreeXMLParser),
    OBRINDA_FUNCTION(SetXMLElementHandler),
    OBRINDA_FUNCTION(SetXMLCharacterDataHandler),
    OBRINDA_FUNCTION(ParseXML),
    OBRINDA_FUNCTION(ParseXML2),
};
constexpr Component kCmpXMLParser{.id = ComponentId::kCmpXMLParser, .api = kApi, .hook = OnHook};

}  // namespace

extern "C" OBRINDA_API ResultCode CmpXMLParser__Entry(ComponentInitRecord* record) {
  return Attach<kCmpXMLParser>(record);
}

XMLParserHandle CreateXMLParser(const char16_t* encoding) {
  return CatchingExhaustion(nullptr, [&] { return MakeParser(encoding).release(); });
}

XMLParserHandle CreateXMLParser2(const char* file_name, const char16_t* encoding,
                                 ResultCode* result) {
  if (encoding != nullptr && *encoding == u'\0') encoding = nullptr;
  SetResult(result, ERR_NO_MEMORY);
  return CatchingExhaustion(kInvalidHandle, [&]() -> XMLParserHandle {
    auto parser = MakeParser(encoding);
    if (parser == nullptr) return kInvalidHandle;
    parser->file_size = SysFileGetSize(file_name, nullptr);
    if (parser->file_size == 0) return Answer(kInvalidHandle, result, ERR_NO_OBJECT);
    parser->file = File(file_name, FileAccessMode::kRead);
    SetResult(result, parser->file ? ERR_OK : ERR_NO_OBJECT);
    return parser.release();
  });
}

ResultCode FreeXMLParser(XMLParserHandle parser) {
  if (!IsValid(parser)) return ERR_PARAMETER;
  std::unique_ptr<Parser>(&ParserOf(parser)).reset();
  return ERR_OK;
}

ResultCode SetXMLElementHandler(XMLParserHandle parser, XMLStartElementHandler start,
                                XMLEndElementHandler end) {
  if (!IsValid(parser)) return ERR_PARAMETER;
  ParserOf(parser).start_handler = start;
  ParserOf(parser).end_handler = end;
  return ERR_OK;
}

ResultCode SetXMLCharacterDataHandler(XMLParserHandle parser, XMLCharacterDataHandler handler) {
  if (!IsValid(parser)) return ERR_PARAMETER;
  ParserOf(parser).text_handler = handler;
  return ERR_OK;
}

ResultCode ParseXML(XMLParserHandle parser, const char* data, int32_t length, int32_t last) {
  if (!IsValid(parser)) return ERR_PARAMETER;
  if (length < 0 || (data == nullptr && length != 0)) return ERR_FAILED;
  return ParserOf(parser).Parse(AsBytes(data, length), last != 0) ? ERR_OK : ERR_FAILED;
}

ResultCode ParseXML2(XMLParserHandle parser, int32_t last) {
  if (!IsValid(parser)) return ERR_PARAMETER;
  Parser& self = ParserOf(parser);
  return CatchingExhaustion(ERR_FAILED, [&] {
    ByteVector content(self.file_size);
    const auto size = self.file.Read(content);
    SysFileSetPos(self.file.handle(), 0);
    return size && self.Parse(ByteView(content).first(*size), last != 0) ? ERR_OK : ERR_FAILED;
  });
}

}  // namespace obrinda
