#include "components/cmpusermgr/cmpusermgr.h"

#include <set>

#include "components/cmpbintagutil/cmpbintagutil.h"
#include "components/cmpcryptmd5/cmpcryptmd5.h"
#include "components/cmpuserdb/cmpuserdb.h"
#include "support/bytes.h"
#include "tests/harness/runtime.h"

namespace obrinda {
namespace {

using test::Hex;
using test::ScopedRuntime;

TEST(Md5, GivesThePublishedDigestsAndPadsAtEveryBorder) {
  const std::pair<std::string, const char*> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
      {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
      {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
      {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
      {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
  };
  char text[kMd5TextSize];
  for (const auto& [message, digest] : cases) {
    EXPECT_EQ(CryptMD5Calculate(message.data(), message.size(), text, sizeof text), ERR_OK);
    EXPECT_STREQ(text, digest) << message;
  }
  EXPECT_EQ(CryptMD5Calculate(nullptr, 0, text, 32), ERR_BUFFER_SIZE);
  EXPECT_STREQ(text, "d41d8cd98f00b204e9800998ecf8427");
  EXPECT_EQ(CryptMD5Calculate("a", 1, nullptr, 33), ERR_PARAMETER);
}

TEST(Scrambling, MixesTheKeyOfTheSettingsWithTheLowByteOfTheChallenge) {
  const ScopedRuntime runtime("[CmpUserMgr]\nScramblingKey=0123456789:X<=>?@ABCDEFGHIJKLMNO\n");
  ByteVector scrambled(36, 0xEE);
  uint32_t length = scrambled.size();
  ASSERT_EQ(UserMgrCryptPassword("abcde", scrambled.data(), &length, 1, 0x123456D0), ERR_OK);
  EXPECT_EQ(length, 32U);
  EXPECT_EQ(scrambled, Hex("61535157 61353637 08393a58 0c3d3e3f 10414243 14454647 18494a4b 1c4d4e4f"
                           "00000000"));

  std::string plain(40, 'x');
  length = plain.size();
  ASSERT_EQ(UserMgrDecryptPassword(scrambled.data(), 32, 1, 0xD0, plain.data(), &length), ERR_OK);
  EXPECT_EQ(plain, "abcde" + std::string(35, '\0'));
  EXPECT_EQ(length, 40U);
}

TEST(Scrambling, TellsTheSizeItNeedsAndRefusesOtherTypesAndKeys) {
  uint8_t buffer[40];
  uint32_t length = 0;
  for (const auto& [characters, size] : {std::pair{0, 32U}, {31, 32U}, {32, 36U}, {36, 40U}}) {
    const std::string password(characters, 'p');
    length = size - 1;
    EXPECT_EQ(UserMgrCryptPassword(password.c_str(), buffer, &length, 1, 0), ERR_BUFFER_SIZE);
    EXPECT_EQ(length, size);
    EXPECT_EQ(UserMgrCryptPassword(password.c_str(), buffer, &length, 1, 0), ERR_OK);
  }
  EXPECT_EQ(UserMgrDecryptPassword(buffer, 32, 1, 0, nullptr, &length), ERR_OK);
  EXPECT_EQ(length, 32U);
  EXPECT_EQ(UserMgrDecryptPassword(buffer, 36, 1, 0, buffer, &length), ERR_BUFFER_SIZE);
  EXPECT_EQ(UserMgrCryptPassword("", buffer, &length, 2, 0), ERR_NOT_SUPPORTED);
  EXPECT_EQ(UserMgrDecryptPassword(buffer, 32, 2, 0, buffer, &length), ERR_NOT_SUPPORTED);

  const ScopedRuntime runtime("[CmpUserMgr]\nScramblingKey=short\n");
  EXPECT_EQ(UserMgrCryptPassword("", buffer, &length, 1, 0), ERR_PARAMETER);
}

TEST(Challenge, DiffersWithinAMillisecondAndLeavesTheHostsGeneratorAlone) {
  std::srand(5);
  const int expected = std::rand();
  std::srand(5);
  std::set<uint32_t> challenges;
  for (int n = 0; n < 100; ++n) {
    uint32_t challenge = 0;
    ASSERT_EQ(UserMgrGetChallenge(&challenge), ERR_OK);
    challenges.insert(challenge);
  }
  EXPECT_GT(challenges.size(), 95U);
  EXPECT_EQ(std::rand(), expected);
}

TEST(UserMgr, WritesTheTagsOfARefusedAccess) {
  ByteVector buffer(100);
  BTagWriter writer;
  BTagWriterInit(&writer, buffer.data(), buffer.size());
  EXPECT_EQ(UserMgrAddOnlineAccessError(&writer, 0x10019, 0x11223344, 0x55667788), ERR_OK);
  buffer.resize(writer.position);
  std::fill_n(&buffer.at(12), 4, 0xCC);  // The challenge.
  EXPECT_EQ(buffer, Hex("22848000 01000000  23848000 cccccccc  82018400 20021900"
                        "83019000 0306 44332211 0000  08848000 88776655"));
}

TEST(UserMgr, ASessionHasTheRightsOfItsUser) {
  const uint32_t id = 7;
  EXPECT_EQ(UserMgrAddSessionId(kInvalidHandle, &id), ERR_NOT_INITIALISED);
  EXPECT_EQ(UserMgrHasAccessRights("Device", id, 1), ERR_NOT_INITIALISED);
  const ScopedRuntime runtime;
  const Handle everyone = UserMgrLogin("", nullptr);
  EXPECT_EQ(everyone, UserDBOpen("Everyone", nullptr));
  EXPECT_EQ(UserMgrCheckPassword(everyone, nullptr), ERR_OK);
  const Handle panel = UserMgrObjectAdd("Device.Panel", nullptr);
  const Handle owners = UserDBGroupOpen("Owner", nullptr);
  UserDBObjectSetGroupDeniedRights(panel, UserDBGroupOpen("Everyone", nullptr), 2);
  UserDBObjectAddGroup(panel, owners);

  EXPECT_EQ(UserMgrHasAccessRights("Device.Panel", id, 1), ERR_PARAMETER);
  for (uint32_t other = 0; other < 20; ++other) UserMgrAddSessionId(everyone, &other);
  EXPECT_EQ(UserMgrHasAccessRights("Device.Panel", id, 2), ERR_NO_ACCESS);
  uint32_t rights = 0;
  uint32_t denied = 0;
  EXPECT_EQ(UserMgrGetAccessRights("Device.Panel", id, &rights, &denied), ERR_OK);
  EXPECT_EQ(denied, 2U);

  EXPECT_EQ(UserMgrAddSessionId(UserMgrLogin("Owner", nullptr), &id), ERR_OK);
  EXPECT_EQ(UserMgrHasAccessRights("Device.Panel", id, 2), ERR_OK);
  EXPECT_EQ(UserMgrLogoutBySessionId(id), ERR_OK);
  EXPECT_EQ(UserMgrRemoveSessionId(id), ERR_PARAMETER);
  EXPECT_EQ(UserMgrFindUserBySessionId(19, nullptr), everyone);
}

TEST(UserMgr, TheSessionOfARemovedUserPassesToNobody) {
  const ScopedRuntime runtime;
  const uint32_t id = 7;
  const Handle guest = UserDBAdd("Guest", nullptr);
  UserMgrAddSessionId(guest, &id);
  UserDBRemove(guest);
  for (char name[] = "a"; name[0] <= 'z'; ++name[0]) UserDBAdd(name, nullptr);
  ASSERT_EQ(UserDBClose(guest), ERR_OK) << "the handle should be in use again";
  EXPECT_EQ(UserMgrHasAccessRights("Device", id, 1), ERR_PARAMETER);
}

TEST(UserMgr, ComponentsRegisterTheirObjectsAtEveryStart) {
  for (int run = 0; run < 2; ++run) {
    const ScopedRuntime runtime;
    for (const char* path : {"Device.Logger", "Device.Settings", "Device.UserManagement"}) {
      EXPECT_TRUE(IsValid(UserMgrObjectOpen(path, nullptr))) << path;
    }
  }
}

}  // namespace
}  // namespace obrinda
