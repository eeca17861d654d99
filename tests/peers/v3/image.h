// A project as the controller holds it: the symbol tree, the numbered types and the memory.
#pragma once

#include <optional>
#include <unordered_map>

#include "tests/peers/common/packing.h"
#include "tests/peers/v3/project.h"

namespace obrinda::peers::v3 {

// Where a value lies. Every variable has an area to itself.
struct Place {
  uint32_t area = 0;
  uint32_t offset = 0;
  uint32_t size = 0;
  Access access = kReadWrite;

  bool Overlaps(const Place& other) const {
    return area == other.area && offset < other.offset + other.size && other.offset < offset + size;
  }
};

// Names match whatever the case of their letters.
class Image {
 public:
  struct Area {
    Variable variable;
    uint32_t interface = 0;
    Octets memory;
  };
  struct Child {
    std::string name;
    std::optional<uint32_t> area;  // none for a branch
  };
  struct Branch {
    uint32_t interface = 0;
    std::vector<Child> children;
  };

  Image() = default;
  explicit Image(Project project);

  std::vector<Application>& applications() { return applications_; }
  Application* FindApplication(std::string_view name);
  const Branch* FindBranch(std::string_view path) const;
  const std::vector<Area>& areas() const { return areas_; }

  uint32_t NodeOf(const TypeRef& type) const { return nodes_.at(type.get()); }
  const Type* FindType(uint32_t node) const;

  // A variable, or an element or member of one: "App.Main.motors[2].speed".
  std::optional<Place> Find(std::string_view name) const;
  std::optional<Place> Find(uint32_t interface, uint32_t area, uint32_t offset,
                            uint32_t size) const;
  std::span<uint8_t> Memory(const Place& place) {
    return std::span(areas_[place.area].memory).subspan(place.offset, place.size);
  }

 private:
  void Add(Variable variable);
  void Number(const TypeRef& type);

  std::vector<Application> applications_;
  std::vector<Area> areas_;
  std::vector<const Type*> types_;
  std::unordered_map<const Type*, uint32_t> nodes_;
  // Both by the full name in lower case.
  std::unordered_map<std::string, Branch> branches_;
  std::unordered_map<std::string, uint32_t> variables_;
};

}  // namespace obrinda::peers::v3
