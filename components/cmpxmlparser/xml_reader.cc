#include "components/cmpxmlparser/xml_reader.h"

#include <expat.h>

#include <utility>

#include "components/sysmem/sysmem.h"

namespace obrinda {
namespace {

static_assert(sizeof(XML_Char) == sizeof(char16_t), "expat is needed in its 16-bit form");

constexpr char kName[] = "CmpXMLParser";

// A reference stands for one character, which may take two 16-bit units.
constexpr size_t kMaxReferenceLength = 2;

void* Allocate(size_t size) { return SysMemAllocData(kName, size, nullptr); }

void* Reallocate(void* block, size_t size) {
  return block == nullptr ? Allocate(size) : SysMemReallocData(kName, block, size, nullptr);
}

void Free(void* block) { SysMemFreeData(kName, block); }

constexpr XML_Memory_Handling_Suite kMemory{Allocate, Reallocate, Free};

const char16_t* Wide(const XML_Char* text) { return reinterpret_cast<const char16_t*>(text); }

bool IsHighSurrogate(char16_t character) { return character >= 0xD800 && character < 0xDC00; }

}  // namespace

struct XmlReader::Callbacks {
  // No exception may pass through expat.
  template <typename Action>
  static void Run(void* context, Action action) {
    XmlReader& reader = *static_cast<XmlReader*>(context);
    const bool done = CatchingExhaustion(false, [&] {
      action(reader);
      return true;
    });
    if (!done) reader.Stop();
  }

  static void Start(void* context, const XML_Char* name, const XML_Char** attributes) {
    Run(context, [=](XmlReader& reader) {
      reader.EndRun();
      reader.OnStart(Wide(name), reinterpret_cast<const char16_t**>(attributes));
    });
  }

  static void End(void* context, const XML_Char* name) {
    Run(context, [=](XmlReader& reader) {
      reader.EndRun();
      reader.OnEnd(Wide(name));
    });
  }

  static void Characters(void* context, const XML_Char* text, int length) {
    Run(context, [=](XmlReader& reader) {
      reader.TakeCharacters({Wide(text), static_cast<size_t>(length)});
    });
  }

  static void StartCdata(void* context) {
    Run(context, [](XmlReader& reader) {
      reader.EndRun();
      reader.in_cdata_ = true;
    });
  }

  static void EndCdata(void* context) {
    Run(context, [](XmlReader& reader) {
      reader.EndRun();
      reader.in_cdata_ = false;
      reader.OnText("CDATAEND", u"");
    });
  }

  // Comments and the like, and the source text that IsAtReference asked for.
  static void Other(void* context, const XML_Char* source, int length) {
    Run(context, [=](XmlReader& reader) {
      if (!reader.probing_) return reader.EndRun();
      if (length > 0 && source[0] == '&') reader.at_reference_ = true;
    });
  }
};

void XmlReader::FreeParser::operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }

XmlReader::XmlReader(const char16_t* encoding)
    : parser_(XML_ParserCreate_MM(reinterpret_cast<const XML_Char*>(encoding), &kMemory, nullptr)) {
  if (!ok()) return;
  XML_SetUserData(parser_.get(), this);
  XML_SetElementHandler(parser_.get(), Callbacks::Start, Callbacks::End);
  XML_SetCharacterDataHandler(parser_.get(), Callbacks::Characters);
  XML_SetCdataSectionHandler(parser_.get(), Callbacks::StartCdata, Callbacks::EndCdata);
  XML_SetDefaultHandlerExpand(parser_.get(), Callbacks::Other);
}

bool XmlReader::Parse(ByteView data, bool last) {
  if (!ok() || !std::in_range<int>(data.size())) return false;
  const XML_Status status =
      XML_Parse(parser_.get(), AsText(data).data(), static_cast<int>(data.size()), last ? 1 : 0);
  return CatchingExhaustion(false, [&] {
    EndRun();
    return status == XML_STATUS_OK;
  });
}

void XmlReader::Stop() { XML_StopParser(parser_.get(), XML_FALSE); }

// Expat reports every line break and every reference in a call of its own.
void XmlReader::TakeCharacters(std::u16string_view text) {
  if (text == u"\n") {
    EndRun();
    if (!in_cdata_) return;
    OnText("CDATANEWLINE", u"\r");
    OnText("CDATANEWLINE", u"\n");
    return;
  }
  // Asking for the source overwrites the buffer that the text lies in.
  std::array<char16_t, kMaxReferenceLength> copy{};
  if (!in_cdata_ && text.size() <= copy.size()) {
    text = {copy.data(), text.copy(copy.data(), copy.size())};
    if (IsAtReference()) return EndRun();
  }
  for (const char16_t character : text) Collect(character);
}

bool XmlReader::IsAtReference() {
  at_reference_ = false;
  probing_ = true;
  XML_DefaultCurrent(parser_.get());
  probing_ = false;
  return at_reference_;
}

void XmlReader::Collect(char16_t character) {
  if (piece_size_ == kMaxPiece - 1 && IsHighSurrogate(character)) DeliverPiece();
  piece_begun_ = true;
  if (character == u'\t' && piece_size_ == 0 && !in_cdata_) return;
  piece_[piece_size_++] = character;
  if (piece_size_ == kMaxPiece) DeliverPiece();
}

void XmlReader::DeliverPiece() {
  run_delivered_ = true;
  piece_begun_ = false;
  OnText(in_cdata_ ? "CDATA" : nullptr, {piece_.data(), std::exchange(piece_size_, 0)});
}

void XmlReader::EndRun() {
  if (piece_size_ != 0 || (piece_begun_ && run_delivered_)) DeliverPiece();
  run_delivered_ = false;
  piece_begun_ = false;
}

}  // namespace obrinda
