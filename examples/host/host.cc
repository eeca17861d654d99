// A small host in an HMI's place: it loads the library, and knows nothing of it but comdrv.h.
//
//   c++ -std=c++17 host.cc -o example_host && ./example_host --help
#include <dlfcn.h>
#include <obrinda/comdrv.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr char kUsage[] = R"(Usage: example_host [OPTION]... NAME[:TYPE]...
Shows variables of a controller as they change, until Ctrl-C.

  --interface NAME     GATEWAY3, a V3 controller behind a gateway (the default), or ARTI, a V2 one
  --address HOST       of the gateway, or of the V2 controller (127.0.0.1)
  --node ADDRESS       of the V3 controller (0001)
  --prefix TEXT        goes in front of the names, such as App.
  --write NAME=VALUE   writes one of the variables, once it has been read
  --timeout SECONDS    for the connection and for each request (3)
  --debug LEVEL        0 to 6; the lines go where OBRINDA_DEBUG_OUTPUT says (0)
  --library PATH       the library to load (libobrinda.so)
  --seconds N          ends after so long, not counting the first attempts to connect
  --help               shows this text

TYPE is bool, int, dint, real, lreal or string, in this machine's byte order; without one the bytes
are shown. It ends with 1 when the connection was down at the end, or the value was not written.
)";

using Clock = std::chrono::steady_clock;
using Bytes = std::string;

// The driver hands over bare bytes; what they mean is the host's knowledge.
struct Type {
  std::string (*show)(const Bytes& value);
  Bytes (*parse)(const std::string& text);
};

std::string ShowBytes(const Bytes& value) {
  std::string text = "0x";
  for (const unsigned char byte : value) {
    std::array<char, 3> digits{};
    std::snprintf(digits.data(), digits.size(), "%02x", byte);
    text += digits.data();
  }
  return text;
}

template <typename T>
std::string ShowNumber(const Bytes& value) {
  if (value.size() != sizeof(T)) return ShowBytes(value);
  T number{};
  std::memcpy(&number, value.data(), sizeof number);
  std::ostringstream text;
  text << number;
  return text.str();
}

template <typename T>
T NumberOf(const std::string& text) {
  T number{};
  std::istringstream in(text);
  if (!(in >> number) || !in.eof()) throw std::invalid_argument(text + " is no number that fits");
  return number;
}

template <typename T>
Bytes ParseNumber(const std::string& text) {
  const T number = NumberOf<T>(text);
  return {reinterpret_cast<const char*>(&number), sizeof number};
}

std::string ShowBool(const Bytes& value) { return value[0] != 0 ? "1" : "0"; }
std::string ShowText(const Bytes& value) { return '"' + value.substr(0, value.find('\0')) + '"'; }
Bytes ParseText(const std::string& text) { return text + '\0'; }

Type TypeNamed(const std::string& name) {
  const std::map<std::string, Type> types = {
      {"", {ShowBytes, nullptr}},
      {"bool", {ShowBool, ParseNumber<bool>}},
      {"int", {ShowNumber<int16_t>, ParseNumber<int16_t>}},
      {"dint", {ShowNumber<int32_t>, ParseNumber<int32_t>}},
      {"real", {ShowNumber<float>, ParseNumber<float>}},
      {"lreal", {ShowNumber<double>, ParseNumber<double>}},
      {"string", {ShowText, ParseText}},
  };
  if (types.count(name) == 0) throw std::invalid_argument("unknown type " + name);
  return types.at(name);
}

struct Item {
  std::string name;
  Type type;
  std::optional<Bytes> value;
  Bytes new_value;
  bool written = false;
};

struct Host {
  std::map<std::string, std::string> options = {
      {"--interface", "GATEWAY3"},
      {"--address", "127.0.0.1"},
      {"--node", "0001"},
      {"--prefix", ""},
      {"--write", ""},
      {"--timeout", "3"},
      {"--debug", "0"},
      {"--seconds", ""},
      {"--library", "libobrinda.so"},
  };
  std::vector<Item> items;
  std::optional<std::chrono::seconds> lifetime;
  std::optional<Clock::time_point> first_pass;
  decltype(&comdrv_errstr) errstr = nullptr;

  // What the driver is handed.
  std::vector<void*> read_list;
  void* write_item = nullptr;
  const void* write_data = nullptr;

  std::optional<std::pair<int, int>> shown_status;
  std::string shown_values;
};

std::atomic<bool> g_interrupted = false;

Host& HostOf(void* handle) { return *static_cast<Host*>(handle); }
Item& ItemOf(void* item) { return *static_cast<Item*>(item); }

uint32_t GetFlags(void* handle) {
  Host& host = HostOf(handle);
  if (!host.first_pass) host.first_pass = Clock::now();
  const bool time_is_up = host.lifetime && Clock::now() - *host.first_pass > *host.lifetime;
  return g_interrupted || time_is_up ? COMDRV_END : 0;
}

void ShowValues(Host& host) {
  std::string line;
  for (const Item& item : host.items) {
    line += "  " + item.name + "=" + (item.value ? item.type.show(*item.value) : "?");
  }
  if (std::exchange(host.shown_values, line) != line) std::puts(line.c_str());
}

// Ends every pass of the driver.
void ReportStatus(void* handle, int state, int error) {
  Host& host = HostOf(handle);
  if (std::exchange(host.shown_status, {{state, error}}) != std::pair(state, error)) {
    if (state == COMDRV_ERROR) {
      std::printf("state: error %d, %s\n", error, host.errstr(error));
    } else {
      std::printf("state: %s\n", state == COMDRV_ENDED ? "ended" : "working");
    }
  }
  if (!host.read_list.empty()) ShowValues(host);
}

void ReportRunState(void*, int run_state) {
  constexpr std::array kNames = {"unknown", "running", "stopped"};
  std::printf("controller: %s\n", kNames.at(run_state));
}

int GetReadList(void* handle, ComDrvReadList* list) {
  Host& host = HostOf(handle);
  if (!host.read_list.empty()) return 0;
  for (Item& item : host.items) host.read_list.push_back(&item);
  *list = {host.read_list.data(), static_cast<uint32_t>(host.read_list.size())};
  return 1;
}

void DeliverValue(void* item, const void* data, uint32_t size, int validity) {
  ItemOf(item).value.reset();
  if (validity == COMDRV_ITEM_OK) ItemOf(item).value.emplace(static_cast<const char*>(data), size);
}

int GetWriteJob(void* handle, ComDrvWriteJob* job) {
  Host& host = HostOf(handle);
  if (host.write_item == nullptr || host.write_data != nullptr) return 0;
  Item& item = ItemOf(host.write_item);
  if (!item.value) return 0;
  // The driver takes a text only in a buffer as long as its variable.
  if (item.type.parse == ParseText) item.new_value.resize(item.value->size());
  host.write_data = item.new_value.data();
  *job = {&host.write_item, &host.write_data, 1};
  return 1;
}

void WriteDone(void* handle, int result) {
  Item& item = ItemOf(handle);
  item.written = result == COMDRV_ITEM_OK;
  std::printf("%s: %s=%s\n", item.written ? "written" : "not written", item.name.c_str(),
              item.type.show(item.new_value).c_str());
}

// "a=b" at '=' is {"a", "b"}; the second is empty without the separator.
std::pair<std::string, std::string> Split(const std::string& text, char separator) {
  const size_t at = text.find(separator);
  return {text.substr(0, at), at == std::string::npos ? "" : text.substr(at + 1)};
}

void PlanWrite(Host& host, const std::pair<std::string, std::string>& assignment) {
  const auto item = std::find_if(host.items.begin(), host.items.end(),
                                 [&](const Item& each) { return each.name == assignment.first; });
  if (item == host.items.end() || item->type.parse == nullptr) {
    throw std::invalid_argument("--write needs one of the variables, with a type");
  }
  item->new_value = item->type.parse(assignment.second);
  host.write_item = &*item;
}

void ReadArguments(Host& host, const std::vector<std::string>& words) {
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (host.options.count(word) != 0) {
      if (++i == words.size()) throw std::invalid_argument(word + " needs a value");
      host.options[word] = words[i];
    } else if (word[0] == '-') {
      throw std::invalid_argument("unknown option " + word);
    } else {
      const auto [name, type] = Split(word, ':');
      host.items.push_back({name, TypeNamed(type), std::nullopt, {}});
    }
  }
  if (host.items.empty()) throw std::invalid_argument("no variable is named");
  if (const auto& write = host.options["--write"]; !write.empty()) {
    PlanWrite(host, Split(write, '='));
  }
  if (const auto& seconds = host.options["--seconds"]; !seconds.empty()) {
    host.lifetime = std::chrono::seconds(NumberOf<int>(seconds));
  }
}

std::string ParameterText(const std::map<std::string, std::string>& options) {
  return options.at("--interface") + "\t\t" + options.at("--timeout") + "\t\t\t" +
         options.at("--debug") + "\t" + options.at("--address") + "\t\t" + options.at("--node") +
         "\t" + options.at("--prefix");
}

template <typename Function>
Function* Find(void* library, const char* name) {
  void* function = dlsym(library, name);
  if (function == nullptr) throw std::runtime_error(dlerror());
  return reinterpret_cast<Function*>(function);
}

int RunConnection(Host& host, void* library) {
  const std::string parameters = ParameterText(host.options);
  ComDrvMainParams params{};
  params.handle = &host;
  params.log_name = "example_host";
  params.parameters = parameters.c_str();
  params.get_flags = GetFlags;
  params.report_status = ReportStatus;
  params.report_run_state = ReportRunState;
  params.get_read_list = GetReadList;
  params.deliver_value = DeliverValue;
  params.get_write_job = GetWriteJob;
  params.write_done = WriteDone;
  params.item_name = [](void* item) { return ItemOf(item).name.c_str(); };
  params.item_size = [](void* item) -> uint32_t { return ItemOf(item).new_value.size(); };
  params.write_hook_a = params.write_hook_b = [](void*) {};
  params.wait = [](void*, uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  };
  return Find<decltype(comdrv_main)>(library, "comdrv_main")(&params);
}

bool Run(Host& host) {
  void* library = dlopen(host.options["--library"].c_str(), RTLD_NOW);
  if (library == nullptr) throw std::runtime_error(dlerror());
  host.errstr = Find<decltype(comdrv_errstr)>(library, "comdrv_errstr");
  int major = 0;
  int minor = 0;
  int patch = 0;
  Find<decltype(comdrv_getVersion)>(library, "comdrv_getVersion")(&major, &minor, &patch);
  std::printf("driver: Obrinda %d.%d.%d\n", major, minor, patch);

  // While it can't connect, the driver takes some seconds to look at the flags. A second Ctrl-C
  // doesn't wait for that.
  std::signal(SIGINT, [](int) {
    g_interrupted = true;
    std::signal(SIGINT, SIG_DFL);
  });
  Find<decltype(comdrv_init)>(library, "comdrv_init")();
  const int state = RunConnection(host, library);
  Find<decltype(comdrv_exit)>(library, "comdrv_exit")();
  if (state != COMDRV_WORKING) std::fputs("example_host: the connection was down\n", stderr);
  dlclose(library);
  return state == COMDRV_WORKING && (host.write_item == nullptr || ItemOf(host.write_item).written);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  try {
    const std::vector<std::string> words(argv + 1, argv + argc);
    if (std::count(words.begin(), words.end(), "--help") != 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    Host host;
    ReadArguments(host, words);
    return Run(host) ? 0 : 1;
  } catch (const std::invalid_argument& error) {
    std::fprintf(stderr, "example_host: %s; see --help\n", error.what());
    return 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "example_host: %s\n", error.what());
    return 1;
  }
}
