// The two kinds of symbol file: ".SDB" of a V2 project, and the XML configuration of a V3 project.
#include <algorithm>
#include <iterator>

#include "arti/symbolic/direct_address.h"
#include "arti/symbolic/sdb_file.h"
#include "arti/symbolic/var_messages.h"
#include "fuzz/runtime.h"
#include "fuzz/target.h"
#include "plc/devices/device.h"
#include "plc/devices/sim3/expansion.h"
#include "tests/peers/v2/symbol_file.h"

namespace obrinda::fuzz {
namespace {

// A name that stands twice passes, since only a hit is asked for and not which entry it is. The
// answer of GetTypeClass is dropped: it merely has to cope with any name and size.
void CheckSymbols(SymbolList& symbols) {
  symbols.Sort();
  for (const SymbolListEntry& symbol : symbols.entries()) {
    REQUIRE(symbols.Find(symbol.name).has_value());
    CPLCComBase::GetTypeClass(symbol.type_name, symbol.size);
  }
}

// Whoever follows the type list must stay inside it.
void CheckTypes(const symbolic::TypeList& types) {
  for (uint32_t id = 0; id < types.size(); ++id) {
    const TypeListEntry& type = types[id];
    if (type.name != nullptr) Touch(type.name);
    // The class decides what details points to, so it must be tested before either cast.
    if (type.type_class == SYMARTI_CLASS_ARRAY) {
      const auto& array = *static_cast<const SymArrayDetails*>(type.details);
      // Ids are compared with the size but not followed, so a type that contains itself cannot
      // make this loop endless.
      REQUIRE(array.element_type < types.size());
      Touch(AsBytes(array.bounds, array.dimension_count * sizeof(SymArrayBounds)));
    } else if (type.type_class == SYMARTI_CLASS_STRUCT) {
      const auto& record = *static_cast<const SymStructDetails*>(type.details);
      for (const SymStructMember& member : std::span(record.members, record.member_count)) {
        REQUIRE(member.type < types.size());
        Touch(member.name);
      }
    }
  }
}

// The sizes in the file decide how a read is cut.
void CheckRead(const SymbolList& symbols) {
  constexpr uint32_t kBufferSize = 0x20000;
  std::vector<symbolic::Variable> variables;
  for (const SymbolListEntry& symbol : symbols.entries()) {
    variables.push_back({symbol.area, symbol.swap_unit, symbol.offset, symbol.size});
  }
  symbolic::ReadBlocks blocks;
  // A result other than 0 is a refusal and no finding. Only a plan that was built has to keep its
  // largest reply within the buffer.
  if (variables.empty() || blocks.Build(variables, {.buffer_size = kBufferSize}, false) != 0)
    return;
  REQUIRE(blocks.largest_reply() <= kBufferSize);
}

Inputs PrepareSdb() {
  namespace v2 = peers::v2;
  const auto motor = v2::StructOf("Motor", {{"on", Scalar(v2::kBool)}, {"name", v2::StringOf(8)}});
  const v2::Project project{
      .variables = {{"Main.counter", Scalar(v2::kDint)},
                    {"Main.motors", ArrayOf(motor, {{1, 2}, {0, 3}})},
                    {"Main.next", Scalar(v2::kPointer)},
                    {"%QX2.15", Scalar(v2::kBit), v2::kReadOnly, BitAt(v2::kOutputs, 2, 15)}}};
  return {WriteSymbolFile(project),
          WriteSymbolFile(project,
                          {.header_size = 16, .foreign_sections = true, .foreign_records = true})};
}

bool RunSdb(ByteView input) {
  // Hardly any mutation keeps a seal right, so the checks below work on what is read with the seal
  // ignored. The next line asks for one direction only: what passes with the seal verified must
  // pass without it too.
  auto file = symbolic::ParseSymbolFile(input, symbolic::Seal::kIgnore);
  REQUIRE(!symbolic::ParseSymbolFile(input, symbolic::Seal::kVerify) || file);
  if (!file) return false;
  CheckTypes(file->types);
  for (const SymbolListEntry& symbol : file->symbols.entries()) {
    // A symbol may go without a type, but an id that is neither the mark for that nor an index
    // into the list would lead outside it.
    REQUIRE(symbol.type < file->types.size() || symbol.type == SYMARTI_NO_TYPE_ID);
    symbolic::ParseDirectAddress(symbol.name);
  }
  CheckSymbols(file->symbols);
  CheckRead(file->symbols);
  return !file->symbols.empty();
}

// Each @ is a gap, filled from left to right. There are 20, as many as kValues has entries, so a
// gap added here needs its value at the same place there. With those values the array runs over
// 1..2 and -1..0, which is 4 elements of 2 bytes and agrees with its size of 8.
constexpr std::string_view kDocument = R"(<?xml version="1.0" encoding="utf-8"?>
<Symbolconfiguration><TypeList>
<TypeSimple name="I" size="@" nativesize="2" typeclass="@" iecname="@"/>
<TypeArray name="A" size="@" nativesize="8" typeclass="@" iecname="@" basetype="@">
<ArrayDim minrange="@" maxrange="@"/><ArrayDim minrange="@" maxrange="@"/></TypeArray>
<TypeUserDef name="@" size="10" nativesize="10" typeclass="@" iecname="Pump&#228;">
<UserDefElement type="@" iecname="a"/><UserDefElement type="@" iecname="@"/></TypeUserDef>
</TypeList><NodeList><Node name="@">
<Node name="@" type="@" access="@"/><Node name="s" type="S" access="ReadWrite"/>
</Node></NodeList></Symbolconfiguration>)";
constexpr std::string_view kValues[] = {"2", "Int", "INT", "8", "Array", "ARRAY",   "I",
                                        "1", "2",   "-1",  "0", "S",     "Userdef", "A",
                                        "I", "b",   "App", "i", "I",     "Read"};

// What passes can neither close the attribute nor begin a tag or an entity, so the document around
// the gaps stays well-formed.
bool FitsAnAttribute(uint8_t c) { return c >= ' ' && c <= '~' && c != '<' && c != '"' && c != '&'; }

// Few mutations leave a document well-formed. So an input is either a whole one, or the values for
// the gaps in ours.
std::string DocumentOf(const Inputs& pieces) {
  if (pieces.size() == 1) return std::string(AsText(pieces[0]));
  std::string document;
  // Piece 0 is skipped here; it counts only when it is alone. Gaps beyond the last piece stay
  // empty, and surplus pieces are ignored.
  size_t next = 1;
  for (const char c : kDocument) {
    if (c != '@') {
      document += c;
    } else if (next < pieces.size()) {
      std::ranges::copy_if(pieces[next++], std::back_inserter(document), FitsAnAttribute);
    }
  }
  return document;
}

// A few lines may rightly stand for millions of symbols, which would take the whole run. An array
// that is beyond the library's own limit is let through.
bool IsQuickToExpand(const sim3::SymbolConfig& config) {
  constexpr double kMostSymbols = 5000;
  // A rough product over all types, whether or not one contains the other. Two variables, an array
  // of 1..2 by -1..0 and a struct of two members give 2 * 4 * 3 = 24. It is a double so that huge
  // bounds cannot overflow.
  double symbols = config.variables.size();
  for (const auto& [name, type] : config.types) {
    double parts = type.members.size() + 1.0;
    // Starting from 1.0 makes the whole sum a double. Bounds the wrong way round give 0 parts, and
    // the type is then left out of the product.
    for (const auto& [lower, upper] : type.dimensions) parts *= std::max(1.0 + upper - lower, 0.0);
    if (parts >= 1 && parts <= sim3::kMaxSymbols) symbols *= parts;
  }
  return symbols <= kMostSymbols;
}

Inputs PrepareXml() {
  StartRuntime();
  // The empty piece in front takes the place that DocumentOf skips.
  Inputs values = {{}};
  for (const std::string_view value : kValues) values.push_back(BytesOf(value));
  return {BytesOf(DocumentOf(values)), Join(values)};
}

bool RunXml(ByteView input) {
  const ByteVector document = BytesOf(DocumentOf(Split(input)));
  sim3::SymbolConfig config;
  std::string reason;
  if (!sim3::ParseSymbolConfig(document, &config, &reason) || !IsQuickToExpand(config))
    return false;
  for (const bool expand_simple_arrays : {true, false}) {
    SymbolList symbols;
    // The expansion may refuse, but then it has to say why.
    if (!sim3::ExpandSymbols(config, expand_simple_arrays, &symbols, &reason)) {
      REQUIRE(!reason.empty());
      return false;
    }
    REQUIRE(symbols.size() >= config.variables.size());
    CheckSymbols(symbols);
  }
  return !config.variables.empty();
}

}  // namespace

const Target kSymbolFile{"sdb", 10000, PrepareSdb, RunSdb};
const Target kSymbolXml{"xml", 10000, PrepareXml, RunXml};

}  // namespace obrinda::fuzz
