/*
 * Turns the binary image of a symbol file into types and symbols. ParseSymbolFile reads the
 * header, then the type section, then the variable section, with one cursor that all the readers
 * share. Types come first because symbols refer to them by position and take size, type name and
 * swap unit from them. Bad input marks the reader as failed, and ParseSymbolFile checks for that
 * between the stages and then drops the whole file.
 */
#include "arti/symbolic/sdb_file.h"

#include <algorithm>
#include <array>
#include <utility>

#include "components/cmpchecksum/cmpchecksum.h"
#include "support/byte_reader.h"

namespace obrinda::symbolic {
namespace {

constexpr uint32_t kFormat = 1;
constexpr uint32_t kLatestRevision = 1;

enum SdbKind : uint32_t { kTypeSection = 2, kVarSection = 3, SDBT_TYPE = 4, SDBT_VAR = 5 };

constexpr size_t kShortHeaderSize = 16;
constexpr size_t kSealedHeaderSize = 24;
// Kind, size, a skipped number and the record count, 4 bytes each.
constexpr size_t kSectionHeaderSize = 16;
constexpr size_t kMinRecordSize = 8;  // Its kind and its size.
// The fixed part of a variable or struct member: four 4-byte numbers, 2 access characters, a
// 2-byte area, a 4-byte offset and a 2-byte name length. The name follows it.
constexpr size_t kVarRecordSize = 26;
constexpr size_t kBoundsSize = 8;

// The classes whose details are one number, and one more whose bytes are never swapped.
constexpr std::array<uint32_t, 2> kValueClasses = {13, 23};
constexpr uint32_t kUnswappedClass = 21;

struct SdbHeader {
  uint32_t size = 0;
  uint32_t project_id = 0;
  uint32_t crc = 0;
  uint32_t file_size = 0;
};

struct SdbVarRecord {
  uint32_t kind = 0;
  uint32_t size = 0;
  uint32_t type = 0;
  std::array<char, 2> access{};
  uint16_t area = 0;
  uint32_t offset = 0;
  uint16_t name_length = 0;
};

// Leaves the cursor at the first section.
SdbHeader ReadHeader(ByteReader& in) {
  SdbHeader header;
  const uint32_t format = in.U32();
  header.size = in.U32();
  const uint32_t revision = in.U32();
  header.project_id = in.U32();
  // A checksum counts only together with the file size behind it.
  if (header.size >= kSealedHeaderSize) {
    header.crc = in.U32();
    header.file_size = in.U32();
  }
  if (format != kFormat || revision > kLatestRevision || header.size < kShortHeaderSize) in.Fail();
  // Goes by the stated size, so extra fields in a header longer than 24 bytes are passed over.
  in.Seek(header.size);
  return header;
}

// The checksum takes the header for zeros.
bool IsIntact(ByteView image, const SdbHeader& header) {
  // A header without a file size has nothing to check against and is accepted; so is one with a
  // matching size but a checksum of 0.
  if (header.file_size == 0) return true;
  if (header.file_size != image.size()) return false;
  if (header.crc == 0) return true;
  constexpr uint8_t kZero = 0;
  uint32_t crc = CRC32Init();
  for (uint32_t i = 0; i < header.size; ++i) crc = CRC32Update2(crc, &kZero, 1);
  crc = CRC32Update2(crc, image.data() + header.size, header.file_size - header.size);
  return CRC32Finish2(crc) == header.crc;
}

// Goes to the end of what began at `start`. An end outside the image leaves the cursor where it is.
void PassOver(ByteReader& in, size_t start, uint32_t size, size_t min_size) {
  // The minimum guarantees progress: a section of size 0 would otherwise send FindSection back to
  // the same place forever.
  if (size < min_size) return in.Fail();
  // Compares with the bytes left from `start`. In an image of 150 bytes and with start 100, size
  // 40 moves the cursor to 140, while size 60 exceeds the 50 left and does not move it.
  if (size <= in.position() + in.remaining() - start) in.Seek(start + size);
}

// Answers the record count of the next section of that kind, with the cursor at its first record.
uint32_t FindSection(ByteReader& in, SdbKind wanted) {
  // Searches forward only, from the cursor, so the type section must lie before the variable
  // section.
  while (in.ok()) {
    const size_t start = in.position();
    const uint32_t kind = in.U32();
    const uint32_t size = in.U32();
    in.Skip(sizeof(uint32_t));
    const uint32_t count = in.U32();
    // Each record takes at least 8 bytes, so a count that the rest of the image cannot hold is
    // answered as 0.
    if (kind == wanted && size != 0) return in.Holds(count, kMinRecordSize) ? count : 0;
    PassOver(in, start, size, kSectionHeaderSize);
  }
  return 0;
}

// As far as the name.
SdbVarRecord ReadVarRecord(ByteReader& in) {
  SdbVarRecord record;
  record.kind = in.U32();
  record.size = in.U32();
  record.type = in.U32();
  in.Skip(sizeof(uint32_t));
  for (char& character : record.access) character = static_cast<char>(in.U8());
  record.area = in.U16();
  record.offset = in.U32();
  record.name_length = in.U16();
  return record;
}

const SymStructDetails* ReadStruct(ByteReader& in, uint32_t type_count, SymbolFile& file) {
  const uint32_t count = in.U32();
  // The count comes from the image and is checked against the bytes left before memory is set
  // aside for it.
  std::vector<SymStructMember> members(in.Holds(count, kVarRecordSize) ? count : 0);
  for (SymStructMember& member : members) {
    const SdbVarRecord record = ReadVarRecord(in);
    member = {file.symbols.Keep(in.Text(record.name_length)), record.type};
    // Compared with the announced count and not with the types read so far, as a member may refer
    // to a type that comes later.
    if (record.type >= type_count) in.Fail();
  }
  return file.types.KeepStruct(std::move(members));
}

const SymArrayDetails* ReadArray(ByteReader& in, uint32_t type_count, SymbolFile& file) {
  const uint32_t element_type = in.U32();
  const uint32_t count = in.U32();
  if (element_type >= type_count) in.Fail();
  std::vector<SymArrayBounds> dimensions(in.Holds(count, kBoundsSize) ? count : 0);
  // Braces evaluate from left to right, so the first number in the image becomes the first bound.
  for (SymArrayBounds& bounds : dimensions) bounds = {in.I32(), in.I32()};
  return file.types.KeepArray(element_type, std::move(dimensions));
}

TypeListEntry ReadType(ByteReader& in, uint32_t type_count, SymbolFile& file) {
  const size_t start = in.position();
  const uint32_t kind = in.U32();
  const uint32_t record_size = in.U32();
  TypeListEntry type{};
  type.type_class = in.U32();
  type.size = in.U32();
  const uint16_t name_length = in.U16();
  if (kind != SDBT_TYPE) {
    // An unknown record still takes up a place in the list. Type ids are positions, so leaving it
    // out would shift all the later ones.
    ++file.placeholder_types;
    // 18 bytes have been read by now, but the record may be as short as 8; seeking from its start
    // then moves the cursor back to where the next record begins.
    PassOver(in, start, record_size, kMinRecordSize);
    return {TYPE_NONE, 0, nullptr, nullptr};
  }

  type.name = file.symbols.Keep(in.Text(name_length));
  if (type.type_class == SYMARTI_CLASS_STRUCT) {
    type.details = ReadStruct(in, type_count, file);
  } else if (type.type_class == SYMARTI_CLASS_ARRAY) {
    type.details = ReadArray(in, type_count, file);
  } else if (std::ranges::count(kValueClasses, type.type_class) != 0) {
    type.details = file.types.KeepValue(in.U32());
  }
  // Records that overlapped could have the same bytes read, and kept, over and over.
  PassOver(in, start, record_size, in.position() - start);
  return type;
}

// Only for entries of class SYMARTI_CLASS_ARRAY, whose details are known to be SymArrayDetails.
uint32_t ElementOf(const TypeListEntry& array) {
  return static_cast<const SymArrayDetails*>(array.details)->element_type;
}

// The number of bytes to reverse as one unit, 0 for none. A 4-byte value type gives 4; strings,
// structs and sizes above 255 give 0.
uint8_t OwnSwapUnit(const TypeListEntry& type) {
  const bool swapped = type.type_class != SYMARTI_CLASS_STRING &&
                       type.type_class != SYMARTI_CLASS_STRUCT &&
                       type.type_class != kUnswappedClass && type.type_class != TYPE_NONE;
  return swapped && type.size <= UINT8_MAX ? static_cast<uint8_t>(type.size) : 0;
}

// By type id; an array has that of its innermost element. Empty when an array leads back to itself.
std::optional<ByteVector> SwapUnits(const TypeList& types) {
  // Follows each array to its innermost element without recursion, then gives all the ids on the
  // way the same unit. If type 0 is an array of 1, type 1 an array of 2, and type 2 has 2 bytes,
  // the chain 0, 1, 2 is filled with 2. Ids already known end a walk early. The element ids must
  // be in range, which ReadArray has checked.
  ByteVector units(types.size());
  std::vector<bool> known(types.size());
  std::vector<uint32_t> chain;
  for (uint32_t first = 0; first < types.size(); ++first) {
    uint32_t id = first;
    for (; !known[id] && types[id].type_class == SYMARTI_CLASS_ARRAY; id = ElementOf(types[id])) {
      // A chain as long as the type list that still meets an array must have visited some type
      // twice. A single type 0 that is an array of 0 is caught on its second step.
      if (chain.size() == types.size()) return std::nullopt;
      chain.push_back(id);
    }
    const uint8_t unit = known[id] ? units[id] : OwnSwapUnit(types[id]);
    for (chain.push_back(id); !chain.empty(); chain.pop_back()) {
      units[chain.back()] = unit;
      known[chain.back()] = true;
    }
  }
  return units;
}

// Structs, and arrays of structs or arrays, go by "DATA"; other types go by their own name. A
// placeholder type has a null name and gives an empty string.
const char* SymbolTypeName(const TypeList& types, uint32_t id) {
  const TypeListEntry& type = types[id];
  if (type.type_class == SYMARTI_CLASS_STRUCT) return "DATA";
  if (type.type_class == SYMARTI_CLASS_ARRAY) {
    const uint32_t element_class = types[ElementOf(type)].type_class;
    if (element_class == SYMARTI_CLASS_STRUCT || element_class == SYMARTI_CLASS_ARRAY) {
      return "DATA";
    }
  }
  return type.name != nullptr ? type.name : "";
}

void ReadSymbol(ByteReader& in, ByteView swap_units, SymbolFile& file) {
  const size_t start = in.position();
  const SdbVarRecord record = ReadVarRecord(in);
  if (record.kind != SDBT_VAR) {
    ++file.placeholder_symbols;
    SymbolListEntry& placeholder = file.symbols.Add("", "NONE");
    placeholder.type = SYMARTI_NO_TYPE_ID;
    placeholder.access[0] = 'n';
    return PassOver(in, start, record.size, kMinRecordSize);
  }
  // Must come before the record's type is used as an index into the types and the swap units.
  if (record.type >= file.types.size()) return in.Fail();

  SymbolListEntry& symbol = file.symbols.Add(in.Text(record.name_length), {});
  symbol.type = record.type;
  symbol.type_name = SymbolTypeName(file.types, record.type);
  symbol.area = record.area;
  symbol.offset = record.offset;
  symbol.size = file.types[record.type].size;
  std::ranges::copy(record.access, symbol.access);
  symbol.swap_unit = swap_units[record.type];
}

}  // namespace

std::optional<SymbolFile> ParseSymbolFile(ByteView image, Seal seal) {
  ByteReader in(image);
  const SdbHeader header = ReadHeader(in);
  if (!in.ok() || (seal == Seal::kVerify && !IsIntact(image, header))) return std::nullopt;

  SymbolFile file;
  file.project_id = header.project_id;
  const uint32_t type_count = FindSection(in, kTypeSection);
  for (uint32_t i = 0; i < type_count && in.ok(); ++i) {
    file.types.Add(ReadType(in, type_count, file));
  }
  // SwapUnits follows element ids unchecked, so it must not run on a type section that failed.
  if (!in.ok()) return std::nullopt;
  const auto swap_units = SwapUnits(file.types);
  if (!swap_units) return std::nullopt;

  const uint32_t symbol_count = FindSection(in, kVarSection);
  // FindSection allowed for 8 bytes a record, but a real one takes at least 26. For 30 records in
  // 260 bytes, space for 10 is reserved, plus the spare ones.
  file.symbols.Reserve(std::min<size_t>(symbol_count, in.remaining() / kVarRecordSize) +
                       kSpareSymbols);
  for (uint32_t i = 0; i < symbol_count && in.ok(); ++i) ReadSymbol(in, *swap_units, file);
  if (!in.ok()) return std::nullopt;
  return file;
}

// Looks for the last dot or separator, whichever comes later: "a.b/plc.sdb" becomes "a.b/plc",
// while "a.b/plc" stays as it is because its last hit is the slash.
std::string WithoutExtension(std::string_view path) {
  const size_t last = path.find_last_of("./\\");
  const bool has_extension = last != std::string_view::npos && path[last] == '.';
  return std::string(has_extension ? path.substr(0, last) : path);
}

}  // namespace obrinda::symbolic
