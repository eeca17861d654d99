// The requests and replies of service group 9 by which the symbol tree and its types are learnt.
#pragma once

#include <optional>
#include <vector>

#include "plc/devices/v3/service_frame.h"
#include "plc/devices/v3/type_cache.h"

namespace obrinda::v3 {

inline constexpr Service kBrowseRoots{9, 7};
inline constexpr Service kBrowseChildren{9, 8};
inline constexpr Service kDescribeType{9, 9};

// A node that has children.
struct Branch {
  std::string name;  // In full.
  uint32_t type_interface = 0;
};

struct Roots {
  uint16_t result = 0;
  std::vector<Branch> branches;
  std::vector<V3AreaEntry> areas;
};

// One reply's share of a branch's children. The names view the reply.
struct Children {
  struct Leaf {
    std::string_view name;
    VarDescription variable;
  };

  std::vector<std::string_view> branches;
  std::vector<Leaf> leaves;
  // The area of the previous reply's last leaf, when the cut fell between the two.
  std::optional<uint32_t> earlier_area;
  bool more = false;
};

std::optional<Roots> DecodeRoots(const Reply& reply);

void EncodeBrowse(Request& request, const Branch& branch, uint32_t start, bool with_addresses);
std::optional<Children> DecodeChildren(const Reply& reply);

void EncodeTypeRequest(Request& request, TypeReference type, bool with_addresses);
std::optional<TypeAnswer> DecodeType(const Reply& reply);

}  // namespace obrinda::v3
