#include "components/cmpeventmgr/cmpeventmgr.h"

#include <latch>
#include <thread>
#include <vector>

#include "components/cm/cm.h"
#include "components/cmpeventmgr/iec_adapter.h"
#include "platform/sync.h"
#include "tests/harness/runtime.h"

namespace obrinda {
namespace {

using Words = std::vector<Word>;

constexpr ComponentId kProvider{5000};
constexpr ComponentId kOtherProvider{5001};

Words g_heard;

// Each number makes a function of its own.
template <Word kNumber>
void Note(EventParameter*) {
  g_heard.push_back(kNumber);
}

void NoteUser(EventParameter* parameter) { g_heard.push_back(parameter->user); }

Words Post(Handle event) {
  g_heard.clear();
  EXPECT_EQ(EventPost2(event, 1, 1, nullptr), ERR_OK);
  return g_heard;
}

Handle Create(uint32_t id, ComponentId provider = kProvider) {
  return EventCreate(id, provider, nullptr);
}

void Listen(Handle event, EventFunction function, Word user = 0) {
  EXPECT_EQ(EventRegisterCallbackFunction2(event, function, 0, user), ERR_OK);
}

class EventMgr : public testing::Test {
  test::ScopedRuntime runtime_;
};

TEST_F(EventMgr, KnowsAnEventByIdAndProviderUntilItIsDeleted) {
  const Handle event = Create(0x20001);
  ResultCode result = ERR_OK;
  EXPECT_EQ(EventCreate(0x20001, kProvider, &result), kInvalidHandle);
  EXPECT_EQ(result, ERR_DUPLICATE);
  EXPECT_TRUE(IsValid(Create(0x20001, kOtherProvider)));
  EXPECT_EQ(EventOpen(0x20001, kProvider, nullptr), event);

  EXPECT_EQ(EventDelete(event), ERR_OK);
  EXPECT_EQ(EventOpen(0x20001, kProvider, &result), kInvalidHandle);
  EXPECT_EQ(result, ERR_NO_OBJECT);
  EventParameter parameter{0x20001, kProvider};
  EXPECT_EQ(EventPostByEvent(0x20001, kProvider, &parameter), ERR_NO_OBJECT);
  for (const Handle bad : {event, kInvalidHandle}) {
    EXPECT_EQ(EventPost(bad, &parameter), ERR_PARAMETER);
    EXPECT_EQ(EventRegisterCallbackFunction(bad, Note<1>, 0), ERR_PARAMETER);
    EXPECT_EQ(EventDelete(bad), ERR_PARAMETER);
  }
}

TEST_F(EventMgr, CallsTheNewestCallbackFirstAndKeepsToTheLimit) {
  InstanceBase instance{.instance_word = reinterpret_cast<Handle>(Word{7})};
  EventCallbackInterface interface = {&instance, [](Handle word, EventParameter* parameter) {
                                        g_heard.push_back(reinterpret_cast<Word>(word));
                                        NoteUser(parameter);
                                      }};
  const Handle event = EventCreate2(0x20001, kProvider, 2, nullptr);
  Listen(event, NoteUser, 1);
  EXPECT_EQ(EventRegisterCallbackFunction(event, NoteUser, 0), ERR_DUPLICATE);
  EXPECT_EQ(EventRegisterCallback2(event, &interface, 2), ERR_OK);
  EXPECT_EQ(EventRegisterCallback(event, &interface), ERR_DUPLICATE);
  EXPECT_EQ(EventRegisterCallbackFunction(event, Note<3>, 0), ERR_LIMIT_REACHED);
  EXPECT_EQ(test::CallWrapper("eventregisteredcallbacks", event, 0), 2u);
  EXPECT_EQ(Post(event), (Words{7, 2, 1}));

  EXPECT_EQ(EventUnregisterCallback(event, &interface), ERR_OK);
  EXPECT_EQ(EventUnregisterCallback(event, &interface), ERR_NO_OBJECT);
  Listen(event, Note<3>);
  EXPECT_EQ(Post(event), (Words{3, 1}));
}

TEST_F(EventMgr, AnOpenedPatternHearsEveryMatchingPostAfterTheEventsOwnCallbacks) {
  Listen(EventOpen(0x2FFFF, kProvider, nullptr), Note<1>);
  Listen(EventOpen(0xFFFF0009, kProvider, nullptr), Note<2>);
  const Handle any_provider = EventOpen(0x30009, kAnyProvider, nullptr);
  EXPECT_EQ(EventOpen(0x30009, kAnyProvider, nullptr), any_provider);
  Listen(any_provider, Note<3>);
  EXPECT_EQ(EventClose(any_provider), ERR_OK);

  const Handle event = Create(0x20009);
  Listen(event, Note<4>);
  EXPECT_EQ(Post(event), (Words{4, 2, 1}));
  EXPECT_EQ(Post(Create(0x20001, kOtherProvider)), Words{1});
  EXPECT_EQ(Post(Create(0x30009)), (Words{3, 2}));
  EXPECT_EQ(Post(Create(0x30001)), Words{});
}

TEST_F(EventMgr, AnnouncesWhatHappensToEvents) {
  const EventFunction listen = [](EventParameter* parameter) {
    if (parameter->provider != ComponentId::kCmpEventMgr || parameter->event_id == 0x10005) return;
    g_heard.push_back(parameter->event_id);
    g_heard.push_back(static_cast<EventSubject*>(parameter->parameter)->event_id);
  };
  const Handle own_events = EventOpen(0x1FFFF, ComponentId::kCmpEventMgr, nullptr);
  g_heard.clear();
  Listen(own_events, listen);
  const Handle event = Create(9);
  EventOpen(8, kProvider, nullptr);
  EventClose(event);
  EventDelete(event);
  EXPECT_EQ(g_heard, (Words{0x10001, 9, 0x10003, 8, 0x10004, 9, 0x10002, 9}));

  static std::atomic<int> cycles = 0;
  Listen(EventOpen(0x10005, ComponentId::kCmpEventMgr, nullptr), [](EventParameter*) { ++cycles; });
  CMCallHook(CH_CYCLIC, 0, 0, 0);
  EXPECT_GT(cycles, 0);
}

TEST_F(EventMgr, ACallbackMayUnregisterOthersAndDeleteItsEvent) {
  static Handle event;
  event = Create(0x20001);
  Listen(event, Note<1>);
  Listen(event, [](EventParameter*) { EXPECT_EQ(EventDelete(event), ERR_OK); });
  Listen(event, Note<2>);
  Listen(event, Note<3>);
  Listen(event, [](EventParameter*) { EventUnregisterCallbackFunction(event, Note<3>); });
  EXPECT_EQ(Post(event), Words{2});
}

TEST_F(EventMgr, UnregisteringWaitsForTheCallbackThatAnotherThreadIsIn) {
  static platform::Event entered;
  static std::atomic<bool> left = false;
  const EventFunction slow = [](EventParameter*) {
    entered.Set();
    platform::SleepMs(50);
    left = true;
  };
  const Handle event = Create(0x20001);
  Listen(event, slow);
  const std::jthread poster([&] { Post(event); });
  entered.Wait();
  EXPECT_EQ(EventUnregisterCallbackFunction(event, slow), ERR_OK);
  EXPECT_TRUE(left);
}

TEST_F(EventMgr, CallbacksThatPostEachOthersEventsDoNotDeadlock) {
  static std::atomic<int> inner_calls = 0;
  const EventFunction cross = [](EventParameter* parameter) {
    if (auto* both_inside = static_cast<std::latch*>(parameter->parameter)) {
      both_inside->arrive_and_wait();
      EventPost2(reinterpret_cast<Handle>(parameter->user), 1, 1, nullptr);
    } else {
      ++inner_calls;
    }
  };
  const Handle first = Create(0x20001);
  const Handle second = Create(0x20002);
  Listen(first, cross, reinterpret_cast<Word>(second));
  Listen(second, cross, reinterpret_cast<Word>(first));
  std::latch both_inside(2);
  std::jthread other([&] { EventPost2(first, 1, 1, &both_inside); });
  EventPost2(second, 1, 1, &both_inside);
  other.join();
  EXPECT_EQ(inner_calls, 2);
}

TEST_F(EventMgr, CallsFunctionsAndMethodsOfAControllerProgram) {
  void (*function)(EventParameter**) = [](EventParameter** block) { NoteUser(block[0]); };
  void (*on_event)(void**) = [](void** block) {
    g_heard.push_back(*static_cast<Word*>(block[0]));
    NoteUser(static_cast<EventParameter*>(block[1]));
  };
  const auto method = reinterpret_cast<ApiFunction>(on_event);
  const events::MethodTable methods{sizeof(Word), &method};
  struct {
    Word variable;
    events::FunctionBlockInterface interface;
  } function_block{42, {&methods}};

  const Handle event = Create(0x20001);
  EXPECT_EQ(test::CallWrapper("eventregistercallbackfunction2", event, &function, 1), 0u);
  ResultCode result = ERR_FAILED;
  const Word adapter =
      test::CallWrapper("eventregistercallback2", event, &function_block.interface, 2, &result);
  EXPECT_EQ(result, ERR_OK);
  EXPECT_EQ(Post(event), (Words{42, 2, 1}));

  EXPECT_EQ(test::CallWrapper("eventunregistercallback", event, adapter), 0u);
  EXPECT_EQ(events::FindIecAdapter(reinterpret_cast<EventCallbackInterface*>(adapter)), nullptr);
  EXPECT_EQ(Post(event), Words{1});
}

}  // namespace
}  // namespace obrinda
