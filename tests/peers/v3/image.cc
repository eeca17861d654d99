/*
 * Keeps each variable of a project in a memory area of its own, and resolves names or numeric
 * addresses to places in those areas. Building the image also records the tree of names for
 * browsing and numbers every type that is reachable from a variable. A lookup by name finds the
 * longest matching variable first and then walks the rest of the path through array elements and
 * members, narrowing the access on its way. Case is ignored because both stored keys and searched
 * paths are lowered.
 */
#include "tests/peers/v3/image.h"

#include <charconv>
#include <utility>

namespace obrinda::peers::v3 {
namespace {

// Apart from each other and from the areas, so that a mix-up shows.
constexpr uint32_t kFirstInterface = 0x1000;
constexpr uint32_t kFirstTypeNode = 0x200000;

constexpr size_t kNone = std::string_view::npos;

// Converts only the letters A to Z, whatever the locale.
std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& letter : lower) {
    if (letter >= 'A' && letter <= 'Z') letter += 'a' - 'A';
  }
  return lower;
}

bool Take(std::string_view& path, char sign) {
  if (!path.starts_with(sign)) return false;
  path.remove_prefix(1);
  return true;
}

// Both take one step off the path, move the place, and answer the type there or null.
const Type* EnterElement(const Type& array, std::string_view& path, Place& place) {
  if (array.type_class != kArray) return nullptr;
  uint32_t position = 0;
  for (const Bounds& range : array.bounds) {
    int32_t index = 0;
    const auto [end, error] = std::from_chars(path.data(), path.data() + path.size(), index);
    if (error != std::errc() || index < range.lower || index > range.upper) return nullptr;
    path.remove_prefix(end - path.data());
    // The last index must be followed by a bracket and the others by a comma, so too few or too
    // many indexes fail here.
    if (!Take(path, &range == &array.bounds.back() ? ']' : ',')) return nullptr;
    // The last index varies fastest. For bounds 0..1 and 1..3, the path "1,2]" gives 1, then 1 * 3
    // + (2 - 1) = 4; with elements of 2 bytes the offset grows by 8.
    position = position * (range.upper - range.lower + 1) + (index - range.lower);
  }
  place.offset += position * array.element->size;
  return array.element.get();
}

const Type* EnterMember(const Type& structure, std::string_view& path, Place& place) {
  const std::string_view name = path.substr(0, path.find_first_of(".["));
  path.remove_prefix(name.size());
  for (const Member& member : structure.members) {
    // Only the member's name needs lowering, as Find has already lowered the whole path.
    if (Lower(member.name) != name) continue;
    place.offset += member.offset;
    // A member can take rights away but can't grant any that the variable or an outer structure
    // lacks.
    place.access = static_cast<Access>(place.access & member.access);
    return member.type.get();
  }
  return nullptr;
}

// Follows the path until it is used up; an empty path means the whole variable. Each step must
// begin with a bracket or a dot.
std::optional<Place> Descend(const Type* type, std::string_view path, Place place) {
  while (!path.empty()) {
    if (Take(path, '[')) {
      type = EnterElement(*type, path, place);
    } else {
      type = Take(path, '.') ? EnterMember(*type, path, place) : nullptr;
    }
    if (type == nullptr) return std::nullopt;
  }
  place.size = type->size;
  return place;
}

}  // namespace

Image::Image(Project project) : applications_(std::move(project.applications)) {
  for (Variable& variable : project.variables) Add(std::move(variable));
}

void Image::Add(Variable variable) {
  const std::string& name = variable.name;
  const uint32_t area = areas_.size();
  size_t dot = name.find('.');
  if (dot == kNone || !variables_.emplace(Lower(name), area).second) {
    throw std::invalid_argument(name + " names no application, or comes twice");
  }
  const std::string root = name.substr(0, dot);
  const Application* application = FindApplication(root);
  if (application == nullptr) application = &applications_.emplace_back(Application{root});
  // Derived from the application's index, which stays valid when the vector grows: the second
  // application gets 0x1001.
  const uint32_t interface = kFirstInterface + (application - applications_.data());

  // Walks the name dot by dot. "App.Main.v7" puts "Main" under "app" and then "v7", with its area,
  // under "app.main".
  while (dot != kNone) {
    const size_t next = name.find('.', dot + 1);
    Branch& branch = branches_[Lower(name.substr(0, dot))];
    branch.interface = interface;
    if (next == kNone) {
      branch.children.push_back({name.substr(dot + 1), area});
    } else if (FindBranch(name.substr(0, next)) == nullptr) {
      branch.children.push_back({name.substr(dot + 1, next - dot - 1)});
    }
    dot = next;
  }
  Number(variable.type);
  Octets memory(variable.type->size);
  // The variable is moved only now, because the name above is a reference into it and its type was
  // still needed for the size.
  areas_.push_back({std::move(variable), interface, std::move(memory)});
}

void Image::Number(const TypeRef& type) {
  // A type used in several places gets a single number. Both containers grow together, so that
  // FindType can turn the number back into an index.
  if (!nodes_.emplace(type.get(), kFirstTypeNode + types_.size()).second) return;
  types_.push_back(type.get());
  if (type->element) Number(type->element);
  for (const Member& member : type->members) Number(member.type);
}

Application* Image::FindApplication(std::string_view name) {
  for (Application& application : applications_) {
    if (Lower(application.name) == Lower(name)) return &application;
  }
  return nullptr;
}

const Image::Branch* Image::FindBranch(std::string_view path) const {
  const auto found = branches_.find(Lower(path));
  return found == branches_.end() ? nullptr : &found->second;
}

const Type* Image::FindType(uint32_t node) const {
  // A number below the first node wraps to a huge unsigned value, so one comparison covers both
  // ends of the range.
  return node - kFirstTypeNode < types_.size() ? types_[node - kFirstTypeNode] : nullptr;
}

std::optional<Place> Image::Find(std::string_view name) const {
  const std::string lower = Lower(name);
  // Tries the longest name first and shortens it at each dot or bracket. "app.main.v7[2].x" is
  // tried whole, then as "app.main.v7[2]" and then as "app.main.v7", after which Descend handles
  // "[2].x".
  for (size_t end = lower.size(); end != 0 && end != kNone;
       end = lower.find_last_of(".[", end - 1)) {
    const auto found = variables_.find(lower.substr(0, end));
    if (found == variables_.end()) continue;
    const Variable& variable = areas_[found->second].variable;
    return Descend(variable.type.get(), std::string_view(lower).substr(end),
                   {.area = found->second, .access = variable.access});
  }
  return std::nullopt;
}

std::optional<Place> Image::Find(uint32_t interface, uint32_t area, uint32_t offset,
                                 uint32_t size) const {
  if (area >= areas_.size() || areas_[area].interface != interface) return std::nullopt;
  // Added in 64 bits because in 32 an offset of 0xFFFFFFFF and a size of 2 would wrap to 1 and
  // pass.
  if (uint64_t{offset} + size > areas_[area].memory.size()) return std::nullopt;
  return Place{area, offset, size, areas_[area].variable.access};
}

}  // namespace obrinda::peers::v3
