// Browsing the symbol tree, and describing types.
#include "tests/peers/v3/services.h"

namespace obrinda::peers::v3 {
namespace {

constexpr uint32_t kTagResult = 0x14;
constexpr uint32_t kTagArea = 0x1F;
constexpr uint32_t kTagBranch = 0x30;
constexpr uint32_t kTagLeaf = 0x31;
constexpr uint32_t kTagStartIndex = 0x32;
constexpr uint32_t kTagTypeReference = 0x33;
constexpr uint32_t kTagTypeClass = 0x35;
constexpr uint32_t kTagTypeLayout = 0x36;
constexpr uint32_t kTagTypeResult = 0x37;
constexpr uint32_t kTagAreaEntry = 0x38;
constexpr uint32_t kTagInterface = 0x39;
constexpr uint32_t kTagWithAddresses = 0x40;
constexpr uint32_t kTagOffset = 0x42;
constexpr uint32_t kTagType = 0xB4;

constexpr size_t kMostDimensions = 3;

bool WantsAddresses(RequestReader& in) {
  if (!in.NextIs(kTagWithAddresses)) return false;
  Require(in.U32(kTagWithAddresses) == 1, "the address flag is not 1");
  return true;
}

void WriteBranch(ReplyWriter& out, const std::string& name) {
  out.Open(kTagBranch, kAt2).U16(name.size() + 1).Text(name);
  out.Close();
}

void WriteLeaf(Call& call, const std::string& name, const TypeRef& type, Access access,
               uint32_t interface) {
  call.out.Open(kTagLeaf, kAt2).U16(name.size() + 1).U32(type->type_class).U32(access);
  call.out.U32(type->size).Text(name).Align(4).U32(interface).U32(call.state.image.NodeOf(type));
  call.out.Close();
}

void RootNodes(Call& call) {
  call.in.End();
  call.out.U16Tag(kTagResult, kOk);
  for (const Application& application : call.state.image.applications()) {
    const Image::Branch* root = call.state.image.FindBranch(application.name);
    if (root == nullptr) continue;
    WriteBranch(call.out, application.name);
    call.out.Open(kTagAreaEntry).U32(root->interface).Raw(AreaSeal(call.state, root->interface));
    call.out.Close();
  }
}

void WriteChild(Call& call, const Image::Child& child, bool with_addresses) {
  if (!child.area) return WriteBranch(call.out, child.name);
  const Image::Area& area = call.state.image.areas()[*child.area];
  WriteLeaf(call, child.name, area.variable.type, area.variable.access, area.interface);
  if (with_addresses) call.out.U32Tag(kTagArea, *child.area);
}

// What an honest client can only get wrong because the project changed under it.
[[noreturn]] void Outdated(const Call& call, const std::string& what) {
  if (call.state.generation == 1) throw Malformed(what);
  throw Refusal{kNoSuchObject};
}

void Browse(Call& call) {
  const bool with_addresses = WantsAddresses(call.in);
  const uint32_t interface = call.in.U32(kTagInterface);
  const uint32_t start = call.in.U32(kTagStartIndex);
  const std::string path = call.in.SizedText(kTagBranch);
  call.in.End();

  const Image::Branch* branch = call.state.image.FindBranch(path);
  if (branch == nullptr || branch->interface != interface || start > branch->children.size()) {
    Outdated(call, "no child " + std::to_string(start) + " of " + path + " in that interface");
  }
  for (size_t i = start; i < branch->children.size(); ++i) {
    const size_t before = call.out.size();
    WriteChild(call, branch->children[i], with_addresses);
    if (i - start == call.options.children_per_reply || !call.Fits(kResultTagSize)) {
      call.out.CutTo(before);
      return call.out.U16Tag(kTagResult, kMoreFollow);
    }
  }
  call.out.U16Tag(kTagResult, kOk);
}

// Of the two sizes, the one that does not count is 0, so that taking it shows.
void WriteLayout(Call& call, const Type& type) {
  ReplyWriter& out = call.out.Open(kTagTypeLayout);
  if (type.type_class == kStruct) {
    out.U32(0).U32(type.size).U32(type.members.size());
  } else {
    out.U32(type.size).U32(0);
  }
  if (type.type_class == kArray) {
    out.U32(call.state.image.NodeOf(type.element)).U16(type.bounds.size());
    for (size_t i = 0; i < kMostDimensions; ++i) {
      const Bounds range = i < type.bounds.size() ? type.bounds[i] : Bounds();
      out.U32(range.lower).U32(range.upper);
    }
  }
  out.Close();
}

void DescribeType(Call& call) {
  const bool with_addresses = WantsAddresses(call.in);
  Unpacker reference = call.in.Data(kTagTypeReference);
  const uint32_t interface = reference.U32();
  const uint32_t node = reference.U32();
  reference.End();
  call.in.End();

  const Type* type = call.state.image.FindType(node);
  if (type == nullptr) Outdated(call, "no type node " + HexNumber(node));
  call.out.U16Tag(kTagTypeResult, kOk);
  call.out.Open(kTagType).U32Tag(kTagTypeClass, type->type_class);
  WriteLayout(call, *type);
  for (const Member& member : type->members) {
    WriteLeaf(call, member.name, member.type, member.access, interface);
    if (!with_addresses) continue;
    call.out.U32Tag(kTagArea, 0);
    call.out.U32Tag(kTagOffset, member.offset);
  }
}

constexpr ServiceRow kServices[] = {
    {kRootNodes, RootNodes, RefuseWith<kTagResult>},
    {kBrowse, Browse, RefuseWith<kTagResult>},
    {kDescribeType, DescribeType, RefuseWith<kTagTypeResult>},
};

}  // namespace

std::span<const ServiceRow> SymbolServices() { return kServices; }

Octets AreaSeal(const State& state, uint32_t interface) {
  Octets seal;
  Packer(seal).Raw(AsOctets("AreaSeal")).U32(interface).U32(state.generation);
  return seal;
}

}  // namespace obrinda::peers::v3
