#include "components/cmpxmlparser/cmpxmlparser.h"

#include <gtest/gtest.h>

#include "components/cmpeventmgr/cmpeventmgr.h"
#include "support/bytes.h"
#include "support/text.h"
#include "tests/harness/runtime.h"

namespace obrinda {
namespace {

// What the handlers were given: "<a x=1>", "(text)", "MARKER(text)" and "</a>".
std::u16string g_heard;

void OnStart(const void* argument, const char16_t* name, const char16_t** attributes) {
  EXPECT_EQ(argument, nullptr);
  g_heard.append(u"<").append(name);
  for (; *attributes != nullptr; attributes += 2) {
    g_heard.append(u" ").append(attributes[0]).append(u"=").append(attributes[1]);
  }
  g_heard += u">";
}

void OnEnd(const void*, const char16_t* name) { g_heard.append(u"</").append(name).append(u">"); }

void OnText(const void* marker, const char16_t* text, int32_t length) {
  g_heard += Widen(TextOf(static_cast<const char*>(marker)));
  g_heard.append(u"(").append(text, length).append(u")");
}

ResultCode Parse(const std::string& document, const char16_t* encoding = nullptr) {
  g_heard.clear();
  const XMLParserHandle parser = CreateXMLParser(encoding);
  SetXMLElementHandler(parser, OnStart, OnEnd);
  SetXMLCharacterDataHandler(parser, OnText);
  const ResultCode result =
      ParseXML(parser, document.data(), static_cast<int32_t>(document.size()), 1);
  EXPECT_EQ(FreeXMLParser(parser), ERR_OK);
  return result;
}

TEST(XmlParser, DeliversContentByItsOwnRules) {
  const std::string piece(1024, 'x');
  const std::pair<std::string, std::string> cases[] = {
      {"\n\t\t<b x='1&lt;'/>\n", "<b x=1<></b>"},
      {"\tx\ty\t", "(x\ty\t)"},
      {" \tx", "( \tx)"},
      {"p\r\n\tq\rr\n", "(p)(q)(r)"},
      {"&lt;", ""},
      {"p&amp;\tq&#65;&#x1F600;rs&#9;", "(p)(q)(rs)"},
      {"p<!-- c -->\tq<?pi x?>r", "(p)(q)(r)"},
      {"p]q", "(p]q)"},
      {"o<![CDATA[\tp\r\n&]]>\tr",
       "(o)CDATA(\tp)CDATANEWLINE(\r)CDATANEWLINE(\n)CDATA(&)CDATAEND()(r)"},
      {"\t" + piece, "(" + piece + ")"},
      {"\t" + piece + "\t\ty", "(" + piece + ")(y)"},
      {piece + "\t", "(" + piece + ")()"},
      {"<![CDATA[" + piece + "\t]]>", "CDATA(" + piece + ")CDATA(\t)CDATAEND()"},
  };
  for (const auto& [content, heard] : cases) {
    EXPECT_EQ(Parse("<?xml version='1.0'?>\n<a>" + content + "</a>\n"), ERR_OK) << content;
    EXPECT_EQ(Narrow(g_heard), "<a>" + heard + "</a>");
  }
}

TEST(XmlParser, ConvertsToSixteenBits) {
  EXPECT_EQ(Parse("<a>€<b/>" + std::string(1023, 'x') + "😀</a>"), ERR_OK);
  EXPECT_EQ(g_heard, u"<a>(€)<b></b>(" + std::u16string(1023, u'x') + u")(😀)</a>");
  EXPECT_EQ(Parse("<a>\xE4</a>", u"ISO-8859-1"), ERR_OK);
  EXPECT_EQ(g_heard, u"<a>(ä)</a>");
  EXPECT_EQ(Parse(std::string(AsText(test::Hex("fffe 3c00 6100 3e00 0900 7800 2600 6c00 7400 3b00"
                                               "3c00 2f00 6100 3e00")))),
            ERR_OK);
  EXPECT_EQ(g_heard, u"<a>(x)</a>");
}

TEST(XmlParser, RefusesBadDocumentsAndHandles) {
  for (const char* document :
       {"", "<a>", "<a></b>", "<a>&#0;</a>", "<a>\xE4</a>", "<a><?xml version='1.0'?></a>"}) {
    EXPECT_EQ(Parse(document), ERR_FAILED) << document;
  }
  EXPECT_EQ(ParseXML(kInvalidHandle, "<a/>", 4, 1), ERR_PARAMETER);
  EXPECT_EQ(ParseXML2(kInvalidHandle, 1), ERR_PARAMETER);
  EXPECT_EQ(SetXMLElementHandler(kInvalidHandle, OnStart, OnEnd), ERR_PARAMETER);
  EXPECT_EQ(SetXMLCharacterDataHandler(kInvalidHandle, OnText), ERR_PARAMETER);
  EXPECT_EQ(FreeXMLParser(kInvalidHandle), ERR_PARAMETER);
}

TEST(XmlParser, ParsesAFileAgainAndRefusesAnEmptyOne) {
  ResultCode result = ERR_OK;
  test::WriteFile("empty.xml", "");
  for (const char* name : {"empty.xml", "missing.xml"}) {
    EXPECT_EQ(CreateXMLParser2(name, nullptr, &result), kInvalidHandle);
    EXPECT_EQ(result, ERR_NO_OBJECT);
  }

  g_heard.clear();
  test::WriteFile("open.xml", "<a>");
  const XMLParserHandle parser = CreateXMLParser2("open.xml", u"", &result);
  ASSERT_EQ(result, ERR_OK);
  SetXMLElementHandler(parser, OnStart, OnEnd);
  EXPECT_EQ(ParseXML2(parser, 0), ERR_OK);
  EXPECT_EQ(ParseXML2(parser, 1), ERR_FAILED);
  EXPECT_EQ(g_heard, u"<a><a>");
  FreeXMLParser(parser);
}

void OnEvent(EventParameter* event) {
  const Word* words = static_cast<const Word*>(event->parameter);
  EXPECT_EQ(event->parameter_id, event->event_id & 0xFFFF);
  EXPECT_EQ(event->version, 1);
  EXPECT_EQ(words[0], event->user);
  EXPECT_EQ(words[1], 2U);
  const auto* argument = reinterpret_cast<const void*>(words[2]);
  const auto* text = reinterpret_cast<const char16_t*>(words[3]);
  if (event->event_id == 0x10001)
    OnStart(argument, text, reinterpret_cast<const char16_t**>(words[4]));
  if (event->event_id == 0x10002) OnText(argument, text, static_cast<int32_t>(words[4]));
  if (event->event_id == 0x10003) OnEnd(argument, text);
}

TEST(XmlParser, AControllerProgramHearsEventsInPlaceOfHandlers) {
  const test::ScopedRuntime runtime;
  test::WriteFile("doc.xml", "<a x='1'>\xE4<![CDATA[c]]></a>");
  ResultCode result = ERR_FAILED;
  struct {
    char file[81];
    char encoding[81];
    ResultCode* result;
    Word parser;
  } record{"doc.xml", "ISO-8859-1", &result, 0};
  test::Lookup<Word(void*)>("createxmlparser2")(&record);
  ASSERT_EQ(result, ERR_OK);

  for (const uint32_t id : {0x10001, 0x10002, 0x10003}) {
    const Handle event = EventOpen(id, ComponentId::kCmpXMLParser, nullptr);
    ASSERT_EQ(EventRegisterCallbackFunction2(event, OnEvent, 0, record.parser), ERR_OK);
  }
  g_heard.clear();
  EXPECT_EQ(test::CallWrapper("parsexml2", record.parser, 1), Word{ERR_OK});
  EXPECT_EQ(g_heard, u"<a x=1>(ä)CDATA(c)CDATAEND()</a>");
  EXPECT_EQ(test::CallWrapper("freexmlparser", record.parser), Word{ERR_OK});
}

}  // namespace
}  // namespace obrinda
