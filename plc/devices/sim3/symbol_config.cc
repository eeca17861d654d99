#include "plc/devices/sim3/symbol_config.h"

#include <charconv>
#include <optional>
#include <utility>

#include "components/cmpxmlparser/xml_reader.h"
#include "plc/devices/device.h"
#include "support/text.h"

namespace obrinda::sim3 {
namespace {

constexpr size_t kMaxFolderPathLength = 252;
constexpr std::string_view kAnyName;

// The values, when the element has just these attributes in this order.
template <typename... Names>
auto Match(const char16_t** attributes, Names... names)
    -> std::optional<std::array<std::string, sizeof...(Names)>> {
  std::array<std::string, sizeof...(Names)> values;
  auto value = values.begin();
  for (const std::string_view name : {std::string_view(names)...}) {
    if (*attributes == nullptr) return std::nullopt;
    if (name != kAnyName && name != Narrow(attributes[0])) return std::nullopt;
    *value++ = Narrow(attributes[1]);
    attributes += 2;
  }
  if (*attributes != nullptr) return std::nullopt;
  return values;
}

// A declaration of a namespace does not count as an attribute.
bool HasNoAttributes(const char16_t** attributes) {
  for (; *attributes != nullptr; attributes += 2) {
    if (!std::u16string_view(*attributes).starts_with(u"xmlns")) return false;
  }
  return true;
}

// 0 without digits; empty when it does not fit.
std::optional<int32_t> ToNumber(std::string_view text) {
  text = Trim(text);
  if (text.starts_with('+')) text.remove_prefix(1);
  int32_t number = 0;
  const auto outcome = std::from_chars(text.data(), text.data() + text.size(), number);
  if (outcome.ec == std::errc::result_out_of_range) return std::nullopt;
  return number;
}

char ToAccess(std::string_view text) {
  if (text == "ReadWrite") return 'b';
  if (text == "Read") return 'r';
  return text == "Write" ? 'w' : 'n';
}

class ConfigReader final : public XmlReader {
 public:
  ConfigReader(SymbolConfig* config, std::string* reason) : config_(*config), reason_(*reason) {}

  bool completed() const { return state_ == State::kCompleted; }

 private:
  enum class State : uint8_t {
    kStart,
    kRoot,
    kHeader,
    kTypeList,
    kNodeList,
    kTypeSimple,
    kTypeUserDef,
    kTypeArray,
    kUserDefElement,
    kArrayDim,
    kNode,
    kCompleted,
    kFailed,
  };

  static State If(bool accepted, State next) { return accepted ? next : State::kFailed; }

  void OnStart(const char16_t* name, const char16_t** attributes) override {
    MoveTo(Enter(Narrow(name), attributes));
  }
  void OnEnd(const char16_t* name) override { MoveTo(Leave(Narrow(name))); }

  void MoveTo(State state) {
    state_ = state;
    if (state == State::kFailed) Stop();
  }

  State Enter(std::string_view element, const char16_t** attributes) {
    switch (state_) {
      case State::kStart:
        return If(element == "Symbolconfiguration" && HasNoAttributes(attributes), State::kRoot);
      case State::kRoot:
        if (element == "Header") return State::kHeader;
        if (element == "TypeList") return If(HasNoAttributes(attributes), State::kTypeList);
        return If(element == "NodeList" && HasNoAttributes(attributes), State::kNodeList);
      case State::kTypeList:
        if (element == "TypeSimple") return If(BeginSimple(attributes), State::kTypeSimple);
        if (element == "TypeUserDef") return If(BeginStructure(attributes), State::kTypeUserDef);
        return If(element == "TypeArray" && BeginArray(attributes), State::kTypeArray);
      case State::kTypeUserDef:
        return If(element == "UserDefElement" && AddMember(attributes), State::kUserDefElement);
      case State::kTypeArray:
        return If(element == "ArrayDim" && AddDimension(attributes), State::kArrayDim);
      case State::kNodeList:
      case State::kNode:
        return If(element == "Node" && BeginNode(attributes), State::kNode);
      default:
        return state_;
    }
  }

  State Leave(std::string_view element) {
    switch (state_) {
      case State::kRoot:
        return If(element == "Symbolconfiguration", State::kCompleted);
      case State::kHeader:
        return element == "Header" ? State::kRoot : State::kHeader;
      case State::kTypeList:
        return If(element == "TypeList", State::kRoot);
      case State::kNodeList:
        return If(element == "NodeList", State::kRoot);
      case State::kTypeSimple:
        return element == "TypeSimple" ? EndType() : State::kFailed;
      case State::kTypeUserDef:
        return element == "TypeUserDef" ? EndType() : State::kFailed;
      case State::kTypeArray:
        return element == "TypeArray" ? EndType() : State::kFailed;
      case State::kUserDefElement:
        return If(element == "UserDefElement", State::kTypeUserDef);
      case State::kArrayDim:
        return If(element == "ArrayDim", State::kTypeArray);
      case State::kNode:
        return element == "Node" ? EndNode() : State::kFailed;
      default:
        return state_;
    }
  }

  bool BeginSimple(const char16_t** attributes) {
    const auto values = Match(attributes, "name", "size", kAnyName, "typeclass", "iecname");
    return values && BeginType(Type::Kind::kSimple, *values);
  }

  bool BeginStructure(const char16_t** attributes) {
    const auto values = Match(attributes, "name", "size", "nativesize", "typeclass", "iecname");
    return values && BeginType(Type::Kind::kStructure, *values);
  }

  bool BeginArray(const char16_t** attributes) {
    const auto values =
        Match(attributes, "name", "size", "nativesize", "typeclass", "iecname", "basetype");
    if (!values || !BeginType(Type::Kind::kArray, *values)) return false;
    type_.element_type = values->back();
    return true;
  }

  // Every kind of type begins with the same five attributes.
  bool BeginType(Type::Kind kind, std::span<const std::string> values) {
    type_name_ = values[0];
    const auto size = ToNumber(values[1]);
    if (!size || *size < 0) return RefuseType("has an impossible size");
    type_ = {.kind = kind, .iec_name = values[4], .size = static_cast<uint32_t>(*size)};
    type_.code = CPLCComBase::GetTypeClass(kind == Type::Kind::kStructure ? "DATA" : type_.iec_name,
                                           type_.size);
    return true;
  }

  bool AddMember(const char16_t** attributes) {
    const auto values = Match(attributes, "type", "iecname");
    if (!values) return false;
    const auto& [type, name] = *values;
    type_.members.push_back({type, name});
    return true;
  }

  bool AddDimension(const char16_t** attributes) {
    const auto values = Match(attributes, "minrange", "maxrange");
    if (!values) return false;
    if (type_.dimensions.size() == kMaxDimensions) return RefuseType("has too many dimensions");
    const auto lower = ToNumber(values->front());
    const auto upper = ToNumber(values->back());
    if (!lower || !upper) return RefuseType("has impossible bounds");
    type_.dimensions.push_back({*lower, *upper});
    return true;
  }

  State EndType() {
    config_.types.try_emplace(type_name_, std::exchange(type_, {}));
    return State::kTypeList;
  }

  bool RefuseType(const char* why) {
    reason_ = Format("Type description %s %s", type_name_.c_str(), why);
    return false;
  }

  bool BeginNode(const char16_t** attributes) {
    path_lengths_.push_back(folder_path_.size());
    if (const auto values = Match(attributes, "name", "type", "access")) {
      const auto& [name, type, access] = *values;
      config_.variables.push_back({folder_path_ + name, type, ToAccess(access)});
      return true;
    }
    const auto folder = Match(attributes, "name");
    if (!folder || folder_path_.size() + folder->front().size() > kMaxFolderPathLength) {
      return false;
    }
    folder_path_.append(folder->front()).append(".");
    return true;
  }

  State EndNode() {
    folder_path_.resize(path_lengths_.back());
    path_lengths_.pop_back();
    return path_lengths_.empty() ? State::kNodeList : State::kNode;
  }

  SymbolConfig& config_;
  std::string& reason_;
  State state_ = State::kStart;

  // The type that is being read.
  std::string type_name_;
  Type type_;

  std::string folder_path_;
  std::vector<size_t> path_lengths_;  // What folder_path_ had before each node that is open.
};

}  // namespace

bool ParseSymbolConfig(ByteView document, SymbolConfig* config, std::string* reason) {
  ConfigReader reader(config, reason);
  if (!reader.ok()) *reason = "No XML parser is available";
  // Whatever follows the end of the root element does not matter.
  reader.Parse(document, false);
  return reader.completed();
}

}  // namespace obrinda::sim3
