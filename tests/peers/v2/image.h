// The memory of a stand-in V2 controller, and where its variables lie.
#pragma once

#include <map>

#include "tests/peers/common/packing.h"
#include "tests/peers/v2/project.h"

namespace obrinda::peers::v2 {

struct Place {
  Address at;
  uint32_t size = 0;  // 0 for a bit

  uint32_t octets() const { return std::max(size, 1U); }
};

class Image {
 public:
  Image(std::endian order, uint32_t area_size);

  // The project must be linked. The markers, inputs and outputs stay as they are, and so do the
  // variables that keep name and size.
  void Load(const Project& project);

  // A variable, or a direct address.
  std::optional<Place> Find(std::string_view name) const;
  bool Holds(const Place& place) const;

  // Of places that it holds.
  void Read(const Place& place, Packer& out) const;
  void Write(const Place& place, OctetView value);

 private:
  size_t OctetOfBit(uint32_t bit) const;

  std::endian order_;
  std::vector<Octets> areas_;
  std::map<std::string, Place, std::less<>> variables_;
};

}  // namespace obrinda::peers::v2
