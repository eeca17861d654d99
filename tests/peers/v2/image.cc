#include "tests/peers/v2/image.h"

#include <cstdio>

namespace obrinda::peers::v2 {
namespace {

uint64_t EndOf(const Place& place) {
  if (place.size == 0) return (uint64_t{place.at.offset} / kBitsPerWord + 1) * 2;
  return uint64_t{place.at.offset} + place.size;
}

uint8_t MaskOfBit(uint32_t bit) { return 1U << bit % 8; }

std::optional<Place> DirectAddress(const std::string& text) {
  char area_letter = 0;
  char size_letter = 0;
  uint32_t number = 0;
  uint32_t bit = 0;
  // NOLINTNEXTLINE(cert-err34-c): the text is the test's own
  const int found = sscanf(text.c_str(), "%%%c%c%u.%u", &area_letter, &size_letter, &number, &bit);
  const size_t area = std::string_view("MIQ").find(area_letter);
  const size_t size = std::string_view("XBW?D").find(size_letter);
  if (area == std::string::npos || size == std::string::npos || found != (size == 0 ? 4 : 3)) {
    return std::nullopt;
  }
  if (size == 0) return Place{BitAt(static_cast<Area>(area), number, bit)};
  const auto octets = static_cast<uint32_t>(size);
  return Place{{static_cast<Area>(area), number * octets}, octets};
}

}  // namespace

Image::Image(std::endian order, uint32_t area_size)
    : order_(order), areas_(kData, Octets(area_size)) {}

void Image::Load(const Project& project) {
  const Image former = *this;
  areas_.resize(kData);
  variables_.clear();
  for (const Variable& variable : project.variables) {
    const Place place{*variable.at, variable.type->size};
    variables_.emplace(variable.name, place);
    if (place.at.area >= areas_.size()) areas_.resize(place.at.area + 1);
    if (!Holds(place)) areas_[place.at.area].resize(EndOf(place));

    const auto old = former.variables_.find(variable.name);
    if (old == former.variables_.end() || old->second.size != place.size) continue;
    Octets value;
    Packer out(value);
    former.Read(old->second, out);
    Write(place, value);
  }
}

std::optional<Place> Image::Find(std::string_view name) const {
  if (const auto found = variables_.find(name); found != variables_.end()) return found->second;
  return DirectAddress(std::string(name));
}

bool Image::Holds(const Place& place) const {
  return place.at.area < areas_.size() && EndOf(place) <= areas_[place.at.area].size();
}

void Image::Read(const Place& place, Packer& out) const {
  const OctetView area = areas_[place.at.area];
  if (place.size != 0) {
    out.Raw(area.subspan(place.at.offset, place.size));
  } else {
    out.U8((area[OctetOfBit(place.at.offset)] & MaskOfBit(place.at.offset)) != 0);
  }
}

void Image::Write(const Place& place, OctetView value) {
  Octets& area = areas_[place.at.area];
  if (place.size != 0) {
    std::ranges::copy(value, area.data() + place.at.offset);
    return;
  }
  uint8_t& octet = area[OctetOfBit(place.at.offset)];
  octet &= ~MaskOfBit(place.at.offset);
  if (value[0] != 0) octet |= MaskOfBit(place.at.offset);
}

// Bits are counted within words.
size_t Image::OctetOfBit(uint32_t bit) const {
  return bit / 8 ^ (order_ == std::endian::big ? 1 : 0);
}

}  // namespace obrinda::peers::v2
