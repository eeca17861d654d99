/*
 * Writes a symbol file as a header, a section of types and a section of variables. Types are
 * collected and numbered before anything is written, because the section states their count and
 * the records refer to each other by id. Sizes and checksum are known only afterwards, so they are
 * patched into space left for them, and the header's first 16 bytes come last.
 */
#include "tests/peers/v2/symbol_file.h"

#include <unordered_map>

#include "tests/peers/common/crc32.h"

namespace obrinda::peers::v2 {
namespace {

constexpr uint32_t kFormat = 1;
constexpr size_t kCrcOffset = 16;
constexpr size_t kFileSizeOffset = 20;
constexpr size_t kForeignContent = 26;
constexpr uint8_t kForeignFill = 0xEE;

enum Kind : uint32_t {
  kTypeSection = 2,
  kVariableSection = 3,
  kTypeRecord = 4,
  kVariableRecord = 5,
  kForeign = 7,
};

// Sections and records alike begin with their kind and their whole size.
template <typename Content>
void WriteItem(Packer& out, Kind kind, const Content& content) {
  const size_t start = out.size();
  out.U32(kind).U32(0);
  content();
  // Counts the 8 bytes of kind and size as well: a foreign item is 8 + 26 = 34 bytes long. Items
  // may nest, since each keeps its own start.
  out.Patch<uint32_t>(start + sizeof kind, out.size() - start);
}

void WriteForeign(Packer& out) {
  WriteItem(out, kForeign, [&] { out.Fill(kForeignContent, kForeignFill); });
}

// The length is one more than the characters, so "BOOL" is written with 5.
void WriteName(Packer& out, const std::string& name) { out.U16(name.size() + 1).Text(name); }

void WriteVariable(Packer& out, const std::string& name, uint32_t type_id, Access access,
                   Address at) {
  WriteItem(out, kVariableRecord, [&] {
    out.U32(type_id).U32(0).U8(access).U8(0).U16(at.area).U32(at.offset);
    WriteName(out, name);
  });
}

class TypeList {
 public:
  explicit TypeList(uint32_t first_id) : first_id_(first_id) {}

  size_t size() const { return types_.size(); }
  uint32_t IdOf(const TypeRef& type) const { return ids_.at(type.get()); }

  void Add(const TypeRef& type) {
    // Types are told apart by object, not by content: two calls of Scalar(kDint) yield two
    // records, while a shared TypeRef yields one.
    if (ids_.contains(type.get())) return;
    if (type->element) Add(type->element);
    for (const Member& member : type->members) Add(member.type);
    // Taken after the parts were added, so an INT array gets id 1 when its INT has 0. The id has
    // to equal the record's position, hence the size before the push.
    ids_[type.get()] = first_id_ + types_.size();
    types_.push_back(type.get());
  }

  void Write(Packer& out) const {
    for (const Type* type : types_) {
      WriteItem(out, kTypeRecord, [&] {
        out.U32(type->type_class).U32(type->size);
        WriteName(out, type->name);
        WriteDetails(out, *type);
      });
    }
  }

 private:
  void WriteDetails(Packer& out, const Type& type) const {
    if (type.type_class == kStruct) {
      out.U32(type.members.size());
      // Offsets count from the start of the struct: two DINT members lie at 0 and 4.
      Address at;
      for (const Member& member : type.members) {
        WriteVariable(out, member.name, IdOf(member.type), kReadWrite, at);
        at.offset += member.type->size;
      }
    } else if (type.type_class == kArray) {
      out.U32(IdOf(type.element)).U32(type.bounds.size());
      for (const Bounds& range : type.bounds) out.U32(range.lower).U32(range.upper);
    } else if (type.type_class == kPointer || type.type_class == kReference) {
      // Scalar gives a pointer or reference no element, and 0 is written then.
      out.U32(type.element ? IdOf(type.element) : 0);
    }
  }

  const uint32_t first_id_;
  // Bare pointers, so the project that owns the types must outlive the list.
  std::vector<const Type*> types_;
  std::unordered_map<const Type*, uint32_t> ids_;
};

template <typename Records>
void WriteSection(Packer& out, const SymbolFileStyle& style, Kind kind, size_t count,
                  const Records& records) {
  if (style.foreign_sections) WriteForeign(out);
  WriteItem(out, kind, [&] {
    out.U32(0).U32(count + (style.foreign_records ? 1 : 0));
    if (style.foreign_records) WriteForeign(out);
    records();
  });
}

}  // namespace

Octets WriteSymbolFile(Project project, const SymbolFileStyle& style) {
  // From here on each variable has a place and the project an id, which are read below without a
  // check.
  project = Linked(std::move(project));
  // The foreign record at the head of the type section uses up id 0, so real types start at 1.
  TypeList types(style.foreign_records ? 1 : 0);
  for (const Variable& variable : project.variables) types.Add(variable.type);

  Octets file;
  Packer out(file);
  out.Fill(style.header_size);
  WriteSection(out, style, kTypeSection, types.size(), [&] { types.Write(out); });
  WriteSection(out, style, kVariableSection, project.variables.size(), [&] {
    for (const auto& [name, type, access, at] : project.variables) {
      WriteVariable(out, name, types.IdOf(type), access, *at);
    }
  });

  // The CRC is taken while the header is still all zeros.
  if (style.header_size >= kCrcOffset + 4) out.Patch(kCrcOffset, Crc32(file));
  // Patched after the checksum was taken, which therefore does not cover the size. The default
  // header of 24 bytes just has room for both, at 16 and 20.
  if (style.header_size >= kFileSizeOffset + 4) out.Patch<uint32_t>(kFileSizeOffset, file.size());
  Octets header;
  Packer(header).U32(kFormat).U32(style.header_size).U32(style.revision).U32(*project.id);
  // Overwrites the first 16 bytes whatever header_size says; a smaller header would lose the start
  // of the first section.
  std::ranges::copy(header, file.begin());
  return file;
}

}  // namespace obrinda::peers::v2
