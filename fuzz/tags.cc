// Binary tags. What the reader takes, the writer must be able to say again.
#include "components/cmpbintagutil/cmpbintagutil.h"
#include "fuzz/target.h"

namespace obrinda::fuzz {
namespace {

// One move of the reader. Only entering a tag that is not complex fills data. Run compares two
// readings through the equality, so a field added here becomes part of the round trip.
struct Step {
  int32_t step = kTagStepEnd;
  uint32_t id = 0;
  ByteVector data;

  bool operator==(const Step&) const = default;
};
using Steps = std::vector<Step>;

// False when the reader refuses a tag.
bool Read(ByteView content, Steps* steps) {
  BTagReader reader;
  if (BTagReaderInit(&reader, content.data(), content.size()) != ERR_OK) return false;
  for (;;) {
    Step next;
    // Leaving is the one step whose id is asked for before the move; the id of an entered tag is
    // read after it.
    if (BTagReaderPeekNext(&reader) == kTagStepLeave) BTagReaderGetTagId(&reader, &next.id);
    const uint32_t position = reader.position;
    if (BTagReaderMoveNext(&reader, &next.step) != ERR_OK) {
      // A move that fails must leave the reader where it was.
      REQUIRE(reader.position == position);
      return false;
    }
    if (next.step == kTagStepEnd) return true;
    if (next.step == kTagStepEnter) REQUIRE(BTagReaderGetTagId(&reader, &next.id) == ERR_OK);
    if (next.step == kTagStepEnter && !IsComplexTag(next.id)) {
      const uint8_t* data = nullptr;
      uint32_t size = 0;
      REQUIRE(BTagReaderGetContent(&reader, &data, &size) == ERR_OK);
      REQUIRE(LiesWithin({data, size}, content));
      next.data.assign(data, data + size);
    }
    steps->push_back(std::move(next));
    // This also ends the loop should the reader keep answering steps without getting on.
    REQUIRE(steps->size() <= content.size());
  }
}

// False for what only a reader takes, such as the deepest nesting.
bool Write(const Steps& steps, size_t room, ByteVector* content) {
  ByteVector buffer(room);
  BTagWriter writer;
  REQUIRE(BTagWriterInit(&writer, buffer.data(), buffer.size()) == ERR_OK);
  for (const auto& [step, id, data] : steps) {
    // So that the data ends at a boundary.
    const BTagAlignment start{kTagBoundary, static_cast<uint16_t>(-data.size() % kTagBoundary)};
    ResultCode result = step == kTagStepEnter ? BTagWriterStartTag(&writer, id, start, 0)
                                              : BTagWriterEndTag(&writer, id);
    if (result == ERR_OK && !data.empty()) {
      result = BTagWriterAppendBlob(&writer, data.data(), data.size());
    }
    if (result != ERR_OK) return false;
  }
  uint8_t* written = nullptr;
  uint32_t size = 0;
  REQUIRE(BTagWriterFinish(&writer, &written, &size) == ERR_OK);
  content->assign(written, written + size);
  return true;
}

void WalkOuterLevels(ByteView content) {
  BTagReader reader;
  if (BTagReaderInit(&reader, content.data(), content.size()) != ERR_OK) return;
  uint32_t parent = 0;
  uint32_t id = 0;
  uint32_t size = 0;
  ResultCode result = ERR_OK;
  const uint8_t* data = BTagReaderGetFirstTag(&reader, &parent, &id, &size, &result);
  // Errors other than ERR_NO_OBJECT do not stop the walk, so the size of the content limits the
  // number of turns.
  for (size_t i = 0; i < content.size() && result != ERR_NO_OBJECT; ++i) {
    if (data != nullptr) REQUIRE(LiesWithin({data, size}, content));
    data = BTagReaderGetNextTag(&reader, &parent, &id, &size, &result);
  }
}

Inputs Prepare() {
  const Steps steps = {{kTagStepEnter, 0x81},
                       {kTagStepEnter, 0x10, BytesOf("ab")},
                       {kTagStepLeave, 0x10},
                       {kTagStepEnter, 0x4082},
                       {kTagStepEnter, 0x11, ByteVector(200, 'x')},
                       {kTagStepLeave, 0x11},
                       {kTagStepLeave, 0x4082},
                       {kTagStepLeave, 0x81},
                       {kTagStepEnter, 0xFF7F, BytesOf("text")},
                       {kTagStepLeave, 0xFF7F}};
  ByteVector content;
  REQUIRE(Write(steps, 1000, &content));
  return {content};
}

bool Run(ByteView input) {
  WalkOuterLevels(input);
  Steps steps;
  if (!Read(input, &steps)) return false;
  // The writer gets more room than the input took, for its padding: 10 bytes of input allow 144. A
  // refusal by Write is no finding, but what it did write must read back as the very same steps.
  if (ByteVector content; Write(steps, 8 * input.size() + 64, &content) && !content.empty()) {
    Steps again;
    REQUIRE(Read(content, &again) && again == steps);
  }
  return !steps.empty();
}

}  // namespace

const Target kTags{"tags", 20000, Prepare, Run};

}  // namespace obrinda::fuzz
