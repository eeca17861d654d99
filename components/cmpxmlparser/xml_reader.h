// An expat parser that reports content by the rules of CmpXMLParser. Code inside the library
// derives from it, and so keeps the state of a parse in its own object.
#pragma once

#include <array>
#include <memory>
#include <string_view>

#include "support/bytes.h"
#include "support/scope.h"

struct XML_ParserStruct;

namespace obrinda {

// One thread at a time. Running out of memory in a callback ends the parse as an error.
class XmlReader : Pinned {
 public:
  // Without an encoding the document's own holds.
  explicit XmlReader(const char16_t* encoding = nullptr);
  virtual ~XmlReader() = default;

  // False when no parser could be made; every Parse then fails.
  bool ok() const { return parser_ != nullptr; }
  // The next part of the document. False after an error or a Stop.
  bool Parse(ByteView data, bool last);

 protected:
  // Names and values alternate in `attributes`, up to a null.
  virtual void OnStart(const char16_t* name, const char16_t** attributes) = 0;
  virtual void OnEnd(const char16_t* name) = 0;
  // Text comes without line breaks, references and leading tabs, in pieces of at most 1024
  // characters, and with a null marker. What belongs to a CDATA section is marked "CDATA",
  // "CDATANEWLINE" (a CR, then an LF) or "CDATAEND" (no text).
  virtual void OnText(const char* /*marker*/, std::u16string_view /*text*/) {}

  // From a callback. The end of an empty element may still follow.
  void Stop();

 private:
  struct Callbacks;
  struct FreeParser {
    void operator()(XML_ParserStruct* parser) const;
  };

  static constexpr size_t kMaxPiece = 1024;

  void TakeCharacters(std::u16string_view text);
  bool IsAtReference();
  void Collect(char16_t character);
  void DeliverPiece();
  void EndRun();

  std::unique_ptr<XML_ParserStruct, FreeParser> parser_;
  bool in_cdata_ = false;

  // The run of text that is being collected.
  std::array<char16_t, kMaxPiece> piece_{};
  size_t piece_size_ = 0;
  bool run_delivered_ = false;  // Some piece of it has been.
  bool piece_begun_ = false;    // If only with tabs that were dropped.

  // While IsAtReference asks for the source of the current text, and what it learned.
  bool probing_ = false;
  bool at_reference_ = false;
};

}  // namespace obrinda
