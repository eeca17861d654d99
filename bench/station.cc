#include "bench/station.h"

#include <cstdlib>
#include <fstream>

#include "support/text.h"

namespace obrinda::bench {
namespace {

namespace v2 = peers::v2;
namespace v3 = peers::v3;

constexpr uint16_t kGatewayPort = 1217;
constexpr uint16_t kRoutePort = 1200;

template <typename Project, typename TypeRef>
Project ProjectOf(const Names& names, const TypeRef& type) {
  Project project;
  for (const std::string& name : names) project.variables.push_back({name, type});
  return project;
}

// The two families have unrelated project types, so the branch is chosen at compile time and auto
// takes the type of the one that is kept.
template <typename Controller>
auto ProjectFor(const Names& names) {
  if constexpr (std::is_same_v<Controller, v2::Controller>) {
    return ProjectOf<v2::Project>(names, Scalar(v2::kDint));
  } else {
    return ProjectOf<v3::Project>(names, Scalar(v3::kDint));
  }
}

const char* NameOf(v2::Link link) {
  switch (link) {
    case v2::Link::kLevel2Route:
      return "Tcp/Ip (Level 2 Route)";
    case v2::Link::kLevel4:
      return "Tcp/Ip";
    case v2::Link::kLevel2:
      return "Tcp/Ip (Level 2)";
    case v2::Link::kSerial:
      break;
  }
  return "Serial (RS232)";
}

}  // namespace

Names NumberedNames(size_t count) {
  Names names;
  // Six digits keep the length equal up to 999,999; a higher number makes the name longer.
  for (size_t i = 0; i < count; ++i) names.push_back(Format("App.Plant.Line.variable_%06zu", i));
  return names;
}

// The pointers borrow from names, which must outlive them and stay unchanged.
std::vector<const char*> PointersTo(const Names& names) {
  std::vector<const char*> pointers;
  for (const std::string& name : names) pointers.push_back(name.c_str());
  return pointers;
}

template <typename Controller>
StationOf<Controller>::StationOf(const Names& names) : plc(ProjectFor<Controller>(names)) {}

template <typename Controller>
void StationOf<Controller>::ChangeProject(const Names& names) {
  plc.ChangeProject(ProjectFor<Controller>(names));
}

// The member templates are defined in this file, so other files can link to them only through
// these two instantiations.
template class StationOf<v2::Controller>;
template class StationOf<v3::Controller>;

GatewayStation::GatewayStation(const Names& names)
    : StationOf(names), gateway(plc, {}, kGatewayPort) {
  link_name = "V3, gateway";
  config.interface_type = IT_GATEWAY3;
  config.gateway = GatewayConnection{"Tcp/Ip", "127.0.0.1", kGatewayPort};
  device.parameters = {{0, "Address", "0001"}};
  // Repeats the address and node of config and device, so the three have to change together.
  host_parameters = "GATEWAY3\t\t\t\t\t\t127.0.0.1\t\t0001";
}

UdpStation::UdpStation(const Names& names) : StationOf(names), node(plc) {
  // Left to itself the router takes shared memory for its main network.
  std::ofstream("Velmor.ini") << "[CmpRouter]\r\n0.MainNet=ether x\r\n";
  link_name = "V3, UDP";
  config.interface_type = IT_ARTI3;
  device.parameters = {{0, "Address", node.address_text()}};
}

// Kill only silences the node; the restart happens here, before the silence is lifted.
void UdpStation::Revive() {
  node.Restart();
  node.SetSilent(false);
}

// Only the Level 2 Route asks for a fixed port. The others pass 0, and the TCP ones among them
// give the client the port that the server reports.
V2Station::V2Station(const Names& names, v2::Link link)
    : StationOf(names),
      server(plc, link, {.port = link == v2::Link::kLevel2Route ? kRoutePort : uint16_t{0}}) {
  device.name = NameOf(link);
  link_name = "V2, " + device.name;
  if (link == v2::Link::kSerial) {
    // Replaces an earlier value, so the serial station made last decides where COM2 leads.
    setenv("OBRINDA_COM2", server.device().c_str(), 1);
    device.parameters = {{0, "Port", "COM2"}, {0, "Baudrate", 115200}};
  } else {
    device.parameters = {{0, "Address", "127.0.0.1"}, {0, "Port", server.port()}};
  }
  if (link == v2::Link::kLevel2Route) host_parameters = "ARTI\t\t\t\t\t\t127.0.0.1";
}

}  // namespace obrinda::bench
