#include <thread>

#include <gmock/gmock.h>

#include "plc/devices/sim3/com_sim3.h"
#include "plc/devices/sim3/expansion.h"
#include "support/text.h"
#include "tests/harness/allocations.h"
#include "tests/harness/log.h"
#include "tests/harness/runtime.h"

namespace obrinda {
namespace {

using testing::ElementsAre;

std::string Simple(const char* name, int size, const char* iec_name) {
  return Format("<TypeSimple name='%s' size='%d' swapsize='0' typeclass='x' iecname='%s'/>", name,
                size, iec_name);
}

std::string Structure(const std::string& name, const std::string& x, const std::string& y) {
  return "<TypeUserDef name='" + name + "' size='4' nativesize='4' typeclass='x' iecname='Point'>" +
         "<UserDefElement type='" + x + "' iecname='x'/><UserDefElement type='" + y +
         "' iecname='y'/></TypeUserDef>";
}

std::string Array(const char* name, const char* of, const char* base,
                  std::initializer_list<std::pair<long long, long long>> dimensions) {
  std::string text = Format(
      "<TypeArray name='%s' size='8' nativesize='8' typeclass='x' iecname='ARRAY [..] OF %s' "
      "basetype='%s'>",
      name, of, base);
  for (const auto& [lower, upper] : dimensions) {
    text += Format("<ArrayDim minrange='%lld' maxrange='%lld'/>", lower, upper);
  }
  return text + "</TypeArray>";
}

std::string Node(const std::string& name, const char* type, const char* access = "ReadWrite") {
  return Format("<Node name='%s' type='%s' access='%s'/>", name.c_str(), type, access);
}

// The type "int" is always there.
std::string Document(const std::string& types, const std::string& nodes) {
  return "<Symbolconfiguration xmlns='urn:x'>\n\t<Header "
         "a='1'><Node>text</Node></Header><NodeList>" +
         nodes + "</NodeList><TypeList>" + Simple("int", 2, "INT") + "</TypeList><TypeList>" +
         types + "</TypeList></Symbolconfiguration>";
}

std::vector<std::string> Names(CPLCComBase& device) {
  const SymbolListEntry* symbols = nullptr;
  uint32_t count = 0;
  device.GetSymbols(&symbols, &count);
  std::vector<std::string> names;
  for (const SymbolListEntry& symbol : std::span(symbols, count)) names.emplace_back(symbol.name);
  return names;
}

class Sim3 : public testing::Test {
 protected:
  static Handle MakeLogger() {
    const LogOptions options{
        .name = "sim", .enable = 1, .filter = kLogDeviceTrace, .max_entries = 50};
    return LogCreate(&options, nullptr);
  }

  DeviceResult Load(const std::string& document) {
    test::WriteFile("plant.xml", document);
    return device.LoadSymbols();
  }

  // The values, each of the size given.
  std::string Read(DeviceVarList* list, std::initializer_list<size_t> sizes) {
    VarValue** values = nullptr;
    uint32_t count = 0;
    if (device.GetVarListValues(list, &values, &count) != kDeviceOk) return "failed";
    EXPECT_EQ(count, sizes.size());
    std::string bytes;
    for (const size_t size : sizes) {
      EXPECT_EQ((*values)->valid, 1);
      bytes.append(AsText({(*values++)->data, size})).append("|");
    }
    std::ranges::replace(bytes, '\0', '0');
    return bytes;
  }

  std::string LastLine() const { return test::LoggedLines(logger).back(); }

  test::ScopedRuntime runtime{"[SysFile]\nFilePath=mapped, .map\n"};
  Handle logger = MakeLogger();
  PlcConfig config{.logging = true, .project = "plant.xml", .log_filter = kLogDeviceTrace};
  CPLCComSim3 device{&config, nullptr, logger};
};

TEST_F(Sim3, ListsVariablesAndTheirPartsLastToFirst) {
  test::WriteFile(
      "plant.xml",
      Document(Array("grid", "INT", "int", {{1, 2}, {-1, 0}}) + Structure("point", "int", "int") +
                   Array("path", "Point", "point", {{5, 5}, {6, 6}, {7, 7}}) +
                   Array("none", "INT", "int", {{0, INT32_MAX}, {0, INT32_MAX}, {1, 0}}),
               Node("A", "grid", "Write") + "<Node name='F'><Node name='G.H'>" +
                   Node("P", "path", "Read") + "</Node>" + Node("v", "int", "?") + "</Node>" +
                   Node("E", "none")));
  EXPECT_THAT(Names(device),
              ElementsAre("E", "F.v", "F.G.H.P", "F.G.H.P[5,6,7]", "F.G.H.P[5,6,7].y",
                          "F.G.H.P[5,6,7].x", "A", "A[2,0]", "A[2,-1]", "A[1,0]", "A[1,-1]"));
  EXPECT_FALSE(device.IsSymbolListSorted());
  EXPECT_THAT(
      test::LoggedLines(logger),
      ElementsAre("CPLCComSim3::LoadSymbols: symbolconfiguration file plant.xml opened successful",
                  "CPLCComSim3::LoadSymbols: 4 symbol nodes found",
                  "CPLCComSim3: <-GetSymbols() 11 Symbols available"));

  const SymbolListEntry* symbols = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(device.GetSymbols(&symbols, &count), kDeviceOk);
  const auto describe = [&](int index) {
    const SymbolListEntry& symbol = symbols[index];
    return Format("%s %x %u %s", symbol.type_name, symbol.type, symbol.size, symbol.access);
  };
  EXPECT_EQ(describe(0), "ARRAY [..] OF INT 20004 8 b");
  EXPECT_EQ(describe(1), "INT 4 2 n");
  EXPECT_EQ(describe(3), "Point 10003 4 r");
  EXPECT_EQ(describe(7), "INT 4 2 w");

  const PlcDeviceDesc description{.parameters = {{0, "DontExpandSimpleTypeArrays", 1}}};
  CPLCComSim3 compact(&config, &description, nullptr);
  EXPECT_THAT(Names(compact), testing::AllOf(testing::SizeIs(7), testing::Contains("A")));
}

TEST_F(Sim3, ReadsBackWhatWasWrittenUntilTheNextLoad) {
  ASSERT_EQ(Load(Document(Simple("s", 6, "STRING") + Simple("w", 6, "WSTRING") +
                              Simple("bit", 0, "BOOL") + Structure("point", "int", "int"),
                          Node("s", "s") + Node("w", "w") + Node("b", "bit") + Node("p", "point"))),
            kDeviceOk);
  const char* names[] = {"S", "w", "b", "p", "P.X", "unknown"};
  EXPECT_EQ(device.DefineVarList(names, 6, false), nullptr);
  const auto list = device.DefineVarList(names, 5, false);
  const auto read = [&] { return Read(list.get(), {6, 6, 1, 4, 2}); };
  EXPECT_EQ(read(), "000000|000000|0|0000|00|");

  const void* whole[] = {"ssssss", "wwwwww", "b", "pppp", "xx"};
  EXPECT_EQ(device.WriteVarList(list.get(), whole), kDeviceOk);
  EXPECT_EQ(read(), "ssssss|wwwwww|b|pppp|xx|");

  const void* shorter[] = {"ab", u"c", "d", "eeee", "ff", "gg"};
  EXPECT_EQ(device.WriteVars(names, 6, shorter), kDeviceFailed);
  EXPECT_EQ(read(), "ab0sss|c000ww|d|eeee|ff|");
  const void* longer[] = {"12345678", u"1234"};
  EXPECT_EQ(device.WriteVars(names, 2, longer), kDeviceOk);
  EXPECT_EQ(read(), "123456|102030|d|eeee|ff|");

  const SymbolListEntry* symbols = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(device.GetSymbols(&symbols, &count), kDeviceOk);
  EXPECT_EQ(symbols[count - 1].offset, 4U + 2 + 2 + 1 + 6);

  EXPECT_EQ(Load("<broken"), kDeviceFailed);
  EXPECT_EQ(read(), "123456|102030|d|eeee|ff|");
  ASSERT_EQ(Load(Document("", Node("s", "int"))), kDeviceOk);
  EXPECT_EQ(read(), "failed");
  EXPECT_EQ(device.WriteVarList(list.get(), whole), kDeviceFailed);
  EXPECT_EQ(Read(device.DefineVarList(names, 1, false).get(), {2}), "00|");
}

std::string EntityBomb() {
  std::string text = "<!DOCTYPE a [<!ENTITY e0 '" + std::string(1000, 'x') + "'>";
  for (int level = 1; level < 12; ++level) {
    text += Format("<!ENTITY e%d '", level);
    for (int i = 0; i < 10; ++i) text += Format("&e%d;", level - 1);
    text += "'>";
  }
  return text + "]>" + Document("", Node("&e11;", "int"));
}

std::string NestedTypes(int depth) {
  std::string types = Structure("t", "t1", "int");
  for (int level = 1; level <= depth; ++level) {
    const std::string inner = level < depth ? Format("t%d", level + 1) : "int";
    types += Structure(Format("t%d", level), "int", inner);
  }
  return types;
}

TEST_F(Sim3, ABadFileFailsTheLoadWithItsReason) {
  EXPECT_EQ(device.LoadSymbols(), kDeviceFailed);
  EXPECT_EQ(LastLine(),
            "CPLCComSim3::LoadSymbols: Unable to open symbolconfiguration file plant.xml");

  const std::string good = Document("", Node("v", "int"));
  const auto with_type = [](const std::string& types) {
    return Document(types, Node("v", "t") + Node("fine", "int"));
  };
  const char* parse_error = "symbolconfiguration file plant.xml parse error";
  const std::pair<std::string, const char*> cases[] = {
      {"", "symbolconfiguration file plant.xml has size 0"},
      {Document("", "<Node name='F'/>"),
       "symbolconfiguration file plant.xml contains no symbol nodes"},
      {"<Other/>", parse_error},
      {good.substr(0, good.size() - 1), parse_error},
      {Document("", "<Node name='v' type='int'/>"), parse_error},
      {Document("", "<Node type='int' name='v' access='Read'/>"), parse_error},
      {Document("", "<Node name='" + std::string(253, 'f') + "'/>"), parse_error},
      {Document("<TypeEnum/>", Node("v", "int")), parse_error},
      {EntityBomb(), parse_error},
      {with_type(""), "Type description t is not available"},
      {with_type(Structure("t", "int", "u") + Array("u", "Point", "t", {{0, 0}})),
       "Type description t contains itself"},
      {with_type(NestedTypes(200)), "Type description t101 is nested too deeply"},
      {with_type(Array("t", "INT", "int", {{0, 0}, {0, 0}, {0, 0}, {0, 0}})),
       "Type description t has too many dimensions"},
      {with_type(Array("t", "INT", "int", {{0, 1LL << 32}})),
       "Type description t has impossible bounds"},
      {with_type(Array("t", "INT", "int", {{INT32_MIN, INT32_MAX}, {INT32_MIN, INT32_MAX}})),
       "Type description t gives too many symbols"},
      {with_type(Simple("t", -1, "INT")), "Type description t has an impossible size"},
      {with_type(Simple("t", INT32_MAX, "INT")),
       "the values of symbolconfiguration file plant.xml are too large"},
  };
  for (const auto& [document, reason] : cases) {
    SCOPED_TRACE(document.substr(0, 400));
    LogDelete(logger);
    device.SetLogger(logger = MakeLogger());
    test::WriteFile("plant.xml", document);
    uint32_t count = 0;
    EXPECT_EQ(device.GetSymbols(nullptr, &count), kDeviceNoSymbols);
    EXPECT_THAT(test::LoggedLines(logger),
                testing::Contains(std::string("CPLCComSim3::LoadSymbols: ") + reason));
    EXPECT_EQ(LastLine(), "CPLCComSim3: <-GetSymbols() No symbols");
  }
  EXPECT_EQ(Load(good + "trailing <<"), kDeviceOk);
}

// A few lines may stand for as many symbols as the library takes, and no single block of memory
// for them may outgrow what a panel can give.
TEST_F(Sim3, AnArrayAtTheLimitLoadsAndOneElementMoreIsRefused) {
  const bool counting = test::CountAllocations();
  test::largest_allocation = 0;
  const auto with_elements = [](long long count) {
    return Document(Array("t", "INT", "int", {{1, count}}), Node("v", "t"));
  };
  ASSERT_EQ(Load(with_elements(sim3::kMaxSymbols - 1)), kDeviceOk);
  uint32_t count = 0;
  EXPECT_EQ(device.GetSymbols(nullptr, &count), kDeviceOk);
  EXPECT_EQ(count, sim3::kMaxSymbols);
  if (counting) {
    EXPECT_LE(test::largest_allocation, size_t{256} << 20);
  }

  EXPECT_EQ(Load(with_elements(sim3::kMaxSymbols)), kDeviceFailed);
  EXPECT_THAT(
      test::LoggedLines(logger),
      testing::Contains("CPLCComSim3::LoadSymbols: Type description t gives too many symbols"));
}

TEST_F(Sim3, LooksForTheProjectBesideTheIniFileUnlessItHasADirectory) {
  const std::pair<std::string, std::string> cases[] = {
      {"a.xml", "cfg/a.xml"}, {"other\\b.xml", "other/b.xml"}, {"c.map", "mapped/c.map"}};
  for (const auto& [project, file] : cases) {
    test::WriteFile(file, Document(Array("t", "INT", "int", {{0, 1}}), Node(project, "t")));
    CPLCComSim3 from_ini(PlcIni("cfg\\plcs.ini", 0,
                                "[Server]\nPLC0=A\n[PLC:A]\nparameters=1\nvalue0=1\n"
                                "parameter0=DontExpandSimpleTypeArrays\nproject=" +
                                    project),
                         nullptr);
    EXPECT_EQ(from_ini.GetInitResult(), InitResult::kReady);
    EXPECT_THAT(Names(from_ini), ElementsAre(project));
  }

  CPLCComSim3 nameless(PlcIni("plcs.ini", 0, ""), nullptr);
  char name[9];
  EXPECT_EQ(nameless.GetInitResult(), InitResult::kNotMade);
  EXPECT_EQ(nameless.LoadSymbols(), kDeviceFailed);
  EXPECT_EQ(nameless.GetProjectName(name, sizeof name), kDeviceFailed);
  EXPECT_EQ(CPLCComSim3(0, nullptr).GetProjectName(name, sizeof name), kDeviceOk);
  EXPECT_STREQ(name, "Download");
}

TEST_F(Sim3, FileServicesWorkOnLocalFiles) {
  int32_t refusals[5] = {1, 1, 1, 1, 1};
  test::WriteFile("a", "content");
  device.DownloadFile("a", "b", &refusals[0]);
  device.FileRename("b", "c", &refusals[1]);
  device.UploadFile("c", "d", &refusals[2]);
  device.FileDelete("c", &refusals[3]);
  EXPECT_EQ(device.UploadFile("c", "e", &refusals[4]), kDeviceOk);
  EXPECT_THAT(refusals, ElementsAre(0, 0, 0, 0, -1));
  EXPECT_EQ(test::ReadFile("d"), "content");
}

TEST_F(Sim3, TwoDevicesLoadLargeFilesAtOnce) {
  static constexpr int kCount = 10'000;
  const auto load = [](const std::string& folder) {
    std::string nodes;
    for (int i = 0; i < kCount; ++i) nodes += Node(Format("v%d", i), "int");
    test::WriteFile(folder, Document("", "<Node name='" + folder + "'>" + nodes + "</Node>"));
    const PlcConfig own{.project = folder};
    CPLCComSim3 loading(&own, nullptr, nullptr);
    const auto names = Names(loading);
    ASSERT_EQ(names.size(), size_t{kCount});
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(names[kCount - 1 - i], folder + Format(".v%d", i));
  };
  const std::jthread other(load, "Left");
  load("Right");
}

}  // namespace
}  // namespace obrinda
