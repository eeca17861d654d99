// A small plant for demonstrations, on a controller of either family: a pump keeps a leaking tank
// near its set point.
#pragma once

#include <algorithm>
#include <cstdint>

namespace obrinda::peers {

// For the help text of a program.
inline constexpr char kPlantVariables[] =
    "  App.Main.counter    DINT    counts the cycles\n"
    "  App.Main.state      STRING  \"filling\" or \"draining\"\n"
    "  App.Tank.level      REAL    swings around the set point\n"
    "  App.Tank.setpoint   DINT    changes only when it is written\n"
    "  App.Pump.running    BOOL\n";

namespace plant {

inline constexpr char kCounter[] = "App.Main.counter";
inline constexpr char kState[] = "App.Main.state";
inline constexpr char kLevel[] = "App.Tank.level";
inline constexpr char kSetpoint[] = "App.Tank.setpoint";
inline constexpr char kPump[] = "App.Pump.running";

inline constexpr int32_t kFirstSetpoint = 50;
inline constexpr float kSwing = 5;
inline constexpr float kInflow = 0.75F;
inline constexpr float kLeak = 0.25F;

template <typename Controller>
void Step(Controller& plc) {
  const auto level = plc.template Get<float>(kLevel);
  const float excess = level - static_cast<float>(plc.template Get<int32_t>(kSetpoint));
  const bool pumping =
      excess <= -kSwing || (plc.template Get<uint8_t>(kPump) != 0 && excess < kSwing);
  plc.Set(kPump, static_cast<uint8_t>(pumping));
  plc.SetText(kState, pumping ? "filling" : "draining");
  plc.Set(kLevel, std::max(level + (pumping ? kInflow : 0) - kLeak, 0.0F));
  plc.Set(kCounter, plc.template Get<uint32_t>(kCounter) + 1);
}

template <typename Controller>
void Start(Controller& plc) {
  plc.Set(kSetpoint, kFirstSetpoint);
  plc.Set(kLevel, kFirstSetpoint - kSwing);
  Step(plc);
}

}  // namespace plant
}  // namespace obrinda::peers
