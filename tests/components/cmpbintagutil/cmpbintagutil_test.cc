#include "components/cmpbintagutil/cmpbintagutil.h"

#include <random>

#include "components/sysfile/file.h"
#include "support/text.h"
#include "tests/harness/process.h"
#include "tests/harness/runtime.h"

namespace obrinda {
namespace {

using test::Hex;

ByteVector Join(std::initializer_list<ByteVector> pieces) {
  ByteVector all;
  for (const ByteVector& piece : pieces) all.insert(all.end(), piece.begin(), piece.end());
  return all;
}

ByteVector FileBytes(const char* name) {
  const std::string text = test::ReadFile(name);
  return {text.begin(), text.end()};
}

struct MemoryWriter : BTagWriter {
  explicit MemoryWriter(size_t size = 40000, int32_t swapped = 0) : buffer(size) {
    EXPECT_EQ(BTagWriterInit2(this, buffer.data(), size, swapped), ERR_OK);
  }
  ByteVector Written() const { return {content, content + position}; }

  ByteVector buffer;
};

void WriteTree(BTagWriter* writer, uint32_t size) {
  EXPECT_EQ(BTagWriterStartService(writer, 7, 0xCD55, 1, 2), ERR_OK);
  EXPECT_EQ(BTagWriterStartTag(writer, 0x81, kTagAligned, 0), ERR_OK);
  EXPECT_EQ(BTagWriterStartTag(writer, 0x10, kTagHalfway, 0), ERR_OK);
  for (uint32_t n = 0; n < size; n += sizeof n) BTagWriterAppendBlob(writer, &n, sizeof n);
  EXPECT_EQ(BTagWriterAppendFillBytes(writer, 0xEE, kTagAligned), ERR_OK);
  EXPECT_EQ(BTagWriterEndTag(writer, 0x10), ERR_OK);
  EXPECT_EQ(BTagWriterEndTag(writer, 0x81), ERR_OK);
  EXPECT_EQ(BTagWriterFinishService(writer, nullptr, nullptr), ERR_OK);
}

ByteVector TreeInMemory(uint32_t size) {
  MemoryWriter writer(size + 100);
  WriteTree(&writer, size);
  return {writer.buffer.data(), writer.content + writer.position};
}

// Such as "81(1:ab)", and the result of a step that failed.
std::string Walk(BTagReader* reader) {
  std::string text;
  for (int32_t step = 0;;) {
    uint32_t id = 0;
    BTagReaderGetTagId(reader, &id);
    const int32_t peeked = BTagReaderPeekNext(reader);
    if (const ResultCode result = BTagReaderMoveNext(reader, &step)) {
      return text + Format("!%d", result);
    }
    EXPECT_EQ(step, peeked);
    if (step == kTagStepEnd) return text;
    if (step == kTagStepLeave) {
      text += IsComplexTag(id) ? ")" : ";";
      continue;
    }
    BTagReaderGetTagId(reader, &id);
    text += Format(IsComplexTag(id) ? "%x(" : "%x:", id);
    const uint8_t* content = nullptr;
    uint32_t length = 0;
    if (BTagReaderGetContent(reader, &content, &length) == ERR_OK)
      text += AsText({content, length});
  }
}

std::string Walk(const ByteVector& data) {
  BTagReader reader;
  BTagReaderInit(&reader, data.data(), data.size());
  return Walk(&reader);
}

TEST(TagWriter, WritesAServiceAndSwapsOnlyItsHeader) {
  const ByteVector tags =
      Hex("8101 9800  10 06 616200 000000  01 848000 7800 0000  02 848000 63646566");
  const ByteVector headers[] = {Hex("55cd 1000 0900 0200 44332211 1c000000 0500 0000"),
                                Hex("cd55 0010 0009 0002 11223344 0000001c 0005 0000")};
  for (const int32_t swap : {0, 1}) {
    MemoryWriter writer(48, swap);
    BTagWriterStartService(&writer, 0x11223344, 0xCD55, 0x50009, 2);
    BTagWriterStartTag(&writer, 0x81, kTagAligned, 0);
    EXPECT_EQ(BTagWriteSingleTag(&writer, 0x10, kTagHalfway, 1, "ab", 3), ERR_OK);
    BTagWriterStartTag(&writer, 1, kTagAligned, 0);
    BTagWriterAppendWString(&writer, u"x");
    BTagWriterEndTag(&writer, 1);
    const void* blobs[] = {"cd", "ef"};
    const uint32_t lengths[] = {2, 2, 0};
    EXPECT_EQ(BTagWriteSingleTag2(&writer, 2, kTagAligned, blobs, lengths), ERR_OK);
    BTagWriterEndTag(&writer, 0x81);

    BTagServiceHeader* header = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(BTagWriterFinishService(&writer, &header, &length), ERR_OK);
    EXPECT_EQ(static_cast<void*>(header), writer.buffer.data());
    EXPECT_EQ(length, 48U);
    EXPECT_EQ(writer.buffer, Join({headers[swap], tags}));
    BTagSwapHeader(header, 1);
    EXPECT_EQ(writer.buffer, Join({headers[1 - swap], tags}));
  }

  ByteVector short_header = Hex("cd55 000c 0009 0002 11223344 00000004 01020304");
  BTagSwapHeader(short_header.data(), 1);
  EXPECT_EQ(short_header, Hex("55cd 0c00 0900 0200 44332211 04000000 01020304"));
}

TEST(TagWriter, LengthFieldsGrowOutwardsAndShrinkBackToASavepoint) {
  MemoryWriter writer;
  BTagWriterStartTag(&writer, 0x81, kTagAligned, 0);
  BTagWriterStartTag(&writer, 0x10, kTagHalfway, 0);
  BTagWriterAppendDummyBytes(&writer, 'a', 127);
  const ByteVector narrow = Join({Hex("8101 8101 10 7f"), ByteVector(127, 'a')});
  EXPECT_EQ(writer.Written(), narrow);
  EXPECT_EQ(BTagWriterGetAvailableBuffer(&writer), 40000U - 20 - 133 - 2 * 4);
  BTagWriterSavepoint early;
  BTagWriterCreateSavepoint(&writer, &early);

  BTagWriterAppendString(&writer, "");
  EXPECT_EQ(writer.Written(), Join({Hex("8101 8601 10 8081808000"), ByteVector(127, 'a'), {0}}));
  BTagWriterAppendDummyBytes(&writer, 'b', 16250);
  EXPECT_EQ(writer.Written(), Join({Hex("8101 808081808000 10 faff808000"),
                                    ByteVector(127, 'a'),
                                    {0},
                                    ByteVector(16250, 'b')}));
  BTagWriterSavepoint late;
  BTagWriterCreateSavepoint(&writer, &late);

  EXPECT_EQ(BTagWriterRestoreSavepoint(&writer, &early), ERR_OK);
  EXPECT_EQ(writer.Written(), narrow);
  EXPECT_EQ(BTagWriterRestoreSavepoint(&writer, &late), ERR_PARAMETER);
}

TEST(TagWriter, WhatDoesNotFitChangesNothingAndGoesIntoALargerBuffer) {
  MemoryWriter writer(20 + 2 + 131);
  BTagWriterStartService(&writer, 0, 0xCD55, 1, 1);
  BTagWriterStartTag(&writer, 1, kTagHalfway, 0);
  BTagWriterAppendDummyBytes(&writer, 'a', 127);
  const ByteVector before = writer.buffer;
  uint8_t* field = nullptr;
  EXPECT_EQ(BTagWriterAppendRaw(&writer, &field, 1), ERR_TAG_BUFFER_SIZE);
  EXPECT_EQ(BTagWriterAppendRaw(&writer, &field, 0xFFFFFFFE), ERR_TAG_BUFFER_SIZE);
  EXPECT_EQ(BTagWriterAppendFillBytes(&writer, 0, kTagAligned), ERR_TAG_BUFFER_SIZE);
  EXPECT_EQ(writer.buffer, before);

  ByteVector larger(200);
  uint8_t* old = nullptr;
  EXPECT_EQ(BTagWriterSwitchBuffer(&writer, &larger[20], 148, &old), ERR_TAG_BUFFER_SIZE);
  EXPECT_EQ(BTagWriterSwitchBuffer(&writer, &larger[20], 200, &old), ERR_OK);
  EXPECT_EQ(old, &writer.buffer[20]);
  EXPECT_EQ(BTagWriterAppendFillBytes(&writer, 'a', kTagAligned), ERR_OK);
  EXPECT_EQ(Walk(writer.Written()), "1:" + std::string(130, 'a') + ";");
}

TEST(TagWriter, RefusesMisuse) {
  MemoryWriter writer;
  BTagWriter other;
  EXPECT_EQ(BTagWriterInit(&other, &writer.buffer[1], 100), ERR_TAG_MISALIGNED);
  EXPECT_EQ(BTagWriterInit(&other, writer.buffer.data(), 19), ERR_TAG_BUFFER_SIZE);
  EXPECT_EQ(BTagWriterFinishService(&writer, nullptr, nullptr), ERR_PARAMETER);
  EXPECT_EQ(BTagWriterStartService(&writer, 0, 0, 0, 0), ERR_OK);
  EXPECT_EQ(BTagWriterStartService(&writer, 0, 0, 0, 0), ERR_PARAMETER);
  EXPECT_EQ(BTagWriterEndTag(&writer, 1), ERR_TAG_NONE_OPEN);
  EXPECT_EQ(BTagWriterAppendDummyBytes(&writer, 0, 1), ERR_TAG_NONE_OPEN);
  EXPECT_EQ(BTagWriterAppendString(&writer, "a"), ERR_TAG_NOT_DATA);
  EXPECT_EQ(BTagWriterStartTag(&writer, 0x81, kTagHalfway, 0), ERR_TAG_MISALIGNED);
  EXPECT_EQ(BTagWriterStartTag(&writer, 1, {8, 0}, 0), ERR_TAG_MISALIGNED);

  BTagWriterStartTag(&writer, 1, kTagAligned, 0);
  BTagWriterAppendString(&writer, "four");
  EXPECT_EQ(BTagWriterStartTag(&writer, 2, kTagAligned, 0), ERR_TAG_INSIDE_DATA);
  EXPECT_EQ(BTagWriterEndTag(&writer, 2), ERR_PARAMETER);
  EXPECT_EQ(BTagWriterEndTag(&writer, 1), ERR_TAG_MISALIGNED);
  EXPECT_EQ(BTagWriterFinish(&writer, nullptr, nullptr), ERR_TAG_STILL_OPEN);
  EXPECT_EQ(BTagWriterAppendFillBytes(&writer, 0, {4, 4}), ERR_PARAMETER);
  BTagWriterAppendFillBytes(&writer, 0, kTagAligned);
  EXPECT_EQ(BTagWriterEndTag(&writer, 1), ERR_OK);

  for (int n = 0; n < 49; ++n) ASSERT_EQ(BTagWriterStartTag(&writer, 0x81, kTagAligned, 0), ERR_OK);
  EXPECT_EQ(BTagWriterStartTag(&writer, 0x81, kTagAligned, 0), ERR_TAG_TOO_DEEP);
}

TEST(TagWriter, AFileGetsTheSameBytesAsMemoryAndIsClosed) {
  const int descriptors = test::DescriptorCount();
  BTagWriter writer;
  ASSERT_EQ(BTagWriterFileInit2(&writer, "tags"), ERR_OK);
  WriteTree(&writer, 16400);
  WriteTree(&writer, 8);
  uint8_t* field = nullptr;
  EXPECT_EQ(BTagWriterAppendRaw(&writer, &field, 1), ERR_NOT_IMPLEMENTED);
  EXPECT_EQ(BTagWriterFinish(&writer, nullptr, nullptr), ERR_OK);
  EXPECT_EQ(FileBytes("tags"), Join({TreeInMemory(16400), TreeInMemory(8)}));
  EXPECT_EQ(test::DescriptorCount(), descriptors);

  const File read_only("tags", FileAccessMode::kRead);
  ASSERT_EQ(BTagWriterFileInit(&writer, read_only.handle()), ERR_OK);
  EXPECT_EQ(BTagWriterStartTag(&writer, 1, kTagAligned, 0), ERR_FAILED);
}

TEST(TagWriter, OneStreamAtATimeOutgrowsItsBufferInEveryRun) {
  for (int run = 0; run < 2; ++run) {
    const test::ScopedRuntime runtime;
    const File file("tags", FileAccessMode::kWrite);
    BTagWriter writer;
    BTagWriter second;
    ASSERT_EQ(BTagWriterFileStreamInit(&writer, file.handle()), ERR_OK);
    EXPECT_EQ(BTagWriterFileStreamInit(&second, file.handle()), ERR_NO_MEMORY);
    WriteTree(&writer, 170000);
    WriteTree(&writer, 8);
    BTagWriteSingleTag(&writer, 1, kTagHalfway, 0, "ab", 2);
    EXPECT_EQ(BTagWriterFinish(&writer, nullptr, nullptr), ERR_OK);
    EXPECT_EQ(FileBytes("tags"), Join({TreeInMemory(170000), TreeInMemory(8), Hex("0102 6162")}));
  }
}

TEST(TagReader, MemoryAndFileReadersEnterOnlyWhatFits) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"8101 04 01 02 6162  02 01 63  03 01 64", "81(1:ab;)2:c;3:d;"},
      {"01 808000  02 818080808000 61", "1:;2:a;"},
      {"ffffffff0f 00", "ffffffff()"},
      {"ffffffff10 00", "!14"},
      {"01 808080808001", "!14"},
      {"01", "!1025"},
      {"01 80", "!1025"},
      {"01 02 61", "!1025"},
      {"01 ffffffff0f 61", "!1025"},
      {"8101 02 01 01 61", "81(!1024"},
      {"8101 01 01 00", "81(!1024"},
      {"8101 01 01", "81(!1025"},
  };
  for (const auto& [digits, expected] : cases) {
    const ByteVector data = Hex(digits);
    EXPECT_EQ(Walk(data), expected) << digits;

    test::WriteFile("tags", "lead" + std::string(AsText(data)));
    const File file("tags", FileAccessMode::kRead);
    for (const size_t spare : {0, 100}) {
      SysFileSetPos(file.handle(), 4);
      ByteVector scratch(data.size() + spare);
      BTagReader reader;
      BTagReaderFileInit(&reader, scratch.data(), scratch.size(), file.handle());
      EXPECT_EQ(Walk(&reader), expected) << digits << " with spare " << spare;
    }
  }
}

TEST(TagReader, EntersFiftyTagsDeep) {
  ByteVector data;
  for (int depth = 1; depth <= 51; ++depth) {
    const size_t size = data.size();
    data =
        Join({{0x81, 1, static_cast<uint8_t>(size | 0x80), static_cast<uint8_t>(size >> 7)}, data});
    EXPECT_TRUE(Walk(data).ends_with(depth <= 50 ? ")" : "!1026")) << depth;
  }
}

TEST(TagReader, GivesTextsAndGoesBackToASavepoint) {
  ByteVector data = Hex("01 04 61006200  02 02 6364  03 00");
  BTagReader reader;
  BTagReaderInit(&reader, data.data(), data.size());
  BTagReaderSavepoint start;
  BTagReaderCreateSavepoint(&reader, &start);
  const auto read_all = [&](int32_t terminate) {
    std::string all;
    while (BTagReaderPeekNext(&reader) == kTagStepEnter) {
      const char* text = nullptr;
      uint32_t length = 0;
      BTagReaderMoveNext(&reader, nullptr);
      EXPECT_EQ(BTagReaderGetString(&reader, &text, &length, terminate), ERR_OK);
      all.append(text, length) += '|';
      BTagReaderMoveNext(&reader, nullptr);
    }
    return all;
  };
  EXPECT_EQ(read_all(0), std::string("a\0|cd||", 7));
  BTagReaderSavepoint end;
  BTagReaderCreateSavepoint(&reader, &end);
  EXPECT_EQ(BTagReaderRestoreSavepoint(&reader, &start), ERR_OK);
  EXPECT_EQ(BTagReaderRestoreSavepoint(&reader, &end), ERR_PARAMETER);
  EXPECT_EQ(read_all(1), std::string("a\0|c\0|\0|", 8));
}

std::string WalkFlat(const ByteVector& data) {
  BTagReader reader;
  BTagReaderInit(&reader, data.data(), data.size());
  std::string text;
  uint32_t parent = 0;
  uint32_t id = 0;
  uint32_t length = 0;
  ResultCode result = ERR_OK;
  for (auto step = BTagReaderGetFirstTag;; step = BTagReaderGetNextTag) {
    const uint8_t* content = step(&reader, &parent, &id, &length, &result);
    if (result == ERR_NO_OBJECT) return text;
    text += result != ERR_OK ? Format("!%d ", result)
                             : Format("%x/%x:", parent, id).append(AsText({content, length})) + " ";
  }
}

TEST(TagReader, WalksTheDataTagsOfTwoLevels) {
  EXPECT_EQ(WalkFlat(Hex("010161  8101 09 020162 820100 030163  830100  040164")),
            "ffffffff/1:a 81/2:b !1028 81/3:c !1 ffffffff/4:d ");
}

TEST(TagReader, DamagedDataNeverLeadsOutsideItOrInACircle) {
  const ByteVector sound =
      Hex("010161  8101 0c 020162 8201 03 050161 030163  830100  04 818000 64");
  std::mt19937 random(1);
  for (int round = 0; round < 3000; ++round) {
    ByteVector data(sound.begin(), sound.begin() + 1 + random() % sound.size());
    for (int n = 0; n < 2; ++n) data[random() % data.size()] = random();
    EXPECT_LE(Walk(data).size(), 8 * data.size() + 5);
    EXPECT_LE(WalkFlat(data).size(), 12 * data.size());
  }
}

}  // namespace
}  // namespace obrinda
