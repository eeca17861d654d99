// A stand-in controller of either family behind one of the links, and how a client finds it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "obrinda/velmor.h"
#include "tests/peers/gateway/tcp_gateway.h"
#include "tests/peers/node/node.h"
#include "tests/peers/v2/server.h"

namespace obrinda::bench {

// Of variables, all of them DINT.
using Names = std::vector<std::string>;

// "App.Plant.Line.variable_000000" and so on: 30 characters each.
Names NumberedNames(size_t count);
std::vector<const char*> PointersTo(const Names& names);

// Kill and Revive are for one thread at a time, the rest for any.
class Station {
 public:
  virtual ~Station() = default;

  virtual void Set(const std::string& name, int32_t value) = 0;
  virtual int32_t Get(const std::string& name) const = 0;
  virtual void ChangeProject(const Names& names) = 0;
  // The variables keep their values.
  virtual void Kill() = 0;
  virtual void Revive() = 0;
  virtual std::vector<std::string> complaints() const = 0;

  std::string link_name;
  PlcConfig config;
  PlcDeviceDesc device;
  // For comdrv_main, which knows two of the links, each on a fixed port; else empty.
  std::string host_parameters;
};

template <typename Controller>
class StationOf : public Station {
 public:
  void Set(const std::string& name, int32_t value) override { plc.Set(name, value); }
  int32_t Get(const std::string& name) const override { return plc.template Get<int32_t>(name); }
  void ChangeProject(const Names& names) override;

  Controller plc;

 protected:
  explicit StationOf(const Names& names);
};

class GatewayStation final : public StationOf<peers::v3::Controller> {
 public:
  explicit GatewayStation(const Names& names);

  void Kill() override { gateway.Stop(); }
  void Revive() override { gateway.Start(); }
  std::vector<std::string> complaints() const override { return gateway.complaints(); }

  peers::v3::TcpGateway gateway;
};

// It writes the settings, so it is made before the runtime starts.
class UdpStation final : public StationOf<peers::v3::Controller> {
 public:
  explicit UdpStation(const Names& names);

  void Kill() override { node.SetSilent(true); }
  void Revive() override;
  std::vector<std::string> complaints() const override { return node.complaints(); }

  peers::v3::Node node;
};

// On the serial link it sets a variable of the environment, so it is made before the runtime
// starts.
class V2Station final : public StationOf<peers::v2::Controller> {
 public:
  explicit V2Station(const Names& names, peers::v2::Link link = peers::v2::Link::kLevel2Route);

  void Kill() override { server.Stop(); }
  void Revive() override { server.Start(); }
  std::vector<std::string> complaints() const override { return server.complaints(); }

  peers::v2::Server server;
};

}  // namespace obrinda::bench
