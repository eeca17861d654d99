#include "tests/host/rig/site.h"

#include <map>

namespace obrinda::test {
namespace {

namespace v2 = peers::v2;
namespace v3 = peers::v3;

constexpr uint16_t kGatewayPort = 1217;
constexpr uint16_t kV2Port = 1200;

template <typename Project, typename TypeClass>
Project Translated(const Site::Project& project, const std::map<uint32_t, TypeClass>& by_size) {
  Project translated;
  for (const auto& [name, size] : project) {
    translated.variables.push_back({name, Scalar(by_size.at(size))});
  }
  return translated;
}

v3::Project ForV3(const Site::Project& project) {
  return Translated<v3::Project, v3::TypeClass>(
      project, {{1, v3::kByte}, {2, v3::kInt}, {4, v3::kDint}, {8, v3::kLreal}});
}

v2::Project ForV2(const Site::Project& project) {
  return Translated<v2::Project, v2::TypeClass>(
      project, {{1, v2::kByte}, {2, v2::kInt}, {4, v2::kDint}, {8, v2::kLreal}});
}

}  // namespace

std::unique_ptr<Site> Site::Make(Family family, const Project& project) {
  if (family == Family::kV2) return std::make_unique<V2Site>(ForV2(project));
  return std::make_unique<V3Site>(ForV3(project));
}

std::string Site::Parameters(const HostSettings& settings) const {
  return (family_ == Family::kV2 ? "ARTI\t\t" : "GATEWAY3\t\t") +
         std::to_string(settings.timeout_s) + "\t\t\t" + std::to_string(settings.debug_level) +
         "\t127.0.0.1\t\t0001\t" + settings.prefix;
}

V3Site::V3Site(v3::Project project, v3::Options options)
    : Site(Family::kV3),
      plc(std::move(project), std::move(options)),
      gateway(plc, {}, kGatewayPort) {}

void V3Site::ChangeProject(const Project& project) { plc.ChangeProject(ForV3(project)); }

V2Site::V2Site(v2::Project project, v2::Options options)
    : Site(Family::kV2),
      plc(std::move(project), std::move(options)),
      server(plc, v2::Link::kLevel2Route, {.port = kV2Port}) {}

void V2Site::ChangeProject(const Project& project) { plc.ChangeProject(ForV2(project)); }

}  // namespace obrinda::test
