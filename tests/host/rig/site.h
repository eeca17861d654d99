// A stand-in controller of either family where the driver looks for it: on its fixed port of
// 127.0.0.1. So there is one of each family at a time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/peers/gateway/tcp_gateway.h"
#include "tests/peers/v2/server.h"

namespace obrinda::test {

enum class Family { kV3, kV2 };

struct HostSettings {
  // Generous, unless it is the subject.
  int timeout_s = 30;
  int debug_level = 0;
  std::string prefix;
};

// Kill and Revive are for one thread at a time, the rest for any.
class Site {
 public:
  // A BYTE, INT, DINT or LREAL.
  struct Variable {
    std::string name;
    uint32_t size = 4;
  };
  using Project = std::vector<Variable>;

  static std::unique_ptr<Site> Make(Family family, const Project& project);
  virtual ~Site() = default;

  // The text with which comdrv_main finds it.
  std::string Parameters(const HostSettings& settings = {}) const;

  virtual void Set(const std::string& name, const peers::Octets& value) = 0;
  virtual peers::Octets Get(const std::string& name) const = 0;
  virtual void ChangeProject(const Project& project) = 0;
  virtual bool running() const = 0;

  // The variables keep their values.
  virtual void Kill() = 0;
  virtual void Revive() = 0;
  // Of the peer at the other end of the connection: the gateway, or the V2 controller.
  virtual peers::FaultPlan& faults() = 0;
  virtual peers::FaultPlan& controller_faults() = 0;

  virtual int open_connections() const = 0;
  virtual std::vector<std::string> complaints() const = 0;

 protected:
  explicit Site(Family family) : family_(family) {}

 private:
  const Family family_;
};

class V3Site final : public Site {
 public:
  explicit V3Site(peers::v3::Project project, peers::v3::Options options = {});

  void Set(const std::string& name, const peers::Octets& value) override {
    plc.SetBytes(name, value);
  }
  peers::Octets Get(const std::string& name) const override { return plc.GetBytes(name); }
  void ChangeProject(const Project& project) override;
  bool running() const override { return plc.GetRunState("App") == peers::v3::kRunning; }
  void Kill() override { gateway.Stop(); }
  void Revive() override { gateway.Start(); }
  peers::FaultPlan& faults() override { return gateway.faults(); }
  peers::FaultPlan& controller_faults() override { return plc.faults(); }
  int open_connections() const override { return gateway.open_connections(); }
  std::vector<std::string> complaints() const override { return gateway.complaints(); }

  peers::v3::Controller plc;
  peers::v3::TcpGateway gateway;
};

class V2Site final : public Site {
 public:
  explicit V2Site(peers::v2::Project project, peers::v2::Options options = {});

  void Set(const std::string& name, const peers::Octets& value) override {
    plc.SetBytes(name, value);
  }
  peers::Octets Get(const std::string& name) const override { return plc.GetBytes(name); }
  void ChangeProject(const Project& project) override;
  bool running() const override { return plc.GetRunState() == peers::v2::kRunning; }
  void Kill() override { server.Stop(); }
  void Revive() override { server.Start(); }
  peers::FaultPlan& faults() override { return plc.faults(); }
  peers::FaultPlan& controller_faults() override { return plc.faults(); }
  int open_connections() const override { return server.open_connections(); }
  std::vector<std::string> complaints() const override { return server.complaints(); }

  peers::v2::Controller plc;
  peers::v2::Server server;
};

}  // namespace obrinda::test
