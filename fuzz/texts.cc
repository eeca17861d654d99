// The texts that people edit: the settings, a PLC's ini file, the two user files and the host's
// parameters.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "components/cmpsettings/text_format.h"
#include "components/cmpsettings/value_format.h"
#include "components/cmpuserdb/cmpuserdb.h"
#include "components/cmpuserdb/files.h"
#include "components/cmpuserdb/tokens.h"
#include "fuzz/runtime.h"
#include "fuzz/target.h"
#include "host/parameters.h"
#include "plc/config/node_address_text.h"
#include "plc/config/plc_ini.h"
#include "plc/devices/factory.h"
#include "support/text.h"
#include "tests/harness/files.h"

namespace obrinda::fuzz {
namespace {

ByteVector Lines(std::string_view text) { return BytesOf(test::CrLf(text)); }

Inputs PrepareSettings() {
  const ByteVector file = Lines(
      "; A comment\n[One]\nNumber = 0x1F ; why\nText=\"a b\"\nWide=a\\00\\e4\\00\\00\n"
      "[Two]\nKept=-12\n");
  // The second seed asks for the section and the key in another case than the file has them.
  // RunSettings must still find the value, as a seed has to give true.
  return {Join({file, BytesOf("One"), BytesOf("Number"), BytesOf("7")}),
          Join({file, BytesOf("one"), BytesOf("WIDE"), BytesOf("new text")})};
}

// A header counts wherever it stands. One inside a value makes two entries of the same bytes, so
// that an edit of either changes both.
bool HeadersBeginLines(std::string_view file) {
  // Begins at 1, since a bracket at the very start of the file does begin a line. The test is
  // strict: "a=[b" already gives false, whether or not a header follows.
  for (size_t i = 1; i < file.size(); ++i) {
    if (file[i] == '[' && file[i - 1] != '\n') return false;
  }
  return true;
}

// The file, a section, a key and a value to store under it.
bool RunSettings(ByteView input) {
  Inputs pieces = Split(input);
  // Pieces that are missing become empty and surplus ones are dropped, so every input has all
  // four.
  pieces.resize(4);
  const std::string_view file = AsText(pieces[0]);
  const std::string_view section = AsText(pieces[1]);
  const std::string_view key = AsText(pieces[2]);
  const std::string_view value = AsText(pieces[3]);

  const auto found = settings::FindValue(file, section, key);
  if (found) {
    // The value is a view into the file and no copy, so it must lie within the piece that holds
    // the file.
    REQUIRE(LiesWithin(AsBytes(*found), pieces[0]));
    settings::DecodeInteger(*found);
    const std::u16string wide = settings::DecodeWideText(*found);
    // The round trip starts from the decoded text. The spelling in the file need not come back,
    // only its meaning.
    REQUIRE(settings::DecodeWideText(settings::EncodeWideText(wide)) == wide);
  }
  // Removing a key must succeed exactly when looking it up did.
  REQUIRE(settings::WithoutKey(file, section, key).has_value() == found.has_value());

  if (settings::IsStorable(section, key, value) &&
      settings::StateOfSection(file, section) != settings::SectionState::kCommentedOut) {
    const std::string edited = settings::WithValue(file, section, key, value);
    // The same edit on an empty file serves as the measure. Comparing with that, and not with the
    // raw value, leaves out how a value is spelt and shows only whether the rest of the file gets
    // in the way.
    const std::string alone = settings::WithValue("", section, key, value);
    REQUIRE(settings::FindValue(alone, section, key).has_value());
    REQUIRE(settings::FindValue(edited, section, key) == settings::FindValue(alone, section, key));
    // An entry that the edit does not concern must read as before. That cannot be asked when the
    // key stored is itself "Kept", in whatever case. Where the file has no such entry, both
    // look-ups must come back without one.
    if (!EqualsNoCase(key, "Kept") && HeadersBeginLines(file)) {
      REQUIRE(settings::FindValue(edited, "Two", "Kept") ==
              settings::FindValue(file, "Two", "Kept"));
    }
  }
  return found.has_value();
}

void CheckNodeAddress(const std::string& text) {
  constexpr uint32_t kMaxWords = 15;
  // Two bytes for each word, so 15 words fill 30 bytes.
  ByteVector bytes(2 * kMaxWords);
  int32_t result = 0;
  const uint32_t words = NodeAddressParse(text.c_str(), kMaxWords, bytes.data(), &result);
  // No words means that the text is no address, which is an ordinary answer here.
  if (words == 0) return;
  const std::string formatted = NodeAddressFormat(ByteView(bytes).first(2 * words));
  ByteVector again(bytes.size());
  REQUIRE(NodeAddressParse(formatted.c_str(), kMaxWords, again.data(), &result) == words);
  // Both buffers begin as zeros and are compared whole, so bytes behind the parsed words count
  // too.
  REQUIRE(again == bytes);
}

Inputs PrepareIni() {
  StartRuntime();
  // The numbers are written in several bases: 16#2710 is 10000, 2#11 is 3 and 8#7777 is 4095. All
  // three seeds share this head and differ in how the PLC is reached.
  const std::string head =
      "[Server]\nPLCs=1\nPLC0=Plant\n\n[PLC:Plant]\nactive=1 ; why\ntimeout=16#2710\ntries=2#11\n"
      "project=plant.xml\nmotorola=0\nbuffersize=8#7777\n";
  return {Lines(head + "gateway=Tcp/Ip\ngatewayaddress=127.0.0.1\ngatewayport=1217\nparameters=2\n"
                       "parameter0=Address\nvalue0=0001.0A0B\nparameter1=User\nvalue1=me\n"),
          Lines(head + "device=Tcp/Ip (Level 2 Route)\nparameters=2\n"
                       "parameter0=Address\nvalue0=127.0.0.1\nparameter1=Port\nvalue1=1200\n"),
          Lines(head + "device=Serial (RS232)\nparameters=2\n"
                       "parameter0=Port\nvalue0=COM1\nparameter1=Baudrate\nvalue1=38400\n")};
}

bool RunIni(ByteView input) {
  const PlcIni ini("plcs.ini", 0, AsText(input));
  for (const PlcIni::Parameter& parameter : ini.Parameters()) {
    // Whatever the list of parameters names must also be found by that name. The values may differ
    // when a name stands twice, so only the presence is checked.
    REQUIRE(ini.TextParameter(parameter.name).has_value());
    // Every value is tried as a node address, whatever its parameter is called.
    CheckNodeAddress(parameter.value);
  }
  // Each kind of device reads its own keys.
  for (const InterfaceType type :
       {IT_SIMULATION, IT_ARTI, IT_GATEWAY, IT_GATEWAY3, IT_SIMULATION3, IT_ARTI3}) {
    const PlcConfig config{.interface_type = type};
    const PlcDeviceDesc description;
    // The device is not used any further: building it from whatever the file says is the test.
    MakeDevice({config, &description, &ini, kInvalidHandle});
  }
  return !ini.Parameters().empty();
}

Inputs PrepareUsers() {
  StartRuntime();
  const std::string users =
      "#User\n<user name=\"ann\" password=\"0123456789abcdef0123456789abcdef\" property=0x1f/>\n"
      "<group name=\"crew\" property=0x0f/>,<user name=\"ann\"/>,<group name=\"Owner\"/>\n";
  const ByteVector rights = Lines(
      "<object name=\"Device\"/>,<group name=\"crew\" rights=0x0f deniedrights=0x02/>\n"
      "<object name=\"Device.Files/a\"/>,<group name=\"Owner\" rights=0xff/>\n");
  // As the store writes them, with a user outside "Everyone".
  const ByteVector stored_users = Lines(R"(#User
#Group,User(user=),MemberGroup(group=)
<user name="ann" password="0123456789ABCDEF0123456789ABCDEF" property=0x0000001f/>,<stored/>
<user name="bob" password="" property=0x0fffffff/>,<stored everyone=0/>
<group name="Everyone" property=0xffffffef/>,<stored/>,<user name="ann"/>
<group name="crew" property=0x0000000f/>,<stored/>,<user name="ann"/>,<user name="bob"/>,<group name="Owner"/>
)");
  const ByteVector stored_rights = Lines(R"(#Object,GroupRights(group=,rights=,deniedrights=)
<object name="Device"/>,<stored depth=1/>,<group name="Everyone" rights=0x00000000 deniedrights=0x00000001/>,<group name="crew" rights=0x0000000f deniedrights=0x00000002/>
<object name="Device.Files"/>,<stored depth=2/>
<object name="/"/>,<stored depth=1/>,<group name="Owner" rights=0xffffffff deniedrights=0x00000000/>
<object name="/a"/>,<stored depth=2/>
)");
  return {Join({Lines(users), rights}),
          Join({Lines(users + "<user name=\"bob\" passwordstring=\"plain\"/>\n"), rights}),
          Join({stored_users, stored_rights})};
}

// All that the database holds, in the order in which it holds it.
std::string Describe(const userdb::Database& database) {
  // Entries are linked by pointers, which differ between two databases, so links are written as
  // names. Membership appears from the side of the user and from that of the group, so a link kept
  // on one side only shows up as a difference.
  std::string text;
  for (const userdb::UserEntry& user : database.users()) {
    text += Format("user %s %s %x:", user.name.c_str(), user.digest.data(), user.property);
    for (const userdb::GroupEntry* group : user.groups) text += " " + group->name;
    text += "\n";
  }
  for (const userdb::GroupEntry& group : database.groups()) {
    text += Format("group %s %x:", group.name.c_str(), group.property);
    for (const userdb::UserEntry* user : group.users) text += " " + user->name;
    text += " |";
    for (const userdb::GroupEntry* member : group.members) text += " " + member->name;
    text += "\n";
  }
  for (const userdb::ObjectEntry& object : database.objects()) {
    text +=
        "object " + object.Path() + " in " + (object.father ? object.father->Path() : "-") + ":";
    for (const auto& [group, rights] : object.entries) {
      text += Format(" %s=%x/%x", group->name.c_str(), rights.granted, rights.denied);
    }
    text += " |";
    for (const userdb::ObjectEntry* child = object.newest_child; child != nullptr;
         child = child->older_sibling) {
      text += " " + child->name;
    }
    text += "\n";
  }
  return text;
}

// The users whose own lines say that they were taken out of "Everyone": the first token of the
// line names the user, and the store's mark for that follows it.
std::set<std::string, std::less<>> KeptOutOfEveryone(std::string_view file) {
  std::set<std::string, std::less<>> users;
  userdb::TokenReader reader(file);
  std::vector<userdb::Token> line;
  // Judges the line collected so far and empties it for the next. The size is tested first, as a
  // line may be empty or consist of one token.
  const auto look = [&] {
    if (line.size() > 1 && line[0].kind == userdb::Token::kUser &&
        line[1].text == userdb::kOutsideEveryoneMark) {
      if (const auto name = line[0].Attribute("name")) users.emplace(*name);
    }
    line.clear();
  };
  userdb::Token token;
  while (reader.Next(&token) == ERR_OK) {
    // A token that begins a line closes the one before it. At the very first token nothing has
    // been collected, and look does nothing.
    if (token.begins_line) look();
    line.push_back(token);
  }
  // No token follows the last line, so it is judged here. That also covers a reader that stopped
  // at an error: what came before it still counts.
  look();
  return users;
}

// The users and the rights. Every user that the files name is in "Everyone" unless its own line
// says otherwise, so that no damage elsewhere takes it out; what has been loaded comes back whole
// from what is stored, and every object is found by its own path.
bool RunUsers(ByteView input) {
  Inputs pieces = Split(input);
  pieces.resize(2);
  // Both files are written anew for each input, because the stores below replace them and the next
  // run must not see that.
  test::WriteFile("UserMgmtDB.csv", AsText(pieces[0]));
  test::WriteFile("UserMgmtRightsDB.csv", AsText(pieces[1]));
  userdb::Database first;
  // A failed load does not end the run. Whatever part of the file got into the database has to
  // pass the same checks.
  const bool users_loaded = LoadUsers(first) == ERR_OK;
  const auto kept_out = KeptOutOfEveryone(AsText(pieces[0]));
  const userdb::GroupEntry* everyone = first.FindByName<userdb::GroupEntry>(kEveryone);
  for (const userdb::UserEntry& user : first.users()) {
    // Asked before the rights are loaded, so it concerns the users file alone. Without an
    // "Everyone" group, each user must be one that its own line keeps out.
    REQUIRE((everyone != nullptr && everyone->Holds(&user)) || kept_out.contains(user.name));
  }
  const bool rights_loaded = LoadRights(first) == ERR_OK;
  for (const userdb::ObjectEntry& object : first.objects()) {
    // The look-up must give this very entry; another one with the same path would not do.
    REQUIRE(first.FindObject(object.Path()) == &object);
    for (const userdb::UserEntry& user : first.users()) object.RightsHeldBy(&user);
  }

  // From here on the files hold what the store wrote and no longer the input. Loading that must
  // succeed even if loading the input did not.
  REQUIRE(StoreUsers(first) == ERR_OK && StoreRights(first) == ERR_OK);
  const std::string stored =
      test::ReadFile("UserMgmtDB.csv") + test::ReadFile("UserMgmtRightsDB.csv");
  userdb::Database second;
  REQUIRE(LoadUsers(second) == ERR_OK && LoadRights(second) == ERR_OK);
  REQUIRE(Describe(second) == Describe(first));
  REQUIRE(StoreUsers(second) == ERR_OK && StoreRights(second) == ERR_OK);
  // The input may be spelt in many ways, but the store's own form has to be stable: loading it and
  // storing it again gives the same bytes.
  REQUIRE(test::ReadFile("UserMgmtDB.csv") + test::ReadFile("UserMgmtRightsDB.csv") == stored);
  return users_loaded && rights_loaded && first.users().size() > 1;
}

Inputs PrepareParameters() {
  StartRuntime();
  // The second seed stops after the address, so the fields behind it are absent and not just
  // empty.
  return {BytesOf("GATEWAY3\t\t5\t\t\t2\t127.0.0.1\t\t0001.0A0B\tApp.\r\n"),
          BytesOf("ARTI\t\t3\t\t\t6\t127.0.0.1")};
}

bool RunParameters(ByteView input) {
  const host::Parameters parameters = host::ParseParameters(AsText(input));
  // These limits hold for any text, also for one without a usable number, so they are checked
  // before it is known whether a configuration comes of it.
  REQUIRE(parameters.timeout_ms > 0 && parameters.timeout_ms <= INT32_MAX);
  REQUIRE(parameters.debug_level >= 0 && parameters.debug_level <= host::kHighestDebugLevel);
  CheckNodeAddress(parameters.node_address);
  const auto configuration = host::ConfigurationOf(parameters);
  if (!configuration) return false;
  // There is no ini file here, hence the null pointer: the device has to be built from the
  // configuration alone.
  MakeDevice({configuration->plc, &configuration->device, nullptr, kInvalidHandle});
  return true;
}

}  // namespace

const Target kSettings{"settings", 20000, PrepareSettings, RunSettings};
const Target kPlcIni{"ini", 3000, PrepareIni, RunIni};
const Target kUserFiles{"user-files", 2000, PrepareUsers, RunUsers};
const Target kHostParameters{"host-parameters", 10000, PrepareParameters, RunParameters};

}  // namespace obrinda::fuzz
